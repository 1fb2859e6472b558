// The host layer on POSIX systems.
//
// DOS names are matched against the host's case-sensitive names through one
// cached index per folder, whatever path reached it: a directory is read
// once, and read again only when a name is missing from its index and the
// directory has changed since.
// Sharing follows DOS with advisory locks: a reader that denies writers takes
// a shared lock, a writer an exclusive one, both without waiting.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "host/dosname.h"
#include "host/host.h"
#include "host/native.h"
#include "host/nameindex.h"

extern char** environ;

namespace host {
namespace {

uint64_t g_directory_reads = 0;

// The last failure reported, and why, for reason(): the system's error, or
// a few words of the host's own where the system had none or would mislead.
struct Failure {
  int dos = kOk;
  int e = 0;
  const char* note = nullptr;
};
Failure g_failure;

int failed(int dos, int e, const char* note = nullptr) {
  g_failure = Failure{dos, e, note};
  return dos;
}

constexpr const char* kHeldElsewhere = "another program has the file open";
constexpr const char* kReadOnly = "the file is read-only";

int dos_from_errno(int e, const char* note = nullptr) {
  int dos;
  switch (e) {
    case 0: return kOk;
    case ENOENT: dos = kFileNotFound; break;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: dos = kPathNotFound; break;
    case EMFILE: case ENFILE: dos = kNoHandle; break;
    case EACCES: case EPERM: case EISDIR: case EROFS: dos = kAccessDenied; break;
    case EBADF: dos = kInvalidHandle; break;
    case EWOULDBLOCK: case ETXTBSY: case EBUSY: dos = kSharingViolation; break;
    case ENOSPC: case EDQUOT: case EFBIG: dos = kDiskFull; break;
    case EEXIST: dos = kFileExists; break;
    default: dos = kGeneralFailure; break;
  }
  return failed(dos, e, note);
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
  return failed(is_directory(parent_of(path)) ? kFileNotFound : kPathNotFound, ENOENT);
}

int open_failure(const std::string& path, int e) {
  return e == ENOENT ? missing(path) : dos_from_errno(e);
}

FileTime from_timespec(const struct timespec& ts) {
  return FileTime{static_cast<int64_t>(ts.tv_sec), static_cast<int32_t>(ts.tv_nsec)};
}

void fill_info(const struct stat& st, FileInfo& info) {
  info.is_dir = S_ISDIR(st.st_mode);
  info.read_only = (st.st_mode & S_IWUSR) == 0;
  info.id.volume = static_cast<uint64_t>(st.st_dev);
  info.id.index = static_cast<uint64_t>(st.st_ino);
  info.size = static_cast<uint64_t>(st.st_size);
  info.mtime = from_timespec(st.st_mtim);
}

// The names of one directory, and the directory as it was when they were
// read.
struct DirIndex : NameIndex {
  struct timespec mtime {};
  dev_t dev = 0;
  ino_t ino = 0;
};

class PosixHost final : public Host {
 public:
  PosixHost() {
    // A console that went away must not end a program half-way through a
    // file; its writes just fail.
    std::signal(SIGPIPE, SIG_IGN);
  }

  int map_name(std::string_view dos, std::string& path) override {
    dos = cut_at_nul(dos);
    if (dos.empty()) return failed(kFileNotFound, ENOENT);
    // The same name again (a stamp read, then set) maps as it did, as long
    // as it was found whole, and no index and no drive's folder changed in
    // between.
    if (dos == last_dos_ && generation_ == last_generation_ &&
        (dos.size() < 2 || dos[1] != ':' || drive_unchanged(dos[0]))) {
      path = last_path_;
      return kOk;
    }
    last_dos_.clear();
    for (char c : dos)
      if (forbidden_name_char(static_cast<unsigned char>(c)))
        return failed(kPathNotFound, 0, "a character no DOS name may hold");
    int rc = split_dos_name(dos, *this, parts_);
    if (rc != kOk) return failed(rc, 0, "its drive letter names no folder");
    path = parts_.base;
    bool found_whole = true;
    for (std::string_view part : parts_.parts) {
      if (part.size() > NAME_MAX) return failed(kPathNotFound, ENAMETOOLONG);
      std::string_view name = part;
      if (part != "..") {
        if (std::optional<std::string_view> found = lookup(path.empty() ? dot_ : path, part))
          name = *found;
        else
          found_whole = false;
      }
      if (!path.empty() && path.back() != '/') path += '/';
      path += name;
    }
    if (path.empty()) path.assign(1, '.');
    if (path.size() >= PATH_MAX) return failed(kPathNotFound, ENAMETOOLONG);
    if (!found_whole) return kOk;
    last_dos_.assign(dos);
    last_path_.assign(path);
    last_base_.assign(parts_.base);
    last_generation_ = generation_;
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
      case OpenMode::kWrite: flags |= O_WRONLY | O_NOCTTY; break;
      case OpenMode::kStamp: flags |= O_WRONLY | O_NOCTTY | O_NOFOLLOW; break;
      case OpenMode::kCreate: flags |= O_WRONLY | O_CREAT; break;
      case OpenMode::kAppend: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    }
    bool existed = true;
    if (flags & O_CREAT) {
      struct stat st;
      existed = ::lstat(path.c_str(), &st) == 0;
    }
    bool link = false;
    int fd = ::open(path.c_str(), flags | (mode == OpenMode::kReadDenyNone ? O_NOFOLLOW : 0), 0666);
    if (fd < 0 && errno == ELOOP && mode == OpenMode::kReadDenyNone) {
      // A look through a link is allowed, but its handle must not become
      // the handle of a stamp.
      link = true;
      fd = ::open(path.c_str(), flags, 0666);
    }
    if (fd < 0 && errno == ELOOP && mode == OpenMode::kStamp)
      return failed(kAccessDenied, 0, "a symbolic link, which is not stamped");
    if (fd < 0) return open_failure(path, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) return fail_close(fd, errno);
    bool writing = (flags & (O_WRONLY | O_RDWR)) != 0;
    if (S_ISDIR(st.st_mode)) return fail_close(fd, EISDIR);
    if (writing && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)
      return fail_close(fd, EACCES, kReadOnly);
    int lock = writing ? LOCK_EX : LOCK_SH;
    // A stamp of a file this process reads itself takes no lock of its
    // own: the reader's lock already keeps every other writer out.
    bool own = mode == OpenMode::kStamp && read_by_us(st);
    if (!own && ::flock(fd, lock | LOCK_NB) != 0 && errno == EWOULDBLOCK)
      return fail_close(fd, EWOULDBLOCK, kHeldElsewhere);
    // (A file system without locks, a device or some network mounts, just
    // has no sharing rules.)
    bool truncated = mode == OpenMode::kCreate && S_ISREG(st.st_mode) && st.st_size != 0;
    if (truncated && ::ftruncate(fd, 0) != 0) return fail_close(fd, errno);
    if (!existed) note_added(path);
    if (mode == OpenMode::kReadDenyWrite) readers_.push_back(Reader{fd, st.st_dev, st.st_ino});
    h = fd;
    // A stat of the new handle before anything else is done with it sees
    // what the open just saw; it needs no call of its own.
    fresh_fd_ = truncated ? -1 : fd;
    fresh_st_ = st;
    if (mode == OpenMode::kReadDenyNone && !link) {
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
      return errno == EIO ? failed(kReadFault, EIO) : dos_from_errno(errno);
    }
  }

  // The kernel copies between the two files (no bytes through this
  // process; a clone on file systems that share blocks). Where it cannot
  // (another file system on old kernels, a file system without the call),
  // the bytes go through the block as on every host.
  int copy_rest(Handle in, Handle out, std::vector<char>& block) override {
    used(in);
    used(out);
    bool copied = false;
    for (;;) {
      ssize_t r = ::copy_file_range(static_cast<int>(in), nullptr, static_cast<int>(out), nullptr,
                                    size_t{1} << 30, 0);
      if (r > 0) { copied = true; continue; }
      if (r == 0) return kOk;
      if (errno == EINTR) continue;
      if (!copied && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                      errno == EOPNOTSUPP || errno == EBADF))
        return Host::copy_rest(in, out, block);
      return errno == EIO ? failed(kWriteFault, EIO) : dos_from_errno(errno);
    }
  }

  int write(Handle h, const char* buf, size_t n, size_t& put) override {
    used(h);
    put = 0;
    while (put < n) {
      ssize_t w = ::write(h, buf + put, n - put);
      if (w > 0) { put += static_cast<size_t>(w); continue; }
      if (w < 0 && errno == EINTR) continue;
      if (w == 0) return failed(kDiskFull, ENOSPC);
      return errno == EIO ? failed(kWriteFault, EIO) : dos_from_errno(errno);
    }
    return kOk;
  }

  int close(Handle h) override {
    used(h);
    if (h >= 0 && h == glance_fd_) {
      // Kept open a moment longer: setting the stamp of the same file next
      // (as reading a stamp and then setting it does) takes this handle
      // instead of opening the file again. Any other open, read, write,
      // delete or program run lets it go.
      glance_fd_ = -1;
      drop_parked();
      parked_fd_ = h;
      parked_path_.swap(glance_path_);
      parked_st_ = glance_st_;
      return kOk;
    }
    for (size_t i = 0; i < readers_.size(); ++i) {
      if (readers_[i].fd == h) {
        readers_[i] = readers_.back();
        readers_.pop_back();
        break;
      }
    }
    if (::close(h) != 0 && errno != EINTR)
      return errno == EIO ? failed(kWriteFault, EIO) : dos_from_errno(errno);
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
    if (S_ISDIR(st.st_mode)) return failed(kAccessDenied, EISDIR);
    if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return failed(kAccessDenied, 0, kReadOnly);
    if (::unlink(path.c_str()) != 0) return open_failure(path, errno);
    note_removed(path);
    return kOk;
  }

  int move_file(const std::string& from, const std::string& to) override {
    drop_parked();
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return open_failure(from, errno);
    if (S_ISDIR(st.st_mode)) return failed(kAccessDenied, EISDIR);
    if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0)
      return failed(kAccessDenied, 0, kReadOnly);
    int e = 0;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      moved(from, to);
      return kOk;
    }
    e = errno;
    if (e == EINVAL || e == ENOSYS) {
      // A file system without the no-replace rename: a second name, then
      // the first one away.
      if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        moved(from, to);
        return kOk;
      }
      e = errno;
    }
    if (e != EXDEV) return e == ENOENT ? missing(to) : dos_from_errno(e);
    if (!S_ISREG(st.st_mode)) return failed(kAccessDenied, 0, "not a plain file");
    int rc = copy_checked(from, to, st);
    if (rc != kOk) return rc;
    if (::unlink(from.c_str()) != 0) {
      e = errno;
      ::unlink(to.c_str());
      note_removed(to);
      return dos_from_errno(e);
    }
    note_removed(from);
    return kOk;
  }

  bool has_case_twin(const std::string& path) override {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) twin_dir_.assign(dot_);
    else twin_dir_.assign(path, 0, slash == 0 ? 1 : slash);
    DirIndex* ix = index_for(twin_dir_);
    return ix && ix->has_twins(std::string_view(path).substr(slash + 1));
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
    if (::stat(p.target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return failed(kAccessDenied, 0, "not a plain file");
    std::string dir = parent_of(p.target);
    sweep_leftovers(p.target);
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
      let_go(p);
      return e == EIO ? failed(kWriteFault, EIO) : dos_from_errno(e);
    }
    if (::rename(p.temp.c_str(), p.target.c_str()) != 0) {
      int e = errno;
      ::unlink(p.temp.c_str());
      p.temp.clear();
      let_go(p);
      return dos_from_errno(e);
    }
    p.temp.clear();
    let_go(p);
    note_added(p.target);
    return kOk;
  }

  void abort_replace(PendingReplace& p) override {
    if (p.handle >= 0) ::close(p.handle);
    if (!p.temp.empty()) ::unlink(p.temp.c_str());
    p.handle = -1;
    p.temp.clear();
    let_go(p);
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
    std::string env_path = env("PATH").value_or("/usr/bin:/bin");
    std::string_view dirs = env_path;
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

  RunOutcome run_program(const std::string& path,
                         const std::vector<std::string>& args) override {
    drop_parked();
    int e = 0;
    RunOutcome run = spawn_and_wait(path, args, nullptr, &e);
    if (e != 0) run.code = open_failure(path, e);
    return run;
  }

  bool is_terminal(Stream s) override { return ::isatty(static_cast<int>(s)) == 1; }

  void out(std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }

  void flush_out() override { std::fflush(stdout); }

  void clear_screen() override { out("\x1b[H\x1b[2J"); }

  ConsoleText console_text() override {
    return utf8_locale(env("LC_ALL"), env("LC_CTYPE"), env("LANG")) ? ConsoleText::kUtf8
                                                                      : ConsoleText::kAscii;
  }

  void place_cursor(int row, int column) override {
    char seq[32];
    std::snprintf(seq, sizeof seq, "\x1b[%d;%dH", row, column);
    out(seq);
  }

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

  int console_columns() override {
    struct winsize ws {};
    if (::ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return 80;
    return ws.ws_col;
  }

  int console_rows() override {
    struct winsize ws {};
    if (::ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0) return 25;
    return ws.ws_row;
  }

  int64_t monotonic_ms() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  std::string reason(int dos) override {
    if (g_failure.dos != dos || dos == kOk) return std::string(dos_error_text(dos));
    if (g_failure.note) return g_failure.note;
    if (g_failure.e != 0) return std::strerror(g_failure.e);
    return std::string(dos_error_text(dos));
  }

  std::optional<std::string> env(const std::string& name) override {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  }

  // flock on a descriptor of the folder: the lock goes with the descriptor,
  // so a process that dies lets it go, and the programs it starts (the
  // descriptor is not inherited) hold none.
  int lock_dir(const std::string& path, Handle& h) override {
    h = -1;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == ENOTDIR ? kPathNotFound : open_failure(path, errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail_close(fd, errno);
    h = fd;
    return kOk;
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
    if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return fail_close(fd, EACCES, kReadOnly);
    if (!read_by_us(st) && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
      return fail_close(fd, EWOULDBLOCK, kHeldElsewhere);
    h = fd;
    fresh_fd_ = fd;
    fresh_st_ = st;
    return kOk;
  }

  void drop_parked() {
    if (parked_fd_ >= 0) ::close(parked_fd_);
    parked_fd_ = -1;
  }

  // Any read or write lets a parked handle go too, so that it never
  // outlasts the work on the line that looked at its file.
  void used(Handle h) {
    if (parked_fd_ >= 0) drop_parked();
    if (h == fresh_fd_) fresh_fd_ = -1;
  }

  // Whether this process holds the file open for reading (kReadDenyWrite).
  bool read_by_us(const struct stat& st) const {
    for (const Reader& r : readers_)
      if (r.dev == st.st_dev && r.ino == st.st_ino) return true;
    return false;
  }

  int fail_close(int fd, int e, const char* note = nullptr) {
    ::close(fd);
    return dos_from_errno(e, note);
  }

  void moved(const std::string& from, const std::string& to) {
    note_removed(from);
    note_added(to);
  }

  // The copy of a move onto another file system: written under a hidden
  // name beside `to`, flushed, read back and compared with `from`, given
  // `from`'s stamp, then linked to the name `to` (never replacing a file).
  int copy_checked(const std::string& from, const std::string& to, const struct stat& st) {
    int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return open_failure(from, errno);
    if (::flock(in, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
      return fail_close(in, EWOULDBLOCK, kHeldElsewhere);
    const std::string temp = temp_name(to);
    int out = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
      int e = errno;
      ::close(in);
      return e == ENOENT ? missing(to) : dos_from_errno(e);
    }
    auto give_up = [&](int e, int dos) {
      ::close(in);
      ::close(out);
      ::unlink(temp.c_str());
      return e != 0 ? dos_from_errno(e) : failed(dos, 0, "the copy differs from the file");
    };
    std::vector<char> a(size_t{1} << 20), b(size_t{1} << 20);
    for (;;) {
      ssize_t r = ::read(in, a.data(), a.size());
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return give_up(errno, 0);
      if (r == 0) break;
      for (ssize_t put = 0; put < r;) {
        ssize_t w = ::write(out, a.data() + put, static_cast<size_t>(r - put));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return give_up(w < 0 ? errno : ENOSPC, 0);
        put += w;
      }
    }
    if (::fsync(out) != 0) return give_up(errno, 0);
    // Read back: both files from their first byte, block against block.
    if (::lseek(in, 0, SEEK_SET) != 0 || ::lseek(out, 0, SEEK_SET) != 0) return give_up(errno, 0);
    for (;;) {
      size_t got_a = 0, got_b = 0;
      for (auto [fd, buf, got] : {std::tuple{in, &a, &got_a}, std::tuple{out, &b, &got_b}}) {
        while (*got < buf->size()) {
          ssize_t r = ::read(fd, buf->data() + *got, buf->size() - *got);
          if (r < 0 && errno == EINTR) continue;
          if (r < 0) return give_up(errno, 0);
          if (r == 0) break;
          *got += static_cast<size_t>(r);
        }
      }
      if (got_a != got_b || std::memcmp(a.data(), b.data(), got_a) != 0)
        return give_up(0, kWriteFault);
      if (got_a == 0) break;
    }
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    ::close(in);
    if (::close(out) != 0) {
      int e = errno;
      ::unlink(temp.c_str());
      return dos_from_errno(e);
    }
    if (::link(temp.c_str(), to.c_str()) != 0) {
      int e = errno;
      ::unlink(temp.c_str());
      return e == ENOENT ? missing(to) : dos_from_errno(e);
    }
    ::unlink(temp.c_str());
    note_added(to);
    return kOk;
  }

  std::string temp_name(const std::string& target) {
    std::string dir = parent_of(target);
    return dir + "/." + base_of(target) + ".~" + std::to_string(::getpid()) + "-" +
           std::to_string(++temp_counter_);
  }

  // Removes the new files that killed replaces of `target` left beside it
  // (.NAME.~PID-N of a process that is gone): the first replace of a
  // target in a run reads its folder once for them.
  void sweep_leftovers(const std::string& target) {
    if (!swept_.insert(target).second) return;
    std::string dir = parent_of(target);
    const std::string prefix = "." + base_of(target) + ".~";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    auto digits = [](std::string_view s) {
      return !s.empty() && s.size() <= 9 &&
             std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    std::vector<std::string> gone;
    while (struct dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
      std::string_view rest = name.substr(prefix.size());
      size_t dash = rest.find('-');
      if (dash == std::string_view::npos || !digits(rest.substr(0, dash)) ||
          !digits(rest.substr(dash + 1)))
        continue;
      pid_t pid = static_cast<pid_t>(std::stol(std::string(rest.substr(0, dash))));
      if (pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) gone.emplace_back(name);
    }
    ::closedir(d);
    for (const std::string& name : gone) ::unlink((dir + "/" + name).c_str());
  }

  // The index of the folder `dir` names, read now when it is not cached;
  // nullptr when the directory cannot be read. Indexes belong to folders
  // (device and inode), so every spelling of one folder shares one; the
  // text a folder was reached by is remembered, to save its stat next time.
  DirIndex* index_for(const std::string& dir) {
    auto known = by_text_.find(dir);
    if (known != by_text_.end()) return known->second;
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    FolderId id{st.st_dev, st.st_ino};
    auto it = indexes_.find(id);
    if (it == indexes_.end()) {
      DirIndex ix;
      if (!read_index(dir, ix)) return nullptr;
      it = indexes_.emplace(id, std::move(ix)).first;
    }
    by_text_.emplace(dir, &it->second);
    return &it->second;
  }

  bool read_index(const std::string& dir, DirIndex& ix) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    ++g_directory_reads;
    ++generation_;
    ix.clear();
    ix.mtime = st.st_mtim;
    ix.dev = st.st_dev;
    ix.ino = st.st_ino;
    while (struct dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      ix.add(name);
    }
    ::closedir(d);
    return true;
  }

  std::optional<std::string_view> lookup(const std::string& dir, std::string_view name) {
    DirIndex* ix = index_for(dir);
    if (!ix) return std::nullopt;
    if (std::optional<std::string_view> found = ix->find(name)) return found;
    // Not there: read the directory again only if it changed since.
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
    if (st.st_dev != ix->dev || st.st_ino != ix->ino) {
      // The text names another folder now.
      by_text_.erase(dir);
      ++generation_;
      ix = index_for(dir);
      return ix ? ix->find(name) : std::nullopt;
    }
    if (st.st_mtim.tv_sec == ix->mtime.tv_sec && st.st_mtim.tv_nsec == ix->mtime.tv_nsec)
      return std::nullopt;
    if (!read_index(dir, *ix)) {
      // Unreadable now: an empty index that the next change reads again.
      ix->clear();
      ix->mtime = {};
      ++generation_;
      return std::nullopt;
    }
    return ix->find(name);
  }

  // Keeps a cached index in step with the changes this process makes.
  void note_added(const std::string& path) { note(path, true); }
  void note_removed(const std::string& path) { note(path, false); }
  void note(const std::string& path, bool added) {
    size_t pos = path.rfind('/');
    std::string dir = pos == std::string::npos ? dot_ : (pos == 0 ? "/" : path.substr(0, pos));
    ++generation_;
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return;
    auto it = indexes_.find(FolderId{st.st_dev, st.st_ino});
    if (it == indexes_.end()) return;
    std::string_view name = std::string_view(path).substr(pos == std::string::npos ? 0 : pos + 1);
    if (added) it->second.add(name); else it->second.drop(name);
    it->second.mtime = st.st_mtim;
  }

  // The files this process has open for reading, which its own stamps do
  // not wait for.
  struct Reader {
    int fd;
    dev_t dev;
    ino_t ino;
  };
  std::vector<Reader> readers_;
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
  // Whether drive `letter` still names the folder the last mapping used.
  bool drive_unchanged(char letter) {
    std::optional<std::string> folder = env(drive_variable(letter));
    if (!folder) return false;
    std::string_view f = *folder;
    while (f.size() > 1 && f.back() == '/') f.remove_suffix(1);
    return f == last_base_;
  }

  NameParts parts_;
  // The last name mapped, and the state of the indexes it was mapped under.
  std::string last_dos_, last_path_, last_base_;
  uint64_t generation_ = 0, last_generation_ = ~uint64_t{0};
  const std::string dot_ = ".";
  struct FolderId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FolderId&) const = default;
  };
  struct FolderHash {
    size_t operator()(const FolderId& f) const {
      return std::hash<uint64_t>()(static_cast<uint64_t>(f.ino) * 0x9E3779B97F4A7C15u ^
                                   static_cast<uint64_t>(f.dev));
    }
  };
  std::unordered_map<FolderId, DirIndex, FolderHash> indexes_;
  std::unordered_map<std::string, DirIndex*> by_text_;  // node addresses stay put
  unsigned temp_counter_ = 0;
  std::string twin_dir_;  // has_case_twin's folder, its storage kept
  std::unordered_set<std::string> swept_;  // targets whose leftovers are cleared
};

}  // namespace

Host& native_host() {
  static PosixHost real;
  return real;
}

std::optional<std::string> native_command_line() { return std::nullopt; }

std::string join_path(std::string_view dir, std::string_view name) {
  std::string path;
  join_path(dir, name, path);
  return path;
}

void join_path(std::string_view dir, std::string_view name, std::string& path) {
  path.assign(dir);
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(name);
}

std::string folder_of_path(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

std::string_view last_name(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

uint64_t directory_reads() { return g_directory_reads; }

}  // namespace host
