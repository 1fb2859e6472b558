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

// Every path on its way to the system goes through here. kFile, for the
// calls of files and folders: absolute, behind `\\?\` (`\\?\UNC\` for a
// share), so that no length short of the system's 32767 characters stops
// a call and no later part of a path made from it (a name joined on, a
// temporary name beside it) runs past MAX_PATH; a device (`\\.\NUL`)
// stays as it is. kPlain, for what cannot take that form (a current folder,
// the program a process starts from): the absolute path while it is short
// enough for those, else its short (8.3) form where the volume gives one
// that is, else the `\\?\` form, which the system then refuses by its
// length.
enum class PathUse { kFile, kPlain };

inline std::wstring full_path(const std::wstring& w) {
  DWORD n = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  n = ::GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  full.resize(n);
  return full;
}

inline std::wstring system_path(const std::wstring& w, PathUse use = PathUse::kFile) {
  if (w.empty()) return w;
  std::wstring full = w.rfind(L"\\\\?\\", 0) == 0 ? w : full_path(w);
  std::wstring prefixed;
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) prefixed = full;
  else if (full.rfind(L"\\\\", 0) == 0) prefixed = L"\\\\?\\UNC\\" + full.substr(2);
  else prefixed = L"\\\\?\\" + full;
  if (use == PathUse::kFile) return prefixed;
  // A current folder takes MAX_PATH less its closing `\` and the NUL.
  constexpr size_t kPlainMax = MAX_PATH - 2;
  if (full.rfind(L"\\\\?\\", 0) != 0 && full.size() <= kPlainMax) return full;
  DWORD n = ::GetShortPathNameW(prefixed.c_str(), nullptr, 0);
  if (n == 0) return prefixed;
  std::wstring brief(n, L'\0');
  n = ::GetShortPathNameW(prefixed.c_str(), brief.data(), n);
  brief.resize(n);
  std::wstring plain = brief.rfind(L"\\\\?\\UNC\\", 0) == 0 ? L"\\\\" + brief.substr(8)
                       : brief.rfind(L"\\\\?\\", 0) == 0    ? brief.substr(4)
                                                             : brief;
  return n != 0 && plain.size() <= kPlainMax ? plain : prefixed;
}

inline std::wstring system_path(std::string_view path, PathUse use = PathUse::kFile) {
  return system_path(widen(path), use);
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
