// Files and folder trees for the tool adapters, on POSIX systems.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <vector>

#include "host/fs.h"

namespace host::fs {
namespace {

// Reads, writes, lists, moves and removes files and folder trees through POSIX calls, and hands
// back failures as errno values. Tree work starts from a checked root in walk() or remove_tree(),
// which opens the folder and passes the descriptor to a recursive helper that owns it from then
// on. Those helpers reach entries relative to the open folder, so they need no full path for their
// system calls. Loops around read and write retry after EINTR and carry on after a short transfer.
// New files are made with O_EXCL, so an existing name is an error and not overwritten.
int fd_of(intptr_t h) { return static_cast<int>(h); }

// Opens a folder below `dirfd` without following a link.
int open_dir_at(int dirfd, const char* name) {
  return ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Removes everything in the open folder `fd` (which it closes).
int empty_dir(int fd) {
  DIR* d = ::fdopendir(fd);
  if (!d) {
    // Saves errno before close(), which may change it.
    int e = errno;
    ::close(fd);
    return e;
  }
  int first_error = 0;
  while (true) {
    // readdir() returns null both at the end and on failure; only an errno cleared beforehand
    // tells the two apart.
    errno = 0;
    struct dirent* de = ::readdir(d);
    if (!de) {
      if (errno != 0 && first_error == 0) first_error = errno;
      break;
    }
    const char* name = de->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that vanished since it was listed counts as removed.
      if (errno != ENOENT && first_error == 0) first_error = errno;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // A tool may have left a folder without write or search permission.
      if ((st.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmodat(::dirfd(d), name, (st.st_mode & 07777) | S_IRWXU, 0);
      int sub = open_dir_at(::dirfd(d), name);
      if (sub >= 0) {
        int e = empty_dir(sub);
        if (e != 0 && first_error == 0) first_error = e;
      }
      // Tried even when the folder could not be opened or fully emptied; the earlier error then
      // stays the one reported.
      if (::unlinkat(::dirfd(d), name, AT_REMOVEDIR) != 0 && errno != ENOENT &&
          first_error == 0)
        first_error = errno;
    } else if (::unlinkat(::dirfd(d), name, 0) != 0 && errno != ENOENT && first_error == 0) {
      first_error = errno;
    }
  }
  ::closedir(d);
  return first_error;
}

// Takes over `fd`, as empty_dir does. `path` is one buffer shared by all levels: each appends to
// it and cuts it back to its own length before returning. `stop` is shared too, so a visitor's
// false ends every outer loop while the result stays 0.
int walk_dir(int fd, std::string& path,
             const std::function<bool(const Entry&)>& visit, bool& stop) {
  DIR* d = ::fdopendir(fd);
  if (!d) {
    int e = errno;
    ::close(fd);
    return e;
  }
  int result = 0;
  size_t base = path.size();
  Entry entry;
  while (!stop) {
    errno = 0;
    struct dirent* de = ::readdir(d);
    if (!de) {
      if (errno != 0) result = errno;
      break;
    }
    const char* name = de->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      result = errno;
      break;
    }
    // Drops the previous entry's name, and whatever deeper levels appended, before adding the
    // next.
    path.resize(base);
    path += '/';
    path += name;
    entry.path = path;
    // Set anew each time because assigning entry.path may move its text. With root "/t", base is
    // 2, the path is "/t/a.txt", and the part from 3 is "a.txt".
    entry.name = std::string_view(entry.path).substr(base + 1);
    entry.size = 0;
    if (S_ISDIR(st.st_mode)) {
      entry.kind = Kind::kDir;
      // Done before the visit and the descent, since opening and listing the folder needs these
      // permissions.
      if ((st.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmodat(::dirfd(d), name, (st.st_mode & 07777) | S_IRWXU, 0);
    } else if (S_ISREG(st.st_mode)) {
      entry.kind = Kind::kFile;
      entry.size = static_cast<uint64_t>(st.st_size);
      if ((st.st_mode & (S_IRUSR | S_IWUSR)) != (S_IRUSR | S_IWUSR))
        ::fchmodat(::dirfd(d), name, (st.st_mode & 0777) | S_IRUSR | S_IWUSR, 0);
    } else if (S_ISLNK(st.st_mode)) {
      entry.kind = Kind::kLink;
    } else {
      entry.kind = Kind::kOther;
    }
    if (!visit(entry)) {
      stop = true;
      break;
    }
    if (entry.kind == Kind::kDir) {
      // Opened only after the visit, so a folder the visitor removed gives ENOENT and is skipped.
      int sub = open_dir_at(::dirfd(d), name);
      if (sub < 0) {
        if (errno == ENOENT) continue;
        result = errno;
        break;
      }
      int e = walk_dir(sub, path, visit, stop);
      if (e != 0) {
        result = e;
        break;
      }
    }
  }
  path.resize(base);
  ::closedir(d);
  return result;
}

// Copies the open file `in` into the new file `to`.
int copy_into(int in, const std::string& to) {
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // Returns ahead of the unlink below, so a file that already held the name is left alone.
  if (out < 0) return errno;
  std::vector<char> buf(1 << 20);
  int e = 0;
  while (e == 0) {
    ssize_t r = ::read(in, buf.data(), buf.size());
    if (r < 0) {
      if (errno != EINTR) e = errno;
      continue;
    }
    if (r == 0) break;
    // write() may take less than asked: of 1000 bytes it may take 600, and the next round sends
    // 400 from offset 600.
    for (ssize_t done = 0; done < r && e == 0;) {
      ssize_t w = ::write(out, buf.data() + done, static_cast<size_t>(r - done));
      if (w < 0) {
        if (errno != EINTR) e = errno;
        continue;
      }
      done += w;
    }
  }
  // A delayed write error can surface at close, so it counts as a failed copy unless an earlier
  // error is already held.
  if (::close(out) != 0 && e == 0) e = errno;
  if (e != 0) ::unlink(to.c_str());
  return e;
}

}  // namespace

std::string describe(int error) { return ::strerror(error); }
// ENOTDIR means that a part before the last is no folder, so nothing can exist at the path.
bool is_missing(int error) { return error == ENOENT || error == ENOTDIR; }
bool is_exists(int error) { return error == EEXIST || error == ENOTEMPTY; }

InputFile::~InputFile() {
  if (handle_ >= 0) ::close(fd_of(handle_));
}

int InputFile::open(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
  // from becoming the controlling one. Links are followed here.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return e;
  }
  handle_ = fd;
  plain_ = S_ISREG(st.st_mode);
  size_ = plain_ ? static_cast<uint64_t>(st.st_size) : 0;
  return 0;
}

// pread() takes its own offset and leaves the file position alone, so calls may come in any order.
// On an error `got` still holds the bytes read before it.
int InputFile::read_at(uint64_t offset, char* buf, size_t n, size_t& got) {
  got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd_of(handle_), buf + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return 0;
}

OutputFile::~OutputFile() { close(); }

int OutputFile::create(const std::string& path) {
  // Lets go of a file still open from an earlier create(), so the object holds one descriptor at a
  // time.
  close();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno;
  handle_ = fd;
  return 0;
}

int OutputFile::write(const char* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd_of(handle_), data + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(w);
  }
  return 0;
}

int OutputFile::close() {
  if (handle_ < 0) return 0;
  int fd = fd_of(handle_);
  // Cleared before the close, so that a second close() or the destructor cannot close a descriptor
  // number the system has since given to another file.
  handle_ = -1;
  return ::close(fd) == 0 ? 0 : errno;
}

int kind_of(const std::string& path, Kind& kind) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    // A missing path is an answer, not an error; on other failures `kind` is left as it was.
    if (errno == ENOENT || errno == ENOTDIR) {
      kind = Kind::kMissing;
      return 0;
    }
    return errno;
  }
  kind = S_ISREG(st.st_mode)   ? Kind::kFile
         : S_ISDIR(st.st_mode) ? Kind::kDir
         : S_ISLNK(st.st_mode) ? Kind::kLink
                               : Kind::kOther;
  return 0;
}

int some_names(const std::string& dir, size_t limit, std::vector<std::string>& names,
               bool& more) {
  names.clear();
  more = false;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return errno;
  int result = 0;
  while (true) {
    errno = 0;
    struct dirent* de = ::readdir(d);
    if (!de) {
      result = errno;
      break;
    }
    if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0) continue;
    // Tested before adding: with limit 2, a third name sets `more`, while a folder of exactly two
    // leaves it false.
    if (names.size() == limit) {
      more = true;
      break;
    }
    names.emplace_back(de->d_name);
  }
  ::closedir(d);
  return result;
}

int make_temp_dir(const std::string& prefix, std::string& path) {
  const char* tmp = ::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. Prefix "job-" then gives "/tmp/job-XXXXXX", whose X's
  // mkdtemp() overwrites in place as it makes the folder with mode 0700.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  if (!::mkdtemp(pattern.data())) return errno;
  path = pattern;
  return 0;
}

int walk(const std::string& root, const std::function<bool(const Entry&)>& visit) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  std::string path = root;
  bool stop = false;
  return walk_dir(fd, path, visit, stop);
}

int move_file(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int e = errno;
  // Both codes can mean that the no-replace flag or the call itself is not supported.
  if (e == EINVAL || e == ENOSYS) {
    // A file system without the no-replace rename: a new link fails on a
    // taken name just as well.
    if (::link(from.c_str(), to.c_str()) == 0) return ::unlink(from.c_str()) == 0 ? 0 : errno;
    e = errno;
  }
  // Only a move between file systems goes on to the copy. The source is unlinked last, after the
  // copy was written and closed without error.
  if (e != EXDEV) return e;
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return errno;
  e = copy_into(in, to);
  ::close(in);
  if (e != 0) return e;
  return ::unlink(from.c_str()) == 0 ? 0 : errno;
}

int remove_file(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

int remove_tree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (!S_ISDIR(st.st_mode)) return remove_file(path);
  if ((st.st_mode & S_IRWXU) != S_IRWXU) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  // empty_dir closes `fd`. The rmdir decides the outcome: if it works, earlier errors no longer
  // matter; if not, the first error inside the tree explains more than "not empty".
  int e = empty_dir(fd);
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return e != 0 ? e : errno;
  return 0;
}

int make_dir(const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno; }

int write_file(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return e;
    }
    done += static_cast<size_t>(w);
  }
  return ::close(fd) == 0 ? 0 : errno;
}

int free_bytes(const std::string& path, uint64_t& bytes) {
  struct statvfs st;
  if (::statvfs(path.c_str(), &st) != 0) return errno;
  // f_bavail counts blocks open to unprivileged users, in units of f_frsize. Widening first keeps
  // the product in 64 bits: 1000 blocks of 4096 give 4096000.
  bytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  return 0;
}

std::string join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace host::fs
