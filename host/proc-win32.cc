// Running outside tools for the tool adapters, on Windows. The tool runs
// in a job object of its own, so that ending it ends whatever it started
// too, detached from the console (nothing to ask a password on) with
// standard input from NUL. A thread for each output pipe reads it and
// hands the bytes to the waiting thread, which calls the callbacks and
// the watch; one event wakes that wait whenever output comes or a stop is
// asked for. A file-size limit is the watch's to keep here: Windows has
// none for a process.

#include "host/win32-text.h"  // and windows.h

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

#include "host/proc.h"
#include "host/process.h"

namespace host::proc {
namespace {

using win32::append_quoted;
using win32::narrow;
using win32::widen;

volatile LONG g_stop = 0;
HANDLE g_wake = nullptr;         // set on output and on a stop request
HANDLE g_job = nullptr;          // the running tool's, or null
CRITICAL_SECTION g_job_lock;     // guards g_job against the console handler
bool g_ready = false;

bool ready() {
  if (!g_ready) {
    ::InitializeCriticalSection(&g_job_lock);
    g_wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_ready = g_wake != nullptr;
  }
  return g_ready;
}

void end_job() {
  ::EnterCriticalSection(&g_job_lock);
  if (g_job) ::TerminateJobObject(g_job, 1);
  ::LeaveCriticalSection(&g_job_lock);
}

BOOL WINAPI on_console(DWORD event) {
  int sig = event == CTRL_C_EVENT ? SIGINT : event == CTRL_BREAK_EVENT ? SIGBREAK : SIGTERM;
  ::InterlockedCompareExchange(&g_stop, sig, 0);
  end_job();
  ::SetEvent(g_wake);
  return TRUE;
}

// What a reader thread hands over; `open` goes false at the pipe's end.
// A reader waits while a megabyte is pending, so that a tool that writes
// fast fills no memory between two turns of the wait.
struct Pipe {
  HANDLE read = nullptr;
  HANDLE thread = nullptr;
  std::mutex lock;
  std::condition_variable room;
  std::string pending;
  bool open = true;
};

constexpr size_t kMostPending = 1 << 20;

DWORD WINAPI read_pipe(void* arg) {
  Pipe* p = static_cast<Pipe*>(arg);
  std::vector<char> buf(1 << 16);
  while (true) {
    DWORD got = 0;
    BOOL ok = ::ReadFile(p->read, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr);
    {
      std::unique_lock<std::mutex> hold(p->lock);
      if (!ok || got == 0) {
        p->open = false;
        break;
      }
      p->room.wait(hold, [p] { return p->pending.size() < kMostPending; });
      p->pending.append(buf.data(), got);
    }
    ::SetEvent(g_wake);
  }
  ::SetEvent(g_wake);
  return 0;
}

ULONGLONG now_ms() { return ::GetTickCount64(); }

bool ends_with_ci(const std::wstring& s, const wchar_t* tail) {
  size_t n = wcslen(tail);
  return s.size() >= n && ::_wcsicmp(s.c_str() + s.size() - n, tail) == 0;
}

std::wstring env(const wchar_t* name) {
  DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring v(n, L'\0');
  n = ::GetEnvironmentVariableW(name, v.data(), n);
  v.resize(n);
  return v;
}

std::wstring command_processor() {
  std::wstring c = env(L"ComSpec");
  if (!c.empty()) return c;
  wchar_t dir[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  return std::wstring(dir, n) + L"\\cmd.exe";
}

bool is_plain_file(const std::wstring& p) {
  DWORD a = ::GetFileAttributesW(p.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

Outcome run(const Command& c) {
  Outcome result;
  if (!ready()) {
    result.code = static_cast<int>(::GetLastError());
    return result;
  }
  if (g_stop != 0) {
    result.end = End::kInterrupted;
    result.code = g_stop;
    return result;
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  Pipe out, err;
  HANDLE out_write = nullptr, err_write = nullptr;
  HANDLE null = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  auto close = [](HANDLE& h) {
    if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    h = nullptr;
  };
  auto make_pipe = [&](bool wanted, Pipe& p, HANDLE& write) {
    if (!wanted) return true;
    if (!::CreatePipe(&p.read, &write, &sa, 1 << 16)) return false;
    ::SetHandleInformation(p.read, HANDLE_FLAG_INHERIT, 0);
    return true;
  };
  if (null == INVALID_HANDLE_VALUE || !make_pipe(bool(c.out), out, out_write) ||
      !make_pipe(bool(c.err), err, err_write)) {
    result.code = static_cast<int>(::GetLastError());
    close(null), close(out.read), close(out_write), close(err.read), close(err_write);
    return result;
  }

  std::wstring app = widen(c.program), line;
  append_quoted(line, app);
  for (const std::string& a : c.args) {
    line.push_back(L' ');
    append_quoted(line, widen(a));
  }
  if (ends_with_ci(app, L".cmd") || ends_with_ci(app, L".bat")) {
    // A batch file runs in the command processor, which takes the rest of
    // its line as it stands (/s) once the outer quotes are gone.
    line = L"cmd /d /s /c \"" + line + L"\"";
    app = command_processor();
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = null;
  si.hStdOutput = out_write ? out_write : null;
  si.hStdError = err_write ? err_write : null;
  PROCESS_INFORMATION pi{};
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (c.memory_bytes > 0) {
      limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
      limits.ProcessMemoryLimit = static_cast<SIZE_T>(c.memory_bytes);
    }
    ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  BOOL started = ::CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, TRUE,
                                  CREATE_SUSPENDED | DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT,
                                  nullptr, nullptr, &si, &pi);
  DWORD start_error = ::GetLastError();
  close(null), close(out_write), close(err_write);
  if (!started) {
    close(out.read), close(err.read), close(job);
    result.code = static_cast<int>(start_error);
    return result;
  }
  if (job && !::AssignProcessToJobObject(job, pi.hProcess)) close(job);
  ::EnterCriticalSection(&g_job_lock);
  g_job = job;
  ::LeaveCriticalSection(&g_job_lock);
  ::ResumeThread(pi.hThread);
  close(pi.hThread);
  // A stop asked for before the job was known ends the tool here.
  if (g_stop != 0) {
    end_job();
    ::TerminateProcess(pi.hProcess, 1);
  }
  for (Pipe* p : {&out, &err}) {
    if (!p->read) {
      p->open = false;
      continue;
    }
    p->thread = ::CreateThread(nullptr, 0, read_pipe, p, 0, nullptr);
    if (!p->thread) p->open = false;
  }

  const std::function<bool(std::string_view)>* to[2] = {&c.out, &c.err};
  Pipe* pipes[2] = {&out, &err};
  ULONGLONG next_watch = c.watch ? now_ms() + c.watch_ms : 0;
  bool killed = false, exited = false;
  ULONGLONG exited_at = 0;
  std::string chunk;
  auto end_tool = [&] {
    if (!killed && !exited) {
      end_job();
      ::TerminateProcess(pi.hProcess, 1);
    }
    killed = true;
  };
  while (true) {
    // What the readers brought, to the callbacks, on this thread.
    bool open_pipes = false;
    for (int i = 0; i < 2; ++i) {
      {
        std::lock_guard<std::mutex> hold(pipes[i]->lock);
        chunk.swap(pipes[i]->pending);
        open_pipes = open_pipes || pipes[i]->open;
      }
      pipes[i]->room.notify_one();
      if (!chunk.empty() && !killed && !(*to[i])(chunk)) end_tool();
      chunk.clear();
    }
    if (!exited && ::WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) {
      exited = true;
      exited_at = now_ms();
    }
    if (exited && !open_pipes) break;
    ULONGLONG now = now_ms();
    if (exited && now - exited_at > 200) {
      // Whatever still holds the pipes is not the tool: its job goes.
      end_job();
      for (Pipe* p : pipes)
        if (p->thread) ::CancelSynchronousIo(p->thread);
    }
    // (A tool outside any job is ended here when a stop is asked for.)
    if (!exited && !killed && g_stop != 0) end_tool();
    if (!exited && !killed && g_stop == 0 && next_watch && now >= next_watch) {
      if (!c.watch()) end_tool();
      next_watch = now_ms() + c.watch_ms;
    }
    DWORD timeout = INFINITE;
    if (exited) timeout = 50;
    else if (next_watch && !killed) timeout = next_watch > now ? static_cast<DWORD>(next_watch - now) : 0;
    HANDLE wait_for[2] = {g_wake, pi.hProcess};
    ::WaitForMultipleObjects(exited ? 1 : 2, wait_for, FALSE, timeout);
  }
  for (Pipe* p : pipes) {
    if (p->thread) {
      ::WaitForSingleObject(p->thread, INFINITE);
      close(p->thread);
    }
    close(p->read);
  }
  DWORD code = 0;
  ::GetExitCodeProcess(pi.hProcess, &code);
  close(pi.hProcess);
  ::EnterCriticalSection(&g_job_lock);
  g_job = nullptr;
  ::LeaveCriticalSection(&g_job_lock);
  close(job);

  if (g_stop != 0) {
    result.end = End::kInterrupted;
    result.code = g_stop;
  } else if (killed) {
    result.end = End::kWatch;
  } else if (code >= 0xC0000000u) {
    // An exception that ended it (an access violation, say): a crash.
    result.end = End::kSignal;
    result.code = static_cast<int>(code);
  } else {
    result.end = End::kExited;
    result.code = static_cast<int>(code);
  }
  return result;
}

std::string find(const std::string& name) {
  if (name.empty()) return {};
  std::wstring wname = widen(name);
  // The extensions that make a name runnable, in the order they are tried.
  std::wstring pathext = env(L"PATHEXT");
  if (pathext.empty()) pathext = L".COM;.EXE;.BAT;.CMD";
  std::vector<std::wstring> exts;
  for (size_t at = 0; at <= pathext.size();) {
    size_t semi = pathext.find(L';', at);
    if (semi == std::wstring::npos) semi = pathext.size();
    if (semi > at) exts.push_back(pathext.substr(at, semi - at));
    at = semi + 1;
  }
  bool has_ext = false;
  for (const std::wstring& e : exts) has_ext = has_ext || ends_with_ci(wname, e.c_str());
  auto in_dir = [&](const std::wstring* dir) -> std::wstring {
    std::vector<const wchar_t*> tries;
    if (has_ext) tries.push_back(nullptr);
    for (const std::wstring& e : exts) tries.push_back(e.c_str());
    wchar_t found[MAX_PATH * 4];
    for (const wchar_t* ext : tries) {
      DWORD n = ::SearchPathW(dir ? dir->c_str() : nullptr, wname.c_str(), ext,
                              MAX_PATH * 4, found, nullptr);
      if (n > 0 && n < MAX_PATH * 4 && is_plain_file(std::wstring(found, n)))
        return std::wstring(found, n);
    }
    return {};
  };
  if (wname.find_first_of(L"\\/:") != std::wstring::npos) {
    // A path: tried as it stands, then with each extension.
    if (has_ext) return is_plain_file(wname) ? name : std::string();
    for (const std::wstring& e : exts)
      if (is_plain_file(wname + e)) return narrow(wname + e);
    return {};
  }
  std::wstring path = env(L"PATH");
  for (size_t at = 0; at <= path.size();) {
    size_t semi = path.find(L';', at);
    if (semi == std::wstring::npos) semi = path.size();
    std::wstring dir = path.substr(at, semi - at);
    at = semi + 1;
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"')
      dir = dir.substr(1, dir.size() - 2);
    if (dir.empty()) continue;
    std::wstring hit = in_dir(&dir);
    if (!hit.empty()) return narrow(hit);
  }
  return {};
}

void catch_stop_signals() {
  if (ready()) ::SetConsoleCtrlHandler(on_console, TRUE);
}

int stop_signal() { return g_stop; }

void end_by_signal(int sig) { host::end_by_stop(sig); }

}  // namespace host::proc
