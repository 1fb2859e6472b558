// Files and folder trees for the tool adapters, on Windows. Paths are
// UTF-8; either slash separates their parts. Error numbers are Win32 codes
// (GetLastError).

#include "host/win32-text.h"  // and windows.h

#include <vector>

#include "host/fs.h"

namespace host::fs {
namespace {

using win32::narrow;
using win32::system_path;
using win32::widen;

// Does the file and tree work through the wide-character Win32 calls, turning UTF-8 paths to wide
// ones on the way in and names back on the way out. Listings run through each_name, which hands
// find data to a callback; empty_dir and walk_dir recurse through it by full path. Failures are
// read from GetLastError right after the call that failed, before another call can change it.
// Reparse points are treated as links and not entered, which keeps tree work inside its root.
int last_error() {
  DWORD e = ::GetLastError();
  // Zero means success to the callers, so a failure that left no code becomes ERROR_GEN_FAILURE.
  return e == 0 ? static_cast<int>(ERROR_GEN_FAILURE) : static_cast<int>(e);
}

HANDLE handle_of(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

bool is_dot(const wchar_t* name) {
  // Each test runs only if the one before found a character, so nothing past the terminator is
  // read. ".a" and "..." are ordinary names.
  return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

std::wstring wjoin(const std::wstring& dir, const wchar_t* name) {
  std::wstring p = dir;
  if (!p.empty() && p.back() != L'\\' && p.back() != L'/') p.push_back(L'\\');
  return p + name;
}

Kind kind_from(DWORD attributes) {
  // Tested first, because a link to a folder carries the directory attribute as well and would
  // otherwise be walked into.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Kind::kLink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Kind::kDir;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return Kind::kOther;
  return Kind::kFile;
}

// A file a tool left read-only can be moved and removed again.
void make_writable(const std::wstring& path, DWORD attributes) {
  // Clears just the read-only bit and keeps the others. Failure is not reported here; the move or
  // delete that follows shows it.
  if (attributes & FILE_ATTRIBUTE_READONLY)
    ::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
}

// Calls `each` for the names of the folder `dir` but `.` and `..`; 0, or
// the error of the listing.
template <typename Each>
int each_name(const std::wstring& dir, Each each) {
  WIN32_FIND_DATAW fd;
  HANDLE h = ::FindFirstFileExW(wjoin(dir, L"*").c_str(), FindExInfoBasic, &fd,
                                FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = ::GetLastError();
    // No match at all is an empty listing; a drive's root, for one, has no `.` entry to find.
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_NO_MORE_FILES ? 0 : static_cast<int>(e);
  }
  int result = 0;
  while (true) {
    // FindFirstFileExW has already filled `fd` with the first entry, so it is handled before the
    // next is asked for.
    if (!is_dot(fd.cFileName) && !each(fd)) break;
    if (!::FindNextFileW(h, &fd)) {
      if (::GetLastError() != ERROR_NO_MORE_FILES) result = last_error();
      break;
    }
  }
  ::FindClose(h);
  return result;
}

// Removes what the folder holds, not the folder itself. The callback returns true even after a
// failure, so the rest is still tried and the first error kept.
int empty_dir(const std::wstring& dir) {
  int first_error = 0;
  int e = each_name(dir, [&](const WIN32_FIND_DATAW& fd) {
    std::wstring p = wjoin(dir, fd.cFileName);
    // Needed before the delete, which Windows refuses for a read-only file.
    make_writable(p, fd.dwFileAttributes);
    bool folder = fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    // A link to a folder goes as a folder, never what it leads to.
    if (folder && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      int sub = empty_dir(p);
      if (sub != 0 && first_error == 0) first_error = sub;
    }
    BOOL ok = folder ? ::RemoveDirectoryW(p.c_str()) : ::DeleteFileW(p.c_str());
    if (!ok && !is_missing(static_cast<int>(::GetLastError())) && first_error == 0)
      first_error = last_error();
    return true;
  });
  // An error from an entry goes before one from the listing itself.
  return first_error != 0 ? first_error : e;
}

// Carries the same place twice: `wdir` for the system calls and `path`, in UTF-8, for the visitor.
// `path` is shared by all levels and cut back to `base` for each entry and at the end.
int walk_dir(const std::wstring& wdir, std::string& path,
             const std::function<bool(const Entry&)>& visit, bool& stop) {
  size_t base = path.size();
  Entry entry;
  // Holds an error from a deeper level, since ending the listing from the callback makes each_name
  // return 0.
  int inner = 0;
  int result = each_name(wdir, [&](const WIN32_FIND_DATAW& fd) {
    std::wstring wpath = wjoin(wdir, fd.cFileName);
    path.resize(base);
    path += '\\';
    path += narrow(fd.cFileName);
    entry.path = path;
    // A view into entry.path, so it is set again after each assignment. With root "C:\t", base is
    // 4, the path is "C:\t\a.txt", and the part from 5 is "a.txt".
    entry.name = std::string_view(entry.path).substr(base + 1);
    entry.kind = kind_from(fd.dwFileAttributes);
    // The size comes in two 32-bit halves, and the high one is widened before the shift: high 1
    // and low 5 give 4294967301.
    entry.size = entry.kind == Kind::kFile
                     ? static_cast<uint64_t>(fd.nFileSizeHigh) << 32 | fd.nFileSizeLow
                     : 0;
    if (entry.kind == Kind::kFile || entry.kind == Kind::kDir)
      make_writable(wpath, fd.dwFileAttributes);
    if (!visit(entry)) {
      stop = true;
      return false;
    }
    if (entry.kind == Kind::kDir) {
      int e = walk_dir(wpath, path, visit, stop);
      if (e != 0 && !is_missing(e)) {
        inner = e;
        return false;
      }
    }
    // A stop set in a deeper folder ends the listing at this level too.
    return !stop;
  });
  path.resize(base);
  if (inner != 0) return inner;
  // A folder that vanished while it was walked is skipped.
  return is_missing(result) ? 0 : result;
}

}  // namespace

std::string describe(int error) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the argument
  // that normally is the buffer, hence the cast and the LocalFree below. IGNORE_INSERTS leaves
  // placeholders as they are, as no values are given for them.
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, static_cast<DWORD>(error), 0,
                             reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string said;
  if (n > 0 && text) said = narrow(std::wstring_view(text, n));
  if (text) ::LocalFree(text);
  // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
  // is denied", ready to stand inside a longer sentence.
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ' ||
                           said.back() == '.'))
    said.pop_back();
  if (said.empty()) said = "Windows error " + std::to_string(error);
  return said;
}

bool is_missing(int error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_BAD_NETPATH || error == ERROR_INVALID_DRIVE;
}

bool is_exists(int error) {
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
         error == ERROR_DIR_NOT_EMPTY;
}

InputFile::~InputFile() {
  // -1 is the value of INVALID_HANDLE_VALUE, so the header's default marks "not open" here as
  // well.
  if (handle_ != -1) ::CloseHandle(handle_of(handle_));
}

// Sharing read, write and delete lets other processes go on using, renaming or removing the file
// while it is open here.
int InputFile::open(const std::string& path) {
  // Folders open too (backup semantics), so that they can be told apart.
  HANDLE h = ::CreateFileW(system_path(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) {
    int e = last_error();
    ::CloseHandle(h);
    return e;
  }
  handle_ = reinterpret_cast<intptr_t>(h);
  // Pipes and consoles fail the disk test and folders the attribute test; both are left with size
  // 0.
  plain_ = ::GetFileType(h) == FILE_TYPE_DISK &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  size_ = plain_ ? static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow : 0;
  return 0;
}

int InputFile::read_at(uint64_t offset, char* buf, size_t n, size_t& got) {
  got = 0;
  while (got < n) {
    uint64_t at = offset + got;
    OVERLAPPED ov{};
    // The OVERLAPPED structure gives the read its own offset, split into halves: 4294967298
    // becomes Offset 2 and OffsetHigh 1.
    ov.Offset = static_cast<DWORD>(at);
    ov.OffsetHigh = static_cast<DWORD>(at >> 32);
    size_t want = n - got;
    // ReadFile counts in 32 bits, so a larger request is cut into pieces of at most 1 GiB; 3 GiB
    // takes at least three rounds.
    DWORD chunk = want > (1u << 30) ? (1u << 30) : static_cast<DWORD>(want);
    DWORD r = 0;
    if (!::ReadFile(handle_of(handle_), buf + got, chunk, &r, &ov)) {
      // A read that starts at or past the end may fail with this code; it is taken as the normal
      // end, with `got` telling how much came.
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return last_error();
    }
    if (r == 0) break;
    got += r;
  }
  return 0;
}

OutputFile::~OutputFile() { close(); }

int OutputFile::create(const std::string& path) {
  close();
  // CREATE_NEW fails on a taken name, and share mode 0 keeps others from opening the file until it
  // is closed.
  HANDLE h = ::CreateFileW(system_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  handle_ = reinterpret_cast<intptr_t>(h);
  return 0;
}

// Goes on from the handle's own file position, so successive calls append. Pieces are capped at 1
// GiB because WriteFile counts in 32 bits.
int OutputFile::write(const char* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    size_t want = n - done;
    DWORD w = 0;
    if (!::WriteFile(handle_of(handle_), data + done,
                     want > (1u << 30) ? (1u << 30) : static_cast<DWORD>(want), &w, nullptr))
      return last_error();
    done += w;
  }
  return 0;
}

int OutputFile::close() {
  if (handle_ == -1) return 0;
  HANDLE h = handle_of(handle_);
  // Cleared first, so a later close() or the destructor does not close the same handle value
  // again.
  handle_ = -1;
  return ::CloseHandle(h) ? 0 : last_error();
}

int kind_of(const std::string& path, Kind& kind) {
  // Gives the attributes of a link itself, not of its target, so links are reported as kLink.
  DWORD a = ::GetFileAttributesW(system_path(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    int e = last_error();
    if (!is_missing(e)) return e;
    kind = Kind::kMissing;
    return 0;
  }
  kind = kind_from(a);
  return 0;
}

int some_names(const std::string& dir, size_t limit, std::vector<std::string>& names,
               bool& more) {
  names.clear();
  more = false;
  std::wstring wdir = system_path(dir, true);
  DWORD a = ::GetFileAttributesW(wdir.c_str());
  // Checked ahead of the listing because each_name takes "file not found" for an empty folder.
  if (a == INVALID_FILE_ATTRIBUTES) return last_error();
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
  return each_name(wdir, [&](const WIN32_FIND_DATAW& fd) {
    // Reached only when a name beyond the limit exists, so a folder with exactly `limit` names
    // leaves `more` false.
    if (names.size() == limit) {
      more = true;
      return false;
    }
    names.push_back(narrow(fd.cFileName));
    return true;
  });
}

int make_temp_dir(const std::string& prefix, std::string& path) {
  wchar_t tmp[MAX_PATH + 2];
  DWORD n = ::GetTempPathW(MAX_PATH + 2, tmp);
  // 0 is a failure; a count too large for the buffer is the size it would have needed, with
  // nothing usable in `tmp`.
  if (n == 0 || n > MAX_PATH + 1) return last_error();
  std::wstring base = widen(prefix) + std::to_wstring(::GetCurrentProcessId()) + L".";
  ULONGLONG seed = ::GetTickCount64();
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    // Process id and tick count make a clash unlikely. Prefix "job-", process 1234 and tick
    // 5000007 give "job-1234.7", and the next attempt "job-1234.8".
    std::wstring p = std::wstring(tmp, n) + base + std::to_wstring((seed + attempt) % 1000000);
    if (::CreateDirectoryW(p.c_str(), nullptr)) {
      path = narrow(p);
      return 0;
    }
    // Only a taken name is worth another number; other errors would come back each time.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return last_error();
  }
  return ERROR_ALREADY_EXISTS;
}

int walk(const std::string& root, const std::function<bool(const Entry&)>& visit) {
  std::wstring wroot = system_path(root, true);
  DWORD a = ::GetFileAttributesW(wroot.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return last_error();
  // A root that is a link is refused, in line with links not being followed below it.
  if (!(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT))
    return ERROR_DIRECTORY;
  // Trailing slashes go because walk_dir adds its own: "C:\t\" becomes "C:\t", and entries read
  // "C:\t\a.txt".
  std::string path = root;
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  bool stop = false;
  return walk_dir(wroot, path, visit, stop);
}

int move_file(const std::string& from, const std::string& to) {
  std::wstring wfrom = system_path(from), wto = system_path(to);
  // Without MOVEFILE_REPLACE_EXISTING a taken name fails.
  if (::MoveFileExW(wfrom.c_str(), wto.c_str(), 0)) return 0;
  int e = last_error();
  // The move was not allowed to copy, so crossing volumes fails with this code and is handled by
  // hand below.
  if (e != ERROR_NOT_SAME_DEVICE) return e;
  if (!::CopyFileW(wfrom.c_str(), wto.c_str(), TRUE)) {
    e = last_error();
    // A partial copy is cleared away, but when the name was already taken the file there is not
    // ours to delete.
    if (!is_exists(e)) ::DeleteFileW(wto.c_str());
    return e;
  }
  return remove_file(from);
}

int remove_file(const std::string& path) {
  std::wstring w = system_path(path);
  if (::DeleteFileW(w.c_str())) return 0;
  int e = last_error();
  if (is_missing(e)) return 0;
  // The first error is already saved in `e`, as this call may change the last error. Only a
  // read-only file that was refused gets a second try.
  DWORD a = ::GetFileAttributesW(w.c_str());
  if (e == ERROR_ACCESS_DENIED && a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY)) {
    make_writable(w, a);
    if (::DeleteFileW(w.c_str())) return 0;
    e = last_error();
  }
  return e;
}

int remove_tree(const std::string& path) {
  std::wstring w = system_path(path, true);
  DWORD a = ::GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    int e = last_error();
    return is_missing(e) ? 0 : e;
  }
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return remove_file(path);
  make_writable(w, a);
  // A link to a folder is not emptied: the RemoveDirectoryW below takes away the link and leaves
  // its target alone.
  int e = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? 0 : empty_dir(w);
  if (!::RemoveDirectoryW(w.c_str())) {
    int r = last_error();
    // A folder already gone counts as removed. Otherwise the first error from inside goes before
    // that of the folder, which often just says it is not empty.
    if (!is_missing(r)) return e != 0 ? e : r;
  }
  return 0;
}

int make_dir(const std::string& path) {
  return ::CreateDirectoryW(system_path(path).c_str(), nullptr) ? 0 : last_error();
}

int write_file(const std::string& path, std::string_view bytes) {
  HANDLE h = ::CreateFileW(system_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  size_t done = 0;
  while (done < bytes.size()) {
    size_t want = bytes.size() - done;
    DWORD w = 0;
    if (!::WriteFile(h, bytes.data() + done, want > (1u << 30) ? (1u << 30) : static_cast<DWORD>(want),
                     &w, nullptr)) {
      int e = last_error();
      ::CloseHandle(h);
      return e;
    }
    done += w;
  }
  // The close is part of the result, so an error it reports is not lost.
  return ::CloseHandle(h) ? 0 : last_error();
}

int free_bytes(const std::string& path, uint64_t& bytes) {
  ULARGE_INTEGER avail;
  // The first output is the space open to the calling user, which a disk quota can make smaller
  // than the total free.
  if (!::GetDiskFreeSpaceExW(system_path(path).c_str(), &avail, nullptr, nullptr)) return last_error();
  bytes = avail.QuadPart;
  return 0;
}

std::string join(const std::string& dir, const std::string& name) {
  // Either slash counts as a separator already there: "C:/t/" and "a" give "C:/t/a", while "C:/t"
  // and "a" give "C:/t\a".
  if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) return dir + name;
  return dir + "\\" + name;
}

}  // namespace host::fs
