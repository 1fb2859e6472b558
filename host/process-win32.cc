#include "host/process.h"

#include "host/win32-text.h"  // and windows.h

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

}  // namespace

std::string program_folder() {
  std::wstring buf(32768, L'\0');
  DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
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
  BOOL started = ::CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &si, &pi);
  DWORD e = ::GetLastError();
  ::CloseHandle(out);
  if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
  if (!started) return {RunOutcome::End::kNotStarted, dos_from(e)};
  return win32::wait_for_end(pi);
}

int change_moment(const std::string& path, int64_t& ns) {
  HANDLE f = ::CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (f == INVALID_HANDLE_VALUE) return dos_from(::GetLastError());
  FILE_BASIC_INFO info;
  BOOL ok = ::GetFileInformationByHandleEx(f, FileBasicInfo, &info, sizeof info);
  DWORD e = ::GetLastError();
  ::CloseHandle(f);
  if (!ok) return dos_from(e);
  ns = (info.ChangeTime.QuadPart - 116444736000000000LL) * 100;
  return kOk;
}

}  // namespace host
