// Text and command lines as the Win32 API wants them, for the Windows files
// of the host layer.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>


namespace host::win32 {

// 100-nanosecond steps from 1601-01-01, where a FILETIME counts from, to
// 1970-01-01.
inline constexpr int64_t kEpochSteps = 116444736000000000LL;

inline std::wstring widen(std::string_view s, UINT code_page = CP_UTF8) {
  if (s.empty()) return {};
  int n = ::MultiByteToWideChar(code_page, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(code_page, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

inline std::string narrow(std::wstring_view w, UINT code_page = CP_UTF8) {
  if (w.empty()) return {};
  int n = ::WideCharToMultiByte(code_page, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(code_page, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
  return s;
}

// The full form of a path as the system's calls take it: absolute, and
// behind `\\?\` when it is longer than the plain form allows, or always
// for the root of a tree whose members may lie deeper than that.
inline std::wstring system_path(std::string_view path, bool always_long = false) {
  std::wstring w = widen(path);
  if (w.rfind(L"\\\\?\\", 0) == 0) return w;
  DWORD n = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  n = ::GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  full.resize(n);
  if (!always_long && full.size() < MAX_PATH - 12) return full;
  if (full.rfind(L"\\\\.\\", 0) == 0) return full;  // a device
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The names of the two events by which a program of the suite with the
// process id `pid` tells the program that started it that it began and
// that it reached its own end (process.h, Outcome). The starter makes
// them before the program runs; the program sets each that is there.
inline std::wstring end_mark_name(DWORD pid, bool begun) {
  return L"Local\\filearea-run-" + std::to_wstring(pid) + (begun ? L"-begun" : L"-ended");
}

// An argument as the C runtime of the started program splits it back out.
inline void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line.push_back(L'"');
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line.push_back(c);
  }
  line.append(backslashes * 2, L'\\');
  line.push_back(L'"');
}

}  // namespace host::win32
