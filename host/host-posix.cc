// The host layer on POSIX systems.
//
// DOS names are matched against the host's case-sensitive names through one
// cached index per directory: a directory is read once, and read again only
// when a name is missing from its index and the directory has changed since.
// Sharing follows DOS with advisory locks: a reader that denies writers takes
// a shared lock, a writer an exclusive one, both without waiting.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "host/dosname.h"
#include "host/host.h"

extern char** environ;

namespace host {
namespace {

uint64_t g_directory_reads = 0;

int dos_from_errno(int e) {
  switch (e) {
    case 0: return kOk;
    case ENOENT: return kFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return kPathNotFound;
    case EMFILE: case ENFILE: return kNoHandle;
    case EACCES: case EPERM: case EISDIR: case EROFS: return kAccessDenied;
    case EBADF: return kInvalidHandle;
    case EWOULDBLOCK: case ETXTBSY: case EBUSY: return kSharingViolation;
    case ENOSPC: case EDQUOT: case EFBIG: return kDiskFull;
    case EEXIST: return kFileExists;
    default: return kGeneralFailure;
  }
}

std::string parent_of(const std::string& path) {
  size_t pos = path.rfind('/');
  if (pos == std::string::npos) return ".";
  if (pos == 0) return "/";
  return path.substr(0, pos);
}

std::string base_of(const std::string& path) {
  size_t pos = path.rfind('/');
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A missing file is 2 where its directory exists and 3 where it does not.
int missing(const std::string& path) {
  return is_directory(parent_of(path)) ? kFileNotFound : kPathNotFound;
}

int open_failure(const std::string& path, int e) {
  return e == ENOENT ? missing(path) : dos_from_errno(e);
}

void fold(std::string_view in, std::string& out) {
  out.assign(in);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
}

FileTime from_timespec(const struct timespec& ts) {
  return FileTime{static_cast<int64_t>(ts.tv_sec), static_cast<int32_t>(ts.tv_nsec)};
}

void fill_info(const struct stat& st, FileInfo& info) {
  info.is_dir = S_ISDIR(st.st_mode);
  info.read_only = (st.st_mode & S_IWUSR) == 0;
  info.dev = static_cast<uint64_t>(st.st_dev);
  info.ino = static_cast<uint64_t>(st.st_ino);
  info.size = static_cast<uint64_t>(st.st_size);
  info.mtime = from_timespec(st.st_mtim);
}

// The names of one directory, keyed by their folded form.
struct DirIndex {
  struct timespec mtime {};
  ino_t ino = 0;
  // folded name -> the one name on disk; several names folding alike are
  // kept, sorted, in `clashes` and marked here by an empty value.
  std::unordered_map<std::string, std::string> folded;
  std::unordered_map<std::string, std::vector<std::string>> clashes;

  void add(const std::string& name, std::string& key) {
    fold(name, key);
    auto [it, fresh] = folded.try_emplace(key, name);
    if (fresh || it->second == name) return;
    std::vector<std::string>& all = clashes[key];
    if (!it->second.empty()) {
      all.push_back(it->second);
      it->second.clear();
    }
    if (std::find(all.begin(), all.end(), name) == all.end()) {
      all.push_back(name);
      std::sort(all.begin(), all.end());
    }
  }

  void drop(const std::string& name, std::string& key) {
    fold(name, key);
    auto it = folded.find(key);
    if (it == folded.end()) return;
    if (!it->second.empty()) {
      if (it->second == name) folded.erase(it);
      return;
    }
    std::vector<std::string>& all = clashes[key];
    all.erase(std::remove(all.begin(), all.end(), name), all.end());
    if (all.size() <= 1) {
      if (all.empty()) folded.erase(it); else it->second = all.front();
      clashes.erase(key);
    }
  }

  // The name on disk for `name`: an exact match first, then one that
  // differs only in letter case; nullptr when there is none.
  const std::string* find(std::string_view name, const std::string& key) const {
    auto it = folded.find(key);
    if (it == folded.end()) return nullptr;
    if (!it->second.empty()) return &it->second;
    const std::vector<std::string>& all = clashes.at(key);
    for (const std::string& n : all)
      if (n == name) return &n;
    return &all.front();
  }
};

class PosixHost final : public Host {
 public:
  PosixHost() {
    // A console that went away must not end a program half-way through a
    // file; its writes just fail.
    std::signal(SIGPIPE, SIG_IGN);
  }

  int map_name(std::string_view dos, std::string& path) override {
    size_t nul = dos.find('\0');
    if (nul != std::string_view::npos) dos = dos.substr(0, nul);
    if (dos.empty()) return kFileNotFound;
    for (char c : dos)
      if (forbidden_name_char(static_cast<unsigned char>(c))) return kPathNotFound;
    int rc = split_dos_name(dos, *this, parts_);
    if (rc != kOk) return rc;
    path = parts_.base;
    for (std::string_view part : parts_.parts) {
      if (part.size() > NAME_MAX) return kPathNotFound;
      std::string_view name = part;
      if (part != "..") {
        const std::string* found = lookup(path.empty() ? dot_ : path, part);
        if (found) name = *found;
      }
      if (!path.empty() && path.back() != '/') path += '/';
      path += name;
    }
    if (path.empty()) path = ".";
    if (path.size() >= PATH_MAX) return kPathNotFound;
    return kOk;
  }

  int open(const std::string& path, OpenMode mode, Handle& h) override {
    h = -1;
    if (parked_fd_ >= 0) {
      if (mode == OpenMode::kStamp && path == parked_path_) return reopen_parked(h);
      drop_parked();
    }
    int flags = O_CLOEXEC;
    switch (mode) {
      case OpenMode::kReadDenyWrite: flags |= O_RDONLY; break;
      case OpenMode::kReadDenyNone: flags |= O_RDONLY | O_NONBLOCK | O_NOCTTY; break;
      case OpenMode::kWrite:
      case OpenMode::kStamp: flags |= O_WRONLY | O_NOCTTY; break;
      case OpenMode::kCreate: flags |= O_WRONLY | O_CREAT; break;
      case OpenMode::kAppend: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    }
    bool existed = true;
    if (flags & O_CREAT) {
      struct stat st;
      existed = ::lstat(path.c_str(), &st) == 0;
    }
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return open_failure(path, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) return fail_close(fd, errno);
    bool writing = (flags & (O_WRONLY | O_RDWR)) != 0;
    if (S_ISDIR(st.st_mode)) return fail_close(fd, EISDIR);
    if (writing && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)
      return fail_close(fd, EACCES);
    int lock = writing ? LOCK_EX : LOCK_SH;
    if (::flock(fd, lock | LOCK_NB) != 0 && errno == EWOULDBLOCK)
      return fail_close(fd, EWOULDBLOCK);
    // (A file system without locks, a device or some network mounts, just
    // has no sharing rules.)
    bool truncated = mode == OpenMode::kCreate && S_ISREG(st.st_mode) && st.st_size != 0;
    if (truncated && ::ftruncate(fd, 0) != 0) return fail_close(fd, errno);
    if (!existed) note_added(path);
    h = fd;
    // A stat of the new handle before anything else is done with it sees
    // what the open just saw; it needs no call of its own.
    fresh_fd_ = truncated ? -1 : fd;
    fresh_st_ = st;
    if (mode == OpenMode::kReadDenyNone) {
      glance_fd_ = fd;
      glance_path_ = path;
      glance_st_ = st;
    }
    return kOk;
  }

  int read(Handle h, char* buf, size_t n, size_t& got) override {
    used(h);
    got = 0;
    for (;;) {
      ssize_t r = ::read(h, buf, n);
      if (r >= 0) { got = static_cast<size_t>(r); return kOk; }
      if (errno == EINTR) continue;
      return errno == EIO ? kReadFault : dos_from_errno(errno);
    }
  }

  int write(Handle h, const char* buf, size_t n, size_t& put) override {
    used(h);
    put = 0;
    while (put < n) {
      ssize_t w = ::write(h, buf + put, n - put);
      if (w > 0) { put += static_cast<size_t>(w); continue; }
      if (w < 0 && errno == EINTR) continue;
      if (w == 0) return kDiskFull;
      return errno == EIO ? kWriteFault : dos_from_errno(errno);
    }
    return kOk;
  }

  int close(Handle h) override {
    used(h);
    if (h >= 0 && h == glance_fd_) {
      // Kept open a moment longer: setting the stamp of the same file next
      // (as reading a stamp and then setting it does) takes this handle
      // instead of opening the file again. Any other open lets it go.
      glance_fd_ = -1;
      drop_parked();
      parked_fd_ = h;
      parked_path_.swap(glance_path_);
      parked_st_ = glance_st_;
      return kOk;
    }
    if (::close(h) != 0 && errno != EINTR)
      return errno == EIO ? kWriteFault : dos_from_errno(errno);
    return kOk;
  }

  int stat(Handle h, FileInfo& info) override {
    if (h >= 0 && h == fresh_fd_) {
      fresh_fd_ = -1;
      fill_info(fresh_st_, info);
      return kOk;
    }
    struct stat st;
    if (::fstat(h, &st) != 0) return dos_from_errno(errno);
    fill_info(st, info);
    return kOk;
  }

  int stat(const std::string& path, FileInfo& info) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return open_failure(path, errno);
    fill_info(st, info);
    return kOk;
  }

  int set_time(Handle h, FileTime t) override {
    used(h);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(t.sec);
    times[1].tv_nsec = t.nsec;
    if (::futimens(h, times) != 0) return dos_from_errno(errno);
    return kOk;
  }

  int remove(const std::string& path) override {
    drop_parked();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return open_failure(path, errno);
    if (S_ISDIR(st.st_mode)) return kAccessDenied;
    if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return kAccessDenied;
    if (::unlink(path.c_str()) != 0) return open_failure(path, errno);
    note_removed(path);
    return kOk;
  }

  int list_dir(const std::string& path, std::vector<DirEntry>& out) override {
    out.clear();
    DIR* d = ::opendir(path.c_str());
    if (!d) return open_failure(path, errno);
    while (struct dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      DirEntry entry;
      entry.name = e->d_name;
      bool dir = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK)
        dir = is_directory(path + "/" + entry.name);
      entry.is_dir = dir;
      out.push_back(std::move(entry));
    }
    ::closedir(d);
    std::sort(out.begin(), out.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return kOk;
  }

  int begin_replace(const std::string& target, PendingReplace& p) override {
    drop_parked();
    p = PendingReplace{};
    p.target = target;
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      if (char* real = ::realpath(target.c_str(), nullptr)) {
        p.target = real;
        std::free(real);
      }
    }
    // Only a plain file can be replaced whole; a device or a pipe in its
    // place would itself be swapped for a file.
    if (::stat(p.target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return kAccessDenied;
    std::string dir = parent_of(p.target);
    int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 && errno != ENOENT && errno != ENOTDIR && errno != EACCES) {
      p.temp = temp_name(p.target);
      fd = ::open(p.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) p.temp.clear();
    }
    if (fd < 0) return errno == ENOENT ? kPathNotFound : dos_from_errno(errno);
    used(fd);  // a number closed behind our back and given out again
    p.handle = fd;
    return kOk;
  }

  int commit_replace(PendingReplace& p) override {
    int fd = p.handle;
    struct stat st;
    if (::stat(p.target.c_str(), &st) == 0) {
      ::fchmod(fd, st.st_mode & 07777);
      if (::geteuid() == 0) {
        // Keep the operator's ownership when run as root.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) { /* keep root's */ }
      }
    } else {
      mode_t mask = ::umask(0);
      ::umask(mask);
      ::fchmod(fd, 0666 & ~mask);
    }
    if (p.temp.empty()) {
      std::string name = temp_name(p.target);
      std::string proc = "/proc/self/fd/" + std::to_string(fd);
      if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0 &&
          ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) != 0) {
        int e = errno;
        abort_replace(p);
        return dos_from_errno(e);
      }
      p.temp = name;
    }
    p.handle = -1;
    if (::close(fd) != 0 && errno != EINTR) {
      int e = errno;
      ::unlink(p.temp.c_str());
      p.temp.clear();
      return e == EIO ? kWriteFault : dos_from_errno(e);
    }
    if (::rename(p.temp.c_str(), p.target.c_str()) != 0) {
      int e = errno;
      ::unlink(p.temp.c_str());
      p.temp.clear();
      return dos_from_errno(e);
    }
    p.temp.clear();
    note_added(p.target);
    return kOk;
  }

  void abort_replace(PendingReplace& p) override {
    if (p.handle >= 0) ::close(p.handle);
    if (!p.temp.empty()) ::unlink(p.temp.c_str());
    p.handle = -1;
    p.temp.clear();
  }

  int find_program(const std::string& name, std::string& path) override {
    auto runnable = [](const std::string& p) {
      struct stat st;
      return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
             ::access(p.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string::npos) {
      if (!runnable(name)) return kFileNotFound;
      path = name;
      return kOk;
    }
    const char* env_path = std::getenv("PATH");
    std::string_view dirs = env_path ? env_path : "/usr/bin:/bin";
    while (true) {
      size_t colon = dirs.find(':');
      std::string dir(dirs.substr(0, colon));
      std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
      if (runnable(candidate)) {
        path = candidate;
        return kOk;
      }
      if (colon == std::string_view::npos) break;
      dirs.remove_prefix(colon + 1);
    }
    return kFileNotFound;
  }

  int run_program(const std::string& path, const std::vector<std::string>& args,
                  int& exit_code) override {
    drop_parked();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    pid_t pid;
    int rc = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) return dos_from_errno(rc);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return kGeneralFailure;
    }
    if (WIFEXITED(status)) {
      exit_code = WEXITSTATUS(status);
      // posix_spawn reports an exec that failed in the child as 127.
      return kOk;
    }
    exit_code = 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return kGeneralFailure;
  }

  bool is_terminal(Stream s) override { return ::isatty(static_cast<int>(s)) == 1; }

  void out(std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }

  void flush_out() override { std::fflush(stdout); }

  void wait_for_key() override {
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    struct termios saved;
    bool have_tty = ::tcgetattr(0, &saved) == 0;
    if (have_tty) {
      struct termios raw = saved;
      raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      ::tcsetattr(0, TCSANOW, &raw);
      ::tcflush(0, TCIFLUSH);
    }
    char c;
    while (::read(0, &c, 1) < 0 && errno == EINTR) {
    }
    if (have_tty) {
      ::tcflush(0, TCIFLUSH);  // the rest of a key that sends several bytes
      ::tcsetattr(0, TCSANOW, &saved);
    }
  }

  int64_t monotonic_ms() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  std::optional<std::string> env(const std::string& name) override {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  }

 private:
  // Anything done with a handle makes what its open saw out of date.
  // The file just looked at becomes the file to stamp: the handle of the
  // glance, its lock made exclusive, refused as an open for writing would
  // be. (Setting a stamp needs no write access to the handle itself.)
  int reopen_parked(Handle& h) {
    int fd = parked_fd_;
    struct stat st = parked_st_;
    parked_fd_ = -1;
    if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return fail_close(fd, EACCES);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
      return fail_close(fd, EWOULDBLOCK);
    h = fd;
    fresh_fd_ = fd;
    fresh_st_ = st;
    return kOk;
  }

  void drop_parked() {
    if (parked_fd_ >= 0) ::close(parked_fd_);
    parked_fd_ = -1;
  }

  void used(Handle h) {
    if (h == fresh_fd_) fresh_fd_ = -1;
  }

  int fail_close(int fd, int e) {
    ::close(fd);
    return dos_from_errno(e);
  }

  std::string temp_name(const std::string& target) {
    std::string dir = parent_of(target);
    return dir + "/." + base_of(target) + ".~" + std::to_string(::getpid()) + "-" +
           std::to_string(++temp_counter_);
  }

  // The index of `dir`, read now when it is not cached; nullptr when the
  // directory cannot be read.
  DirIndex* index_for(const std::string& dir) {
    auto it = indexes_.find(dir);
    if (it != indexes_.end()) return &it->second;
    DirIndex ix;
    if (!read_index(dir, ix)) return nullptr;
    return &indexes_.emplace(dir, std::move(ix)).first->second;
  }

  bool read_index(const std::string& dir, DirIndex& ix) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    ++g_directory_reads;
    ix.folded.clear();
    ix.clashes.clear();
    ix.mtime = st.st_mtim;
    ix.ino = st.st_ino;
    std::string name;
    while (struct dirent* e = ::readdir(d)) {
      name = e->d_name;
      if (name == "." || name == "..") continue;
      ix.add(name, key_);
    }
    ::closedir(d);
    return true;
  }

  const std::string* lookup(const std::string& dir, std::string_view name) {
    DirIndex* ix = index_for(dir);
    if (!ix) return nullptr;
    fold(name, key_);
    if (const std::string* found = ix->find(name, key_)) return found;
    // Not there: read the directory again only if it changed since.
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return nullptr;
    if (st.st_ino == ix->ino && st.st_mtim.tv_sec == ix->mtime.tv_sec &&
        st.st_mtim.tv_nsec == ix->mtime.tv_nsec)
      return nullptr;
    if (!read_index(dir, *ix)) {
      indexes_.erase(dir);
      return nullptr;
    }
    fold(name, key_);
    return ix->find(name, key_);
  }

  // Keeps a cached index in step with the changes this process makes.
  void note_added(const std::string& path) { note(path, true); }
  void note_removed(const std::string& path) { note(path, false); }
  void note(const std::string& path, bool added) {
    size_t pos = path.rfind('/');
    std::string dir = pos == std::string::npos ? dot_ : (pos == 0 ? "/" : path.substr(0, pos));
    auto it = indexes_.find(dir);
    if (it == indexes_.end()) return;
    std::string name = pos == std::string::npos ? path : path.substr(pos + 1);
    if (added) it->second.add(name, key_); else it->second.drop(name, key_);
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) it->second.mtime = st.st_mtim;
  }

  Handle fresh_fd_ = -1;
  // The handle of the last look at a file (kReadDenyNone) while it is
  // open, and once closed, parked until the next open.
  Handle glance_fd_ = -1;
  std::string glance_path_;
  struct stat glance_st_ {};
  Handle parked_fd_ = -1;
  std::string parked_path_;
  struct stat parked_st_ {};
  struct stat fresh_st_ {};
  NameParts parts_;
  std::string key_;
  const std::string dot_ = ".";
  std::unordered_map<std::string, DirIndex> indexes_;
  unsigned temp_counter_ = 0;
};

Host* g_current = nullptr;

}  // namespace

Host& current() {
  static PosixHost real;
  return g_current ? *g_current : real;
}

void set_current(Host* h) { g_current = h; }

uint64_t directory_reads() { return g_directory_reads; }

std::string command_tail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

}  // namespace host
