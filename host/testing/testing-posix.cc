// Running programs for the tests, on POSIX hosts.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "host/testing/testing.h"

namespace testing_support {
namespace {

// The limit for a whole run, in run and run_on_terminal alike; Child::wait has none.
constexpr int kTimeoutMs = 120000;

// Runs in the forked child and never returns. It leaves by _exit, so the copies of the parent's
// stream buffers and exit handlers are not run a second time. A test sees 126 for a folder that
// cannot be entered and 127 for a program that cannot be started.
[[noreturn]] void exec_child(const std::string& exe, const std::vector<std::string>& args,
                             const RunOptions& options) {
  if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) _exit(126);
  // After the fork this changes the child's environment alone; the 1 lets a test's value replace
  // an inherited one.
  for (const auto& [k, v] : options.env) ::setenv(k.c_str(), v.c_str(), 1);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(exe.c_str(), argv.data());
  _exit(127);
}

// Reaps the child, so it must be called once per pid. The wait is repeated when a signal
// interrupts it. A normal end sets exit_code, an end by a signal sets signal: a child killed here
// for its time shows SIGKILL.
void finish(pid_t pid, RunResult& r, bool timed_out) {
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
}

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Reads both pipes in turn as poll reports them, so a program that fills one while the other is
// quiet does not block.
RunResult run(const std::string& exe, const std::vector<std::string>& args,
              const RunOptions& options) {
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open(options.stdin_file.empty() ? "/dev/null" : options.stdin_file.c_str(),
                    O_RDONLY);
    if (in < 0) _exit(125);
    ::dup2(in, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    exec_child(exe, args, options);
  }
  ::close(out[1]);
  ::close(err[1]);
  // The write ends were closed just above: a pipe reports its end only when no process holds its
  // write end, and the parent's own copy would keep the loop waiting.
  RunResult r;
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_fds = 2;
  // One deadline for the whole run; each poll gets what is left of it, so steady output does not
  // extend the time.
  int64_t deadline = now_ms() + kTimeoutMs;
  bool timed_out = false;
  char buf[65536];
  while (open_fds > 0) {
    int left = static_cast<int>(deadline - now_ms());
    if (left <= 0) { timed_out = true; break; }
    int n = ::poll(fds, 2, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) { timed_out = n == 0; break; }
    for (int i = 0; i < 2; ++i) {
      // A finished pipe has fd -1, which poll passes over. A hang-up is read as well, since bytes
      // may still be waiting before the read that returns 0.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  // Only a loop left early, by the time limit or a failed poll, has pipes still open here.
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  finish(pid, r, timed_out);
  return r;
}

// The output goes to a file rather than a pipe, so the child can write any amount while the test
// does other things. The name is unlinked at once; the descriptor alone keeps the file, and it
// vanishes with the last one.
Child::Child(const std::string& exe, const std::vector<std::string>& args,
             const RunOptions& options) {
  std::string name = (fs::temp_directory_path() / "filearea-child.XXXXXX").string();
  int out = ::mkostemp(name.data(), O_CLOEXEC);
  if (out < 0) throw std::runtime_error("cannot make a file for a child's output");
  ::unlink(name.c_str());
  out_ = out;
  pid_ = ::fork();
  if (pid_ == 0) {
    int null = ::open("/dev/null", O_RDWR);
    int in = options.stdin_file.empty() ? null : ::open(options.stdin_file.c_str(), O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(null, 2);
    ::close(out);
    exec_child(exe, args, options);
  }
}

Child::~Child() {
  // The kill comes before the wait, which would otherwise last as long as the child does; the wait
  // leaves no zombie.
  if (pid_ > 0) {
    ::kill(static_cast<pid_t>(pid_), SIGKILL);
    wait();
  }
  if (out_ >= 0) ::close(static_cast<int>(out_));
}

void Child::kill() {
  if (pid_ > 0) ::kill(static_cast<pid_t>(pid_), SIGKILL);
}

void Child::signal(int sig) {
  // The check matters: kill takes -1 for every process it may signal and 0 for the caller's whole
  // group.
  if (pid_ > 0) ::kill(pid_, sig);
}

RunResult Child::wait() {
  RunResult r;
  if (pid_ <= 0) return r;
  finish(static_cast<pid_t>(pid_), r, false);
  // From here kill, signal and a second wait do nothing, so a pid the system has given to another
  // process is not hit.
  pid_ = -1;
  char buf[65536];
  ssize_t got;
  // The child wrote through a copy of this descriptor and so moved the shared file offset to the
  // end; pread names its own offset and starts at 0.
  for (off_t at = 0; (got = ::pread(static_cast<int>(out_), buf, sizeof buf, at)) > 0; at += got)
    r.out.append(buf, static_cast<size_t>(got));
  return r;
}

bool SmallDisk::supported() { return true; }

// A refused mount does not throw: mounted_ is not set, and why_not_ holds the reason for the test
// to show.
SmallDisk::SmallDisk(size_t kib) {
  std::string opts = "size=" + std::to_string(kib) + "k";
  if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, opts.c_str()) == 0) {
    mounted_ = true;
  } else {
    why_not_ = std::string("cannot mount a small tmpfs: ") + std::strerror(errno) +
               " (the test run needs root)";
  }
}

SmallDisk::~SmallDisk() {
  // The detaching unmount works even while a file on the disk is open. It runs before the member
  // dir_ is destroyed, so the folder is no longer a mount point by then.
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

void SmallDisk::fill(size_t leave) {
  struct statvfs st;
  if (::statvfs(dir_.path().c_str(), &st) != 0) return;
  // The free blocks are counted in units of f_frsize: 16 blocks of 4096 are 65536 bytes, and with
  // leave at 4096 the filler takes 61440.
  size_t free_bytes = static_cast<size_t>(st.f_bavail) * st.f_frsize;
  if (free_bytes <= leave) return;
  std::ofstream f(dir_.path() / "filler", std::ios::binary);
  std::string block(free_bytes - leave, 'f');
  f.write(block.data(), static_cast<std::streamsize>(block.size()));
}

void set_read_only(const fs::path& p, bool read_only) {
  fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  // Read-only takes the write bit from owner, group and others; the way back gives it to the owner
  // alone.
  fs::permissions(p, read_only ? write : fs::perms::owner_write,
                  read_only ? fs::perm_options::remove : fs::perm_options::add);
}

int64_t mtime(const fs::path& p) {
  // Rounds down, not toward zero, so half a second before 1970 is -1 and not 0.
  return std::chrono::floor<std::chrono::seconds>(
             fs::file_time_type::clock::to_sys(fs::last_write_time(p)))
      .time_since_epoch()
      .count();
}

void set_mtime(const fs::path& p, int64_t seconds) {
  fs::last_write_time(p, fs::file_time_type::clock::from_sys(
                             std::chrono::sys_seconds(std::chrono::seconds(seconds))));
}

void set_writable(const fs::path& p) {
  std::error_code ec;
  // A folder needs all three owner bits before its entries can be listed and removed. The error
  // code keeps a failure from throwing.
  fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
}

bool under_wine() { return false; }

bool SmallDisk::make_read_only() {
  return mounted_ && ::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                             nullptr) == 0;
}

void pause_us(long us) { ::usleep(static_cast<useconds_t>(us)); }

void set_env(const std::string& name, const char* value) {
  // A null value removes the variable, which is not the same as setting it to an empty string.
  if (value) ::setenv(name.c_str(), value, 1); else ::unsetenv(name.c_str());
}

const char* why_no_terminal() { return nullptr; }

// Types one key for each prompt the program shows, so no key is sent before it is asked for. The
// output and the errors arrive together in run.out, as both go to the one terminal.
PtyResult run_on_terminal(const std::string& exe, const std::vector<std::string>& args,
                          const RunOptions& options, const std::string& prompt,
                          const std::string& keys) {
  PtyResult result;
  int master = -1;
  struct winsize ws {};
  ws.ws_row = options.rows;
  ws.ws_col = options.columns;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return result;
  if (pid == 0) exec_child(exe, args, options);

  struct termios before;
  ::tcgetattr(master, &before);
  size_t typed = 0;
  size_t seen_prompts = 0;
  int64_t deadline = now_ms() + kTimeoutMs;
  bool timed_out = false;
  char buf[4096];
  for (;;) {
    int left = static_cast<int>(deadline - now_ms());
    if (left <= 0) { timed_out = true; break; }
    struct pollfd p = {master, POLLIN, 0};
    int n = ::poll(&p, 1, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) { timed_out = n == 0; break; }
    ssize_t got = ::read(master, buf, sizeof buf);
    if (got <= 0) break;  // EIO: the program closed the terminal
    result.run.out.append(buf, static_cast<size_t>(got));
    if (!prompt.empty()) {
      // Counted anew over the whole output, since one read may end in the middle of a prompt. With
      // three prompts shown and two answered, one more key is typed.
      size_t count = 0;
      for (size_t pos = result.run.out.find(prompt); pos != std::string::npos;
           pos = result.run.out.find(prompt, pos + prompt.size()))
        ++count;
      while (seen_prompts < count && typed < keys.size()) {
        // Give the program its moment to discard keys typed ahead.
        ::usleep(600 * 1000);
        if (::write(master, &keys[typed++], 1) != 1) break;
        ++seen_prompts;
      }
    }
  }
  finish(pid, result.run, timed_out);
  struct termios after;
  ::tcgetattr(master, &after);
  // Only echo and line mode are compared, the two a program switches off to read single or hidden
  // keys.
  result.terminal_restored = (before.c_lflag & (ECHO | ICANON)) == (after.c_lflag & (ECHO | ICANON));
  ::close(master);
  return result;
}

}  // namespace testing_support
