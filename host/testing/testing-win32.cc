// Running programs for the tests, on Windows.

#include "host/win32-text.h"  // and windows.h

#include <cwctype>
#include <stdexcept>
#include <thread>

#include "host/testing/testing.h"

namespace testing_support {
namespace {

using host::win32::append_quoted;

constexpr DWORD kTimeoutMs = 120000;

std::wstring widen(const std::string& s) { return fs::path(s).wstring(); }

// Serves for the map's keys only; the entries keep the case they came with.
std::wstring upper(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towupper(c));
  return s;
}

// This process's environment with the options' variables added or replaced.
std::wstring environment_block(const std::map<std::string, std::string>& extra) {
  // Windows ignores case in these names, so a "Path" of the process and a "PATH" of the options
  // must meet in one entry. The map also yields the entries sorted by name.
  std::map<std::wstring, std::wstring> vars;  // upper-cased name -> "Name=value"
  if (wchar_t* env = ::GetEnvironmentStringsW()) {
    // The block is a row of strings, each ended by a zero, and an empty string ends the row.
    for (wchar_t* p = env; *p; p += std::wcslen(p) + 1) {
      std::wstring entry = p;
      // The search starts at 1 because Windows keeps entries such as "=C:=C:\dir", whose name
      // itself begins with an equals sign; this one is filed under "=C:".
      size_t eq = entry.find(L'=', 1);
      if (eq == std::wstring::npos) continue;
      vars[upper(entry.substr(0, eq))] = entry;
    }
    ::FreeEnvironmentStringsW(env);
  }
  for (const auto& [k, v] : extra) vars[upper(widen(k))] = widen(k) + L"=" + widen(v);
  std::wstring block;
  for (const auto& [k, entry] : vars) {
    block += entry;
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

HANDLE open_inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
  // TRUE makes the handle inheritable, without which the child could not use it as a standard
  // handle.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts `exe` with the given standard handles; the process handle, or
// nullptr. The arguments go on the command line as they are, each behind one
// blank, with no quotes: the suite's programs take their command tail whole,
// as DOS programs did, so that they see what the same words give on every
// host (an empty word is an empty place between blanks).
HANDLE start(const std::string& exe, const std::vector<std::string>& args,
             const RunOptions& options, HANDLE in, HANDLE out, HANDLE err) {
  std::wstring app = fs::path(exe).make_preferred().wstring();
  std::wstring line;
  // Only the program's own path is quoted, so a blank in it does not split it.
  append_quoted(line, app);
  for (const std::string& a : args) {
    line.push_back(L' ');
    line += widen(a);
  }
  std::wstring env = environment_block(options.env);
  std::wstring cwd = options.cwd.empty() ? std::wstring() : options.cwd.wstring();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  // Without this flag the three handles below would be ignored.
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  // The call may write into the command line, hence the writable data(). TRUE passes on every
  // inheritable handle of this process, and the flag says that the environment block holds wide
  // characters.
  if (!::CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT, env.data(), cwd.empty() ? nullptr : cwd.c_str(),
                        &si, &pi))
    return nullptr;
  ::CloseHandle(pi.hThread);
  // The caller owns this handle and must close it; the thread's handle has no use here and is
  // closed already.
  return pi.hProcess;
}

// The console's line end is CR LF here; the tests compare the lines
// themselves, as on every host.
std::string lf_lines(std::string s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Only a CR directly before an LF is dropped: "a\r\nb\rc" becomes "a\nb\rc". A CR at the very
    // end stays.
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out.push_back(s[i]);
  }
  return out;
}

// Takes over the process handle and closes it. For a killed program the exit code is only the one
// given to TerminateProcess, so a signal of 9 is reported in its place.
void finish(HANDLE process, RunResult& r, bool killed) {
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  if (killed) r.signal = 9;
  else r.exit_code = static_cast<int>(code);
  ::CloseHandle(process);
}

}  // namespace

RunResult run(const std::string& exe, const std::vector<std::string>& args,
              const RunOptions& options) {
  RunResult r;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write;
  if (!::CreatePipe(&out_read, &out_write, &sa, 0)) return r;
  if (!::CreatePipe(&err_read, &err_write, &sa, 0)) return r;
  ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  // The read ends were made non-inheritable just above, so that they belong to this process alone
  // and the child does not hold its own pipes open.
  HANDLE in = open_inheritable(options.stdin_file.empty() ? L"NUL" : widen(options.stdin_file),
                               GENERIC_READ, OPEN_EXISTING);
  HANDLE process = start(exe, args, options, in, out_write, err_write);
  ::CloseHandle(out_write);
  ::CloseHandle(err_write);
  if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
  // Reads until the last write end is closed, which is why this process closed its own copies
  // right after the start, whether or not that succeeded. It also closes the handle it was given.
  auto drain = [](HANDLE h, std::string& into) {
    char buf[65536];
    DWORD got = 0;
    while (::ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) into.append(buf, got);
    ::CloseHandle(h);
  };
  std::string out, err;
  // One thread for each pipe, since ReadFile blocks: a program that fills one pipe while the other
  // is being read would stall.
  std::thread out_reader(drain, out_read, std::ref(out));
  std::thread err_reader(drain, err_read, std::ref(err));
  bool killed = false;
  if (process && ::WaitForSingleObject(process, kTimeoutMs) != WAIT_OBJECT_0) {
    ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, INFINITE);
    killed = true;
  }
  // The strings belong to the threads until both are joined.
  out_reader.join();
  err_reader.join();
  r.out = lf_lines(out);
  r.err = lf_lines(err);
  if (process) finish(process, r, killed);
  return r;
}

// The output goes to a temporary file, so nobody has to read while the child runs. A program that
// does not start is no exception here: pid_ becomes -1, and wait returns an empty result.
Child::Child(const std::string& exe, const std::vector<std::string>& args,
             const RunOptions& options) {
  HANDLE null = open_inheritable(L"NUL", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  HANDLE in = options.stdin_file.empty()
                  ? null
                  : open_inheritable(widen(options.stdin_file), GENERIC_READ, OPEN_EXISTING);
  wchar_t dir[MAX_PATH + 1], name[MAX_PATH + 1];
  // GetTempFileNameW creates the file to reserve its name, so the open below must accept one that
  // exists.
  if (!::GetTempPathW(MAX_PATH + 1, dir) || !::GetTempFileNameW(dir, L"chd", 0, name))
    throw std::runtime_error("cannot make a file for a child's output");
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                             nullptr);
  if (out == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot make a file for a child's output");
  out_ = reinterpret_cast<std::intptr_t>(out);
  HANDLE process = start(exe, args, options, in, out, null);
  // With no input file, in and null are the same handle, which must be closed only once. The child
  // has its own copies.
  if (in != null) ::CloseHandle(in);
  ::CloseHandle(null);
  pid_ = process ? reinterpret_cast<std::intptr_t>(process) : -1;
}

Child::~Child() {
  if (pid_ != -1) {
    kill();
    wait();
  }
  if (out_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(out_));
}

// The code of an end by Ctrl+C, which the tests take for a kill.
constexpr DWORD kKilledCode = 0xC000013Au;

void Child::kill() {
  if (pid_ != -1) ::TerminateProcess(reinterpret_cast<HANDLE>(pid_), kKilledCode);
}

// Windows has no signals to send another process: every one is a kill.
void Child::signal(int) { kill(); }

// Gives the result once; after that pid_ is -1, and kill, signal and the destructor leave the
// closed handle alone.
RunResult Child::wait() {
  RunResult r;
  if (pid_ == -1) return r;
  HANDLE p = reinterpret_cast<HANDLE>(pid_);
  pid_ = -1;
  ::WaitForSingleObject(p, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(p, &code);
  // The code is the only trace of a kill, so a program that itself exits with it also counts as
  // killed.
  if (code == kKilledCode) r.signal = 9;
  else r.exit_code = static_cast<int>(code);
  ::CloseHandle(p);
  HANDLE out = reinterpret_cast<HANDLE>(out_);
  // The child wrote through an inherited handle to the same open file, so the shared position
  // stands at the end of its output and must go back to 0.
  LARGE_INTEGER start{};
  ::SetFilePointerEx(out, start, nullptr, FILE_BEGIN);
  std::string text;
  char buf[65536];
  DWORD got = 0;
  while (::ReadFile(out, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
  r.out = lf_lines(text);
  return r;
}

bool SmallDisk::supported() { return false; }

SmallDisk::SmallDisk(size_t) {
  why_not_ = "no small file system can be mounted for a test on this host";
}

SmallDisk::~SmallDisk() = default;

// Does nothing, as no small disk exists on this host; supported() tells a test so beforehand.
void SmallDisk::fill(size_t) {}

bool SmallDisk::make_read_only() { return false; }

// The read-only attribute, which is what refuses writers on this host.
void set_read_only(const fs::path& p, bool read_only) {
  std::wstring w = p.wstring();
  DWORD attrs = ::GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) throw std::runtime_error("no file " + p.string());
  // Changes the one attribute and keeps the rest. Should none remain, the call below is given
  // FILE_ATTRIBUTE_NORMAL, which stands for no attributes.
  attrs = read_only ? (attrs | FILE_ATTRIBUTE_READONLY) : (attrs & ~DWORD{FILE_ATTRIBUTE_READONLY});
  ::SetFileAttributesW(w.c_str(), attrs ? attrs : FILE_ATTRIBUTE_NORMAL);
}

// (The C runtime cannot set the time of a folder, and Wine's reads no time
// after 2106.)
int64_t mtime(const fs::path& p) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(p.wstring().c_str(), GetFileExInfoStandard, &data))
    throw std::runtime_error("no file " + p.string());
  // A FILETIME counts steps of 100 nanoseconds from 1601 in two halves; the number subtracted next
  // is the steps from there to 1970.
  int64_t steps = (static_cast<int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                  data.ftLastWriteTime.dwLowDateTime;
  steps -= 116444736000000000LL;
  // Rounds down for times before 1970 too: -1 step gives -1 second, -10000000 steps also -1, and
  // -10000001 steps -2.
  return steps >= 0 ? steps / 10000000 : -((-steps + 9999999) / 10000000);
}

void set_mtime(const fs::path& p, int64_t seconds) {
  // Asks for the right to write attributes only, not data. The backup flag is what lets the call
  // open a folder.
  HANDLE f = ::CreateFileW(p.wstring().c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (f == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + p.string());
  int64_t steps = seconds * 10000000 + 116444736000000000LL;
  FILETIME ft{static_cast<DWORD>(steps & 0xFFFFFFFF), static_cast<DWORD>(steps >> 32)};
  // The result is kept until the handle is closed, so that the throw does not leave it open.
  BOOL ok = ::SetFileTime(f, nullptr, nullptr, &ft);
  ::CloseHandle(f);
  if (!ok) throw std::runtime_error("cannot set the time of " + p.string());
}

void set_writable(const fs::path& p) {
  DWORD attrs = ::GetFileAttributesW(p.wstring().c_str());
  // A missing file is passed over here, where set_read_only would throw.
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY))
    set_read_only(p, false);
}

bool under_wine() {
  // Wine's ntdll exports this function and that of Windows does not.
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Sleep counts in milliseconds, so the time is rounded up: 1 and 1000 give 1, 1001 gives 2. A
// short pause thus does not become none.
void pause_us(long us) { ::Sleep(static_cast<DWORD>((us + 999) / 1000)); }

void set_env(const std::string& name, const char* value) {
  ::SetEnvironmentVariableW(widen(name).c_str(), value ? widen(value).c_str() : nullptr);
}

const char* why_no_terminal() {
  return "this host has no pseudo terminal to run a program on for a test";
}

PtyResult run_on_terminal(const std::string&, const std::vector<std::string>&,
                          const RunOptions&, const std::string&, const std::string&) {
  return PtyResult{};
}

}  // namespace testing_support
