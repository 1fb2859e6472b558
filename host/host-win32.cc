// The host layer on Windows.
//
// Windows keeps what DOS kept: drive letters, names found without regard to
// letter case, the read-only attribute and sharing modes. DOS names are
// taken in the console's OEM code page, as DOS programs wrote them; host
// paths are UTF-8 and reach the system as UTF-16, with the `\\?\` prefix
// once they are too long for the plain form. A drive letter is the real
// drive unless FILEAREA_DRIVE_X maps it to a folder.

#include "host/win32-text.h"  // and windows.h

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/ascii.h"
#include "host/dosname.h"
#include "host/host.h"
#include "host/native.h"

namespace host {
namespace {

using win32::append_quoted;
using win32::narrow;
using win32::system_path;
using win32::widen;

int dos_from_win32(DWORD e) {
  switch (e) {
    case ERROR_SUCCESS: return kOk;
    case ERROR_FILE_NOT_FOUND: return kFileNotFound;
    case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_NAME: case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: case ERROR_DIRECTORY: case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: case ERROR_BAD_NET_NAME:
      return kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES: return kNoHandle;
    case ERROR_ACCESS_DENIED: case ERROR_WRITE_PROTECT: case ERROR_CURRENT_DIRECTORY:
    case ERROR_DIR_NOT_EMPTY:
      return kAccessDenied;
    case ERROR_INVALID_HANDLE: return kInvalidHandle;
    case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION: return kSharingViolation;
    case ERROR_HANDLE_DISK_FULL: case ERROR_DISK_FULL: return kDiskFull;
    case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS: return kFileExists;
    case ERROR_WRITE_FAULT: return kWriteFault;
    case ERROR_READ_FAULT: return kReadFault;
    default: return kGeneralFailure;
  }
}

// The last failure reported, and why, for reason(): the C runtime's words
// for the same condition on every host, or a few words of the suite's own.
struct Failure {
  int dos = kOk;
  int e = 0;
  const char* note = nullptr;
};
Failure g_failure;

constexpr const char* kHeldElsewhere = "another program has the file open";
constexpr const char* kReadOnly = "the file is read-only";

int failed(int dos, int e, const char* note = nullptr) {
  g_failure = Failure{dos, e, note};
  return dos;
}

int failed_win32(DWORD error) {
  int dos = dos_from_win32(error);
  switch (error) {
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: case ERROR_INVALID_DRIVE: case ERROR_DIRECTORY:
      return failed(dos, ENOENT);
    case ERROR_FILENAME_EXCED_RANGE: return failed(dos, ENAMETOOLONG);
    case ERROR_TOO_MANY_OPEN_FILES: return failed(dos, EMFILE);
    case ERROR_ACCESS_DENIED: return failed(dos, EACCES);
    case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION:
      return failed(dos, 0, kHeldElsewhere);
    case ERROR_HANDLE_DISK_FULL: case ERROR_DISK_FULL: return failed(dos, ENOSPC);
    case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS: return failed(dos, EEXIST);
    case ERROR_READ_FAULT: case ERROR_WRITE_FAULT: return failed(dos, EIO);
    default: return failed(dos, 0);
  }
}

int last_error() { return failed_win32(::GetLastError()); }

bool is_device_path(const std::wstring& full) { return full.rfind(L"\\\\.\\", 0) == 0; }

HANDLE native(Handle h) { return reinterpret_cast<HANDLE>(h); }
Handle portable(HANDLE h) { return reinterpret_cast<Handle>(h); }

// 100-nanosecond steps from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochSteps = 116444736000000000LL;

FileTime from_filetime(const FILETIME& ft) {
  int64_t steps = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  steps -= kEpochSteps;
  int64_t sec = steps / 10000000;
  int64_t rest = steps % 10000000;
  if (rest < 0) {
    rest += 10000000;
    --sec;
  }
  return FileTime{sec, static_cast<int32_t>(rest * 100)};
}

FILETIME to_filetime(FileTime t) {
  int64_t steps = t.sec * 10000000 + t.nsec / 100 + kEpochSteps;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(steps & 0xFFFFFFFF);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(steps) >> 32);
  return ft;
}

void fill_info(const BY_HANDLE_FILE_INFORMATION& bi, FileInfo& info) {
  info.is_dir = (bi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.read_only = (bi.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  info.id.volume = bi.dwVolumeSerialNumber;
  info.id.index = (static_cast<uint64_t>(bi.nFileIndexHigh) << 32) | bi.nFileIndexLow;
  info.size = (static_cast<uint64_t>(bi.nFileSizeHigh) << 32) | bi.nFileSizeLow;
  info.mtime = from_filetime(bi.ftLastWriteTime);
}

class Win32Host final : public Host {
 public:
  int map_name(std::string_view dos, std::string& path) override {
    dos = cut_at_nul(dos);
    if (dos.empty()) return failed(kFileNotFound, ENOENT);
    for (size_t i = 0; i < dos.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(dos[i]);
      // A colon past the drive would name a stream of a file.
      if (forbidden_name_char(c) || (c == ':' && i != 1))
        return failed(kPathNotFound, 0, "a character no DOS name may hold");
    }
    int rc = split_dos_name(dos, *this, parts_, true);
    if (rc != kOk) return failed(rc, 0, "its drive letter names no folder");
    path = parts_.base == "/" ? std::string() : parts_.base;
    bool first = true;
    for (std::string_view part : parts_.parts) {
      if (part.size() > 255) return failed(kPathNotFound, ENAMETOOLONG);
      if (!first || parts_.rooted) {
        if (path.empty() || (path.back() != '\\' && path.back() != '/')) path.push_back('\\');
      }
      path += narrow(widen(part, CP_OEMCP));
      first = false;
    }
    if (parts_.parts.empty()) {
      if (parts_.rooted && (path.empty() || (path.back() != '\\' && path.back() != '/')))
        path.push_back('\\');
      if (path.empty()) path.assign(1, '.');
    }
    return kOk;
  }

  int open(const std::string& path, OpenMode mode, Handle& h) override {
    h = kNoFile;
    DWORD access = GENERIC_WRITE;
    // A writer keeps every other opener out, as DOS's compatibility mode
    // does; a reader that denies writers lets other readers in.
    DWORD share = FILE_SHARE_DELETE;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
      case OpenMode::kReadDenyWrite:
        access = GENERIC_READ;
        share = FILE_SHARE_READ;
        break;
      case OpenMode::kReadDenyNone:
        access = GENERIC_READ;
        share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        break;
      case OpenMode::kWrite:
      case OpenMode::kStamp:  // write access, so that a sharing mode can refuse it
        break;
      case OpenMode::kCreate:
      case OpenMode::kAppend:
        disposition = OPEN_ALWAYS;
        break;
    }
    std::wstring full = system_path(path);
    auto create = [&] {
      return ::CreateFileW(full.c_str(), access, share, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE f = create();
    if (f == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND &&
        restore_cut_replace(full))
      f = create();
    if (f == INVALID_HANDLE_VALUE && mode == OpenMode::kStamp &&
        ::GetLastError() == ERROR_SHARING_VIOLATION)
      f = stamp_handle_of_own_read(path);
    if (f == INVALID_HANDLE_VALUE) {
      DWORD e = ::GetLastError();
      DWORD attrs = ::GetFileAttributesW(full.c_str());
      // A missing file is 2 where its folder exists and 3 where it does not
      // (Wine says 2 for a drive that is not there).
      if (e == ERROR_FILE_NOT_FOUND) {
        std::wstring folder = full.substr(0, full.find_last_of(L'\\') + 1);
        DWORD fa = ::GetFileAttributesW(folder.c_str());
        if (fa == INVALID_FILE_ATTRIBUTES || !(fa & FILE_ATTRIBUTE_DIRECTORY))
          e = ERROR_PATH_NOT_FOUND;
      }
      if (e == ERROR_ACCESS_DENIED && attrs != INVALID_FILE_ATTRIBUTES) {
        if (attrs & FILE_ATTRIBUTE_DIRECTORY) return failed(kAccessDenied, EISDIR);
        if (attrs & FILE_ATTRIBUTE_READONLY) return failed(kAccessDenied, 0, kReadOnly);
      }
      return failed_win32(e);
    }
    // A read-only file is refused to writers even where the system would
    // let this user write it (Wine run by root).
    BY_HANDLE_FILE_INFORMATION bi;
    if (access == GENERIC_WRITE && ::GetFileInformationByHandle(f, &bi) &&
        (bi.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
      ::CloseHandle(f);
      return failed(kAccessDenied, 0, kReadOnly);
    }
    if (mode == OpenMode::kCreate && ::GetFileType(f) == FILE_TYPE_DISK &&
        !::SetEndOfFile(f)) {
      int e = last_error();
      ::CloseHandle(f);
      return e;
    }
    if (mode == OpenMode::kAppend) {
      LARGE_INTEGER zero{};
      ::SetFilePointerEx(f, zero, nullptr, FILE_END);
    }
    h = portable(f);
    if (access == GENERIC_READ) {
      BY_HANDLE_FILE_INFORMATION own;
      if (::GetFileInformationByHandle(f, &own)) {
        FileInfo info;
        fill_info(own, info);
        reads_.push_back({h, info.id});
      }
    }
    return kOk;
  }

  int read(Handle h, char* buf, size_t n, size_t& got) override {
    got = 0;
    DWORD want = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
    DWORD r = 0;
    if (!::ReadFile(native(h), buf, want, &r, nullptr)) {
      DWORD e = ::GetLastError();
      if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return kOk;
      return failed_win32(e);
    }
    got = r;
    return kOk;
  }

  int write(Handle h, const char* buf, size_t n, size_t& put) override {
    put = 0;
    while (put < n) {
      DWORD want = static_cast<DWORD>(std::min<size_t>(n - put, 1u << 30));
      DWORD w = 0;
      if (!::WriteFile(native(h), buf + put, want, &w, nullptr)) return last_error();
      if (w == 0) return failed(kDiskFull, ENOSPC);
      put += w;
    }
    return kOk;
  }

  int close(Handle h) override {
    for (size_t i = 0; i < reads_.size(); ++i)
      if (reads_[i].first == h) {
        reads_.erase(reads_.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    if (!::CloseHandle(native(h))) return last_error();
    return kOk;
  }

  int stat(Handle h, FileInfo& info) override {
    BY_HANDLE_FILE_INFORMATION bi;
    if (!::GetFileInformationByHandle(native(h), &bi)) {
      // A device or a pipe: a file of its own, with no stamp.
      if (::GetFileType(native(h)) != FILE_TYPE_DISK) {
        info = FileInfo{};
        info.id.volume = ~uint64_t{0};
        info.id.index = static_cast<uint64_t>(h);
        return kOk;
      }
      return last_error();
    }
    fill_info(bi, info);
    return kOk;
  }

  int stat(const std::string& path, FileInfo& info) override {
    // Asking for no access at all is never refused by a sharing mode.
    std::wstring full = system_path(path);
    auto look = [&] {
      return ::CreateFileW(full.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    };
    HANDLE f = look();
    if (f == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND &&
        restore_cut_replace(full))
      f = look();
    if (f == INVALID_HANDLE_VALUE) return last_error();
    int rc = stat(portable(f), info);
    ::CloseHandle(f);
    return rc;
  }

  int set_time(Handle h, FileTime t) override {
    FILETIME ft = to_filetime(t);
    if (!::SetFileTime(native(h), nullptr, nullptr, &ft)) return last_error();
    return kOk;
  }

  int remove(const std::string& path) override {
    std::wstring w = system_path(path);
    DWORD attrs = ::GetFileAttributesW(w.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return last_error();
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return failed(kAccessDenied, EISDIR);
    if (attrs & FILE_ATTRIBUTE_READONLY) return failed(kAccessDenied, 0, kReadOnly);
    if (!::DeleteFileW(w.c_str())) return last_error();
    return kOk;
  }

  int move_file(const std::string& from, const std::string& to) override {
    std::wstring src = system_path(from), dst = system_path(to);
    DWORD attrs = ::GetFileAttributesW(src.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return last_error();
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return failed(kAccessDenied, EISDIR);
    if (attrs & FILE_ATTRIBUTE_READONLY) return failed(kAccessDenied, 0, kReadOnly);
    if (::MoveFileExW(src.c_str(), dst.c_str(), 0)) return kOk;
    if (::GetLastError() != ERROR_NOT_SAME_DEVICE) return last_error();
    // Onto another volume: a hidden copy beside the target, compared with
    // the original, then renamed (never over a file), then the original
    // deleted.
    std::wstring temp = dst + L".~" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                        std::to_wstring(++temp_counter_);
    if (!::CopyFileW(src.c_str(), temp.c_str(), TRUE)) return last_error();
    ::SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_HIDDEN);
    int rc = same_bytes(src, temp);
    if (rc == kOk) {
      ::SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (!::MoveFileExW(temp.c_str(), dst.c_str(), MOVEFILE_WRITE_THROUGH)) rc = last_error();
    }
    if (rc != kOk) {
      ::DeleteFileW(temp.c_str());
      return rc;
    }
    if (!::DeleteFileW(src.c_str())) {
      rc = last_error();
      ::DeleteFileW(dst.c_str());
      return rc;
    }
    return kOk;
  }

  int list_dir(const std::string& path, std::vector<DirEntry>& out) override {
    out.clear();
    std::wstring pattern = system_path(path);
    if (!pattern.empty() && pattern.back() != L'\\') pattern.push_back(L'\\');
    pattern.push_back(L'*');
    WIN32_FIND_DATAW fd;
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
      DWORD e = ::GetLastError();
      return e == ERROR_FILE_NOT_FOUND ? kOk : failed_win32(e);
    }
    do {
      std::wstring_view name = fd.cFileName;
      if (name == L"." || name == L"..") continue;
      out.push_back(DirEntry{narrow(name), (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (::FindNextFileW(find, &fd));
    ::FindClose(find);
    std::sort(out.begin(), out.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return kOk;
  }

  // A locker asks for the right to add files to the folder and denies that
  // right to others: a second locker is refused, while listing the folder
  // and making and deleting files in it go on as before.
  int lock_dir(const std::string& path, Handle& h) override {
    h = kNoFile;
    std::wstring w = system_path(path);
    DWORD attrs = ::GetFileAttributesW(w.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return last_error();
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return kPathNotFound;
    HANDLE f = ::CreateFileW(w.c_str(), FILE_ADD_FILE | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (f == INVALID_HANDLE_VALUE) return last_error();
    h = portable(f);
    return kOk;
  }

  // The new file is made hidden beside the target and marked for deletion
  // at once, so that a process that dies before the commit leaves nothing;
  // the commit takes the mark off again and renames it over the target in
  // one step. Where the system cannot rename over a file that is open
  // (Windows before 10, FAT volumes and Wine refuse that), the commit first
  // lets go of the old file the caller held, and renames over it then.
  // Only when another program still holds the old file does it take three
  // renames: the old file aside to NAME.~old, the new one to NAME, and
  // NAME.~old away. A process killed between the first two leaves NAME
  // missing and NAME.~old whole; the next look for NAME puts the old file
  // back (restore_cut_replace), so what was there before the replace is
  // what is found, as after a kill just before a one-step rename.
  int begin_replace(const std::string& target, PendingReplace& p) override {
    p = PendingReplace{};
    std::wstring full = system_path(target);
    if (is_device_path(full)) return failed(kAccessDenied, 0, "not a plain file");
    DWORD attrs = ::GetFileAttributesW(full.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES && ::GetLastError() == ERROR_FILE_NOT_FOUND &&
        restore_cut_replace(full))
      attrs = ::GetFileAttributesW(full.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY))
      return failed(kAccessDenied, 0, "not a plain file");
    // The new file takes the old one's name as it is written in the
    // folder, not in the letter case the name was asked for in.
    if (attrs != INVALID_FILE_ATTRIBUTES) as_written(full, full);
    sweep_leftovers(full, attrs != INVALID_FILE_ATTRIBUTES);
    p.target = narrow(full);
    std::wstring temp = full + L".~" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                        std::to_wstring(++temp_counter_);
    HANDLE f = ::CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (f == INVALID_HANDLE_VALUE) return last_error();
    FILE_DISPOSITION_INFO gone{TRUE};
    ::SetFileInformationByHandle(f, FileDispositionInfo, &gone, sizeof gone);
    p.handle = portable(f);
    p.temp = narrow(temp);
    return kOk;
  }

  int commit_replace(PendingReplace& p) override {
    HANDLE f = native(p.handle);
    FILE_DISPOSITION_INFO keep{FALSE};
    if (!::SetFileInformationByHandle(f, FileDispositionInfo, &keep, sizeof keep) &&
        ::GetLastError() != ERROR_INVALID_PARAMETER) {
      int e = last_error();
      abort_replace(p);
      return e;
    }
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    ::SetFileInformationByHandle(f, FileBasicInfo, &basic, sizeof basic);
    p.handle = kNoFile;
    std::wstring temp = widen(p.temp), target = widen(p.target);
    p.temp.clear();
    if (rename_over(f, target)) {
      ::CloseHandle(f);
      let_go(p);
      return kOk;
    }
    let_go(p);
    if (!::CloseHandle(f)) {
      int e = last_error();
      ::DeleteFileW(temp.c_str());
      return e;
    }
    if (::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return kOk;
    if (::GetLastError() != ERROR_ACCESS_DENIED && ::GetLastError() != ERROR_SHARING_VIOLATION) {
      int e = last_error();
      ::DeleteFileW(temp.c_str());
      return e;
    }
    std::wstring aside = target + kAsideSuffix;
    bool had_old = ::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (had_old && !::MoveFileExW(target.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      int e = last_error();
      ::DeleteFileW(temp.c_str());
      return e;
    }
    if (!::MoveFileExW(temp.c_str(), target.c_str(), 0)) {
      int e = last_error();
      if (had_old) ::MoveFileExW(aside.c_str(), target.c_str(), 0);
      ::DeleteFileW(temp.c_str());
      return e;
    }
    // The old file may still be open here (held by this process until the
    // caller lets go); it goes once the last handle closes.
    if (had_old) ::DeleteFileW(aside.c_str());
    return kOk;
  }

  void abort_replace(PendingReplace& p) override {
    if (p.handle != kNoFile) ::CloseHandle(native(p.handle));
    if (!p.temp.empty()) ::DeleteFileW(widen(p.temp).c_str());
    p.handle = kNoFile;
    p.temp.clear();
    let_go(p);
  }


  // As the command processor finds a program: the name as given when it
  // has an extension, then with each extension of PATHEXT; in the current
  // folder first, then along PATH.
  int find_program(const std::string& name, std::string& path) override {
    std::vector<std::string> exts;
    std::string pathext = env("PATHEXT").value_or(".COM;.EXE;.BAT;.CMD");
    for (size_t i = 0; i <= pathext.size();) {
      size_t j = std::min(pathext.find(';', i), pathext.size());
      if (j > i) exts.push_back(pathext.substr(i, j - i));
      i = j + 1;
    }
    auto found = [&](const std::string& base) {
      size_t sep = base.find_last_of("\\/:");
      bool has_ext = base.find('.', sep == std::string::npos ? 0 : sep + 1) != std::string::npos;
      std::vector<std::string> tries;
      if (has_ext) tries.push_back(base);
      for (const std::string& e : exts) tries.push_back(base + e);
      for (const std::string& t : tries) {
        DWORD attrs = ::GetFileAttributesW(system_path(t).c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
          path = t;
          return true;
        }
      }
      return false;
    };
    if (name.find_first_of("\\/:") != std::string::npos) return found(name) ? kOk : kFileNotFound;
    if (found(join_path(".", name))) return kOk;
    std::string dirs = env("PATH").value_or("");
    for (size_t i = 0; i <= dirs.size();) {
      size_t j = std::min(dirs.find(';', i), dirs.size());
      std::string dir = dirs.substr(i, j - i);
      dir.erase(std::remove(dir.begin(), dir.end(), '"'), dir.end());
      if (!dir.empty() && found(join_path(dir, name))) return kOk;
      i = j + 1;
    }
    return kFileNotFound;
  }

  RunOutcome run_program(const std::string& path, const std::vector<std::string>& args) override {
    std::fflush(stdout);
    std::wstring app = widen(path);
    std::wstring line;
    std::string ext = ascii::lowered(path.substr(std::min(path.size(), path.find_last_of('.'))));
    if (ext == ".cmd" || ext == ".bat") {
      // A batch file runs in the command processor: /d leaves out its
      // AutoRun commands, /s takes the quotes around the command off.
      app = widen(env("ComSpec").value_or("C:\\Windows\\System32\\cmd.exe"));
      line = L"cmd /d /s /c \"";
      append_quoted(line, widen(path));
      for (const std::string& a : args) {
        line.push_back(L' ');
        append_quoted(line, widen(a));
      }
      line.push_back(L'"');
    } else {
      append_quoted(line, app);
      for (const std::string& a : args) {
        line.push_back(L' ');
        append_quoted(line, widen(a));
      }
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inheritable(STD_INPUT_HANDLE);
    si.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
    si.hStdError = inheritable(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                          nullptr, nullptr, &si, &pi))
      return {RunOutcome::End::kNotStarted, last_error()};
    return win32::wait_for_end(pi);
  }

  bool is_terminal(Stream s) override {
    DWORD mode;
    HANDLE h = ::GetStdHandle(s == Stream::kIn ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
    return h != INVALID_HANDLE_VALUE && h != nullptr && ::GetConsoleMode(h, &mode);
  }

  void out(std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }

  void flush_out() override { std::fflush(stdout); }

  void clear_screen() override {
    std::fflush(stdout);
    HANDLE con = ::GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(con, &info)) return;
    DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    COORD home{0, 0};
    DWORD done = 0;
    ::FillConsoleOutputCharacterW(con, L' ', cells, home, &done);
    ::FillConsoleOutputAttribute(con, info.wAttributes, cells, home, &done);
    ::SetConsoleCursorPosition(con, home);
  }

  void place_cursor(int row, int column) override {
    std::fflush(stdout);
    HANDLE con = ::GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(con, &info)) return;
    COORD at{static_cast<SHORT>(column - 1), static_cast<SHORT>(info.srWindow.Top + row - 1)};
    ::SetConsoleCursorPosition(con, at);
  }

  ConsoleText console_text() override {
    switch (::GetConsoleOutputCP()) {
      case CP_UTF8: return ConsoleText::kUtf8;
      case 437: return ConsoleText::kPc;
      default: return ConsoleText::kAscii;
    }
  }

  void wait_for_key() override {
    std::fflush(stdout);
    ::Sleep(300);
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    ::FlushConsoleInputBuffer(in);
    for (;;) {
      INPUT_RECORD rec;
      DWORD got = 0;
      if (!::ReadConsoleInputW(in, &rec, 1, &got) || got == 0) return;
      if (rec.EventType == KEY_EVENT && rec.Event.KeyEvent.bKeyDown) break;
    }
    ::FlushConsoleInputBuffer(in);  // the rest of a key that sends several
  }

  int64_t monotonic_ms() override { return static_cast<int64_t>(::GetTickCount64()); }

  std::string reason(int dos) override {
    if (g_failure.dos != dos || dos == kOk) return std::string(dos_error_text(dos));
    if (g_failure.note) return g_failure.note;
    if (g_failure.e != 0) return std::strerror(g_failure.e);
    return std::string(dos_error_text(dos));
  }

  int console_columns() override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 80;
    return info.srWindow.Right - info.srWindow.Left + 1;
  }

  int console_rows() override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 25;
    return info.srWindow.Bottom - info.srWindow.Top + 1;
  }

  std::optional<std::string> env(const std::string& name) override {
    std::wstring w = widen(name);
    DWORD n = ::GetEnvironmentVariableW(w.c_str(), nullptr, 0);
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    std::wstring value(n, L'\0');
    n = ::GetEnvironmentVariableW(w.c_str(), value.data(), n);
    value.resize(n);
    return narrow(value);
  }

 private:
  // A file that this process itself reads (a list that names itself) may
  // still be stamped: a handle that may only set its attributes, which no
  // sharing mode refuses. Another program's hold still refuses the stamp.
  HANDLE stamp_handle_of_own_read(const std::string& path) {
    HANDLE f = ::CreateFileW(system_path(path).c_str(), FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION bi;
    if (f == INVALID_HANDLE_VALUE) return f;
    if (::GetFileInformationByHandle(f, &bi)) {
      FileInfo info;
      fill_info(bi, info);
      for (const auto& [handle, id] : reads_)
        if (id == info.id) return f;
    }
    ::CloseHandle(f);
    ::SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }

  // `full` with its last name as the folder writes it (letter case, long
  // name) in `written`; false when no file of that name is there.
  static bool as_written(const std::wstring& full, std::wstring& written) {
    WIN32_FIND_DATAW fd;
    HANDLE find = ::FindFirstFileExW(full.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch,
                                     nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return false;
    ::FindClose(find);
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    written = full.substr(0, full.find_last_of(L'\\') + 1) + fd.cFileName;
    return true;
  }

  // What a commit names the old file while the new one takes its place.
  // 0 when the two files hold the same bytes; a DOS code when either
  // cannot be read or they differ.
  int same_bytes(const std::wstring& a, const std::wstring& b) {
    HANDLE fa = ::CreateFileW(a.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (fa == INVALID_HANDLE_VALUE) return last_error();
    HANDLE fb = ::CreateFileW(b.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (fb == INVALID_HANDLE_VALUE) {
      int e = last_error();
      ::CloseHandle(fa);
      return e;
    }
    std::vector<char> ba(size_t{1} << 20), bb(size_t{1} << 20);
    int rc = kOk;
    for (;;) {
      DWORD got_a = 0, got_b = 0;
      if (!::ReadFile(fa, ba.data(), static_cast<DWORD>(ba.size()), &got_a, nullptr) ||
          !::ReadFile(fb, bb.data(), static_cast<DWORD>(bb.size()), &got_b, nullptr)) {
        rc = last_error();
        break;
      }
      if (got_a != got_b || std::memcmp(ba.data(), bb.data(), got_a) != 0) {
        rc = failed(kWriteFault, 0, "the copy differs from the file");
        break;
      }
      if (got_a == 0) break;
    }
    ::CloseHandle(fa);
    ::CloseHandle(fb);
    return rc;
  }

  static constexpr const wchar_t* kAsideSuffix = L".~old";

  // Puts back a file whose replace was cut off between its renames: NAME is
  // missing and NAME.~old holds it whole. True when it is back.
  static bool restore_cut_replace(const std::wstring& full) {
    // Back under its name as the folder wrote it, whatever the case asked.
    std::wstring aside;
    const size_t suffix = std::wstring_view(kAsideSuffix).size();
    if (!as_written(full + kAsideSuffix, aside) || aside.size() <= suffix) return false;
    std::wstring name = aside.substr(0, aside.size() - suffix);
    bool back = ::MoveFileExW(aside.c_str(), name.c_str(), 0);
    ::SetLastError(back ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    return back;
  }

  static bool process_alive(DWORD pid) {
    HANDLE p = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!p) return ::GetLastError() == ERROR_ACCESS_DENIED;  // there, but not ours to see
    bool alive = ::WaitForSingleObject(p, 0) == WAIT_TIMEOUT;
    ::CloseHandle(p);
    return alive;
  }

  // Removes what replaces of `full` that were killed left beside it: new
  // files NAME.~PID-N of processes that are gone, and NAME.~old once NAME
  // itself is there again.
  static void sweep_leftovers(const std::wstring& full, bool target_exists) {
    size_t sep = full.find_last_of(L'\\');
    std::wstring folder = full.substr(0, sep + 1), base = full.substr(sep + 1) + L".~";
    const std::wstring_view aside = std::wstring_view(kAsideSuffix).substr(2);
    WIN32_FIND_DATAW fd;
    HANDLE find = ::FindFirstFileExW((full + L".~*").c_str(), FindExInfoBasic, &fd,
                                     FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
      std::wstring_view name = fd.cFileName;
      if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name.size() <= base.size() ||
          ::CompareStringOrdinal(name.data(), static_cast<int>(base.size()), base.data(),
                                 static_cast<int>(base.size()), TRUE) != CSTR_EQUAL)
        continue;
      std::wstring_view rest = name.substr(base.size());
      bool gone = false;
      if (::CompareStringOrdinal(rest.data(), static_cast<int>(rest.size()), aside.data(),
                                 static_cast<int>(aside.size()), TRUE) == CSTR_EQUAL) {
        gone = target_exists;
      } else {
        size_t dash = rest.find(L'-');
        auto digits = [](std::wstring_view d) {
          return !d.empty() && d.size() <= 10 &&
                 std::all_of(d.begin(), d.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
        };
        if (dash != std::wstring_view::npos && digits(rest.substr(0, dash)) &&
            digits(rest.substr(dash + 1))) {
          uint64_t pid = std::stoull(std::wstring(rest.substr(0, dash)));
          gone = pid <= 0xFFFFFFFFu && pid != ::GetCurrentProcessId() &&
                 !process_alive(static_cast<DWORD>(pid));
        }
      }
      if (gone) ::DeleteFileW((folder + std::wstring(name)).c_str());
    } while (::FindNextFileW(find, &fd));
    ::FindClose(find);
  }

  // Renames the open file `f` over `target` in one step, with the rename
  // that also replaces a file still open elsewhere (Windows 10 and later).
  static bool rename_over(HANDLE f, const std::wstring& target) {
    struct RenameInfo {  // FILE_RENAME_INFO with its flags
      DWORD flags;
      HANDLE root;
      DWORD length;
      WCHAR name[1];
    };
    constexpr DWORD kReplaceIfExists = 1, kPosixSemantics = 2;
    constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    size_t bytes = target.size() * sizeof(WCHAR);
    std::vector<char> buf(sizeof(RenameInfo) + bytes);
    auto* info = reinterpret_cast<RenameInfo*>(buf.data());
    info->flags = kReplaceIfExists | kPosixSemantics;
    info->root = nullptr;
    info->length = static_cast<DWORD>(bytes);
    std::memcpy(info->name, target.data(), bytes);
    return ::SetFileInformationByHandle(f, kRenameInfoEx, info, static_cast<DWORD>(buf.size()));
  }

  // A standard handle made inheritable for a program to be started.
  static HANDLE inheritable(DWORD which) {
    HANDLE h = ::GetStdHandle(which);
    if (h && h != INVALID_HANDLE_VALUE) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return h;
  }

  NameParts parts_;
  unsigned temp_counter_ = 0;
  std::vector<std::pair<Handle, FileId>> reads_;  // files this process has open to read
};

}  // namespace

Host& native_host() {
  static Win32Host real;
  return real;
}

std::optional<std::string> native_command_line() {
  return narrow(::GetCommandLineW(), CP_OEMCP);
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string path;
  join_path(dir, name, path);
  return path;
}

void join_path(std::string_view dir, std::string_view name, std::string& path) {
  path.assign(dir);
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path.push_back('\\');
  path.append(name);
}

std::string folder_of_path(std::string_view path) {
  size_t sep = path.find_last_of("\\/");
  if (sep == std::string_view::npos) return ".";
  // The root of a drive keeps its separator: C:\ and \.
  if (sep == 0 || (sep == 2 && path[1] == ':')) return std::string(path.substr(0, sep + 1));
  return std::string(path.substr(0, sep));
}

std::string_view last_name(std::string_view path) {
  size_t sep = path.find_last_of("\\/:");
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

// Windows finds names without regard to letter case itself: no directory is
// ever read to index its names.
uint64_t directory_reads() { return 0; }

}  // namespace host
