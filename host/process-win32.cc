/*
 * Starts programs and reads or changes process-wide settings through the Win32 API, turning system
 * errors into the host's own codes. A launch goes through run_program_to_file, which creates the
 * program suspended, and then wait_for_end, which resumes it, waits and closes its handles. The
 * console handler runs on a thread of its own and reaches that wait through g_stop and
 * g_stop_event. pass_on_stops has to come before a launch if a stop is to bound it; without that
 * call the wait is for the process alone.
 */
#include "host/process.h"

#include "host/win32-text.h"  // and windows.h

#include <csignal>
#include <cstdio>

namespace host {
namespace {

using win32::append_quoted;
using win32::narrow;
using win32::widen;

int dos_from(DWORD e) {
  switch (e) {
    case ERROR_FILE_NOT_FOUND: return kFileNotFound;
    case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_NAME: case ERROR_DIRECTORY:
      return kPathNotFound;
    case ERROR_ACCESS_DENIED: return kAccessDenied;
    case ERROR_TOO_MANY_OPEN_FILES: return kNoHandle;
    case ERROR_SHARING_VIOLATION: return kSharingViolation;
    default: return kGeneralFailure;
  }
}

std::string parent(const std::string& path) {
  size_t sep = path.find_last_of("\\/");
  return sep == std::string::npos ? "" : path.substr(0, sep);
}

// 0 until a stop comes; the handler's exchange writes only over 0, so Ctrl-C followed by
// Ctrl-Break leaves SIGINT here.
volatile LONG g_stop = 0;
bool g_passing = false;
DWORD g_bound_ms = 10000;
HANDLE g_stop_event = nullptr;  // set, and left set, by the first stop request

BOOL WINAPI on_console(DWORD event) {
  LONG sig = event == CTRL_C_EVENT ? SIGINT : event == CTRL_BREAK_EVENT ? SIGBREAK : SIGTERM;
  ::InterlockedCompareExchange(&g_stop, sig, 0);
  if (g_stop_event) ::SetEvent(g_stop_event);
  // TRUE marks the event as handled; otherwise the default handler would end this process on
  // Ctrl-C before it could wait for its program.
  return TRUE;
}

}  // namespace

namespace win32 {

// Takes over both handles of pi and closes them. The process must still be suspended, so that it
// joins the job before it can start anything outside it.
RunOutcome wait_for_end(const PROCESS_INFORMATION& pi) {
  HANDLE job = nullptr;
  if (g_passing) {
    job = ::CreateJobObjectW(nullptr, nullptr);
    if (job) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      // Whatever is still in the job ends when its last handle closes, even if that happens
      // because this process died.
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
      // (Where jobs do not nest, the program runs outside one.)
      if (!::AssignProcessToJobObject(job, pi.hProcess)) {
        ::CloseHandle(job);
        job = nullptr;
      }
    }
  }
  // Without a job only the program itself can be ended, not what it started.
  auto end_all = [&] {
    if (job) ::TerminateJobObject(job, 1);
    else ::TerminateProcess(pi.hProcess, 1);
  };
  // A stop noted before the launch ends the program while it is suspended, so none of its own code
  // runs.
  if (g_stop != 0) end_all();
  ::ResumeThread(pi.hThread);
  ::CloseHandle(pi.hThread);
  HANDLE waits[2] = {pi.hProcess, g_stop_event};
  DWORD count = g_passing && g_stop_event ? 2 : 1;
  if (::WaitForMultipleObjects(count, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    // The program shares the console and had the event too: it has the
    // bound to end, then it and all it started are ended.
    if (::WaitForSingleObject(pi.hProcess, g_bound_ms) == WAIT_TIMEOUT) end_all();
    ::WaitForSingleObject(pi.hProcess, INFINITE);
  }
  // The program may have ended in time while programs it started run on; after a stop they end
  // here.
  if (job && g_stop != 0) ::TerminateJobObject(job, 1);
  DWORD code = 0;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hProcess);
  if (job) ::CloseHandle(job);
  // Exception codes start at C0000000h: C0000005h counts as killed and becomes a negative int,
  // while the 1 given by end_all reads as an ordinary exit.
  if (code >= 0xC0000000u) return {RunOutcome::End::kKilled, static_cast<int>(code)};
  return {RunOutcome::End::kExited, static_cast<int>(code)};
}

}  // namespace win32

void pass_on_stops(unsigned bound_seconds) {
  g_bound_ms = static_cast<DWORD>(bound_seconds) * 1000;
  // Manual-reset, so it stays set for later waits, and made before the handler is registered, so
  // that the handler finds it.
  if (!g_stop_event) g_stop_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_passing = true;
  ::SetConsoleCtrlHandler(on_console, TRUE);
}

int stop_requested() { return static_cast<int>(g_stop); }

void end_by_stop(int) {
  // The code a console program ends with when Ctrl-C ends it.
  std::fflush(nullptr);
  ::ExitProcess(static_cast<UINT>(0xC000013AL));
}

std::string user_name() {
  wchar_t name[256];
  DWORD n = 256;
  if (!::GetUserNameW(name, &n) || n == 0) return "";
  // On success n counts the closing null too: "ann" gives 4, and 3 characters are kept.
  return narrow(std::wstring_view(name, n - 1));
}

int can_write(const std::string& path) {
  DWORD attrs = ::GetFileAttributesW(win32::system_path(path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return dos_from(::GetLastError());
  // The read-only attribute does not keep files from being made in a folder, so it counts for
  // files only.
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY) && (attrs & FILE_ATTRIBUTE_READONLY)) return kAccessDenied;
  return kOk;
}

std::string program_folder() {
  std::wstring buf(32768, L'\0');
  DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  // A path that does not fit is cut and n equals the buffer size, so that case counts as unknown.
  if (n == 0 || n >= buf.size()) return "";
  buf.resize(n);
  return parent(narrow(buf));
}

std::string private_folder() {
  std::string dir = program_folder();
  size_t sep = dir.find_last_of("\\/");
  if (sep == std::string::npos) return "";
  std::string last = dir.substr(sep + 1);
  if (last != "bin" && last != "BIN" && last != "Bin") return "";
  // C:\apps\bin becomes C:\apps\lib\filearea.
  return dir.substr(0, sep) + "\\lib\\filearea";
}

int change_dir(const std::string& path) {
  return ::SetCurrentDirectoryW(widen(path).c_str()) ? kOk : dos_from(::GetLastError());
}

int set_env(const std::string& name, const std::string& value) {
  return ::SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str()) ? kOk
                                                                               : kGeneralFailure;
}

RunOutcome run_program_to_file(const std::string& path, const std::vector<std::string>& args,
                               const std::string& out_path, bool errors_too) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                            OPEN_EXISTING, 0, nullptr);
  HANDLE out = ::CreateFileW(widen(out_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    int e = dos_from(::GetLastError());
    if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
    return {RunOutcome::End::kNotStarted, e};
  }
  std::wstring app = widen(path), line;
  append_quoted(line, app);
  for (const std::string& a : args) {
    line.push_back(L' ');
    append_quoted(line, widen(a));
  }
  std::fflush(stdout);
  std::fflush(stderr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = errors_too ? out : ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  // The line is passed as writable memory because CreateProcessW may change it; app names the
  // exact file, so no search takes place.
  BOOL started = ::CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, TRUE,
                                  CREATE_SUSPENDED, nullptr, nullptr, &si, &pi);
  // Read before the CloseHandle calls can replace it.
  DWORD e = ::GetLastError();
  ::CloseHandle(out);
  if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
  if (!started) return {RunOutcome::End::kNotStarted, dos_from(e)};
  return win32::wait_for_end(pi);
}

int change_moment(const std::string& path, int64_t& ns) {
  // Asking for attributes alone, with all sharing allowed, works beside other users of the file;
  // the backup flag lets a folder be opened too.
  HANDLE f = ::CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (f == INVALID_HANDLE_VALUE) return dos_from(::GetLastError());
  FILE_BASIC_INFO info;
  BOOL ok = ::GetFileInformationByHandleEx(f, FileBasicInfo, &info, sizeof info);
  DWORD e = ::GetLastError();
  ::CloseHandle(f);
  if (!ok) return dos_from(e);
  // From 100 ns ticks since 1601 to nanoseconds since 1970: 10,000,000 ticks past the offset give
  // 1,000,000,000 ns, one second.
  ns = (info.ChangeTime.QuadPart - 116444736000000000LL) * 100;
  return kOk;
}

}  // namespace host
