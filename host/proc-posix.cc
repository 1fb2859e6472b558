// Running outside tools for the tool adapters, on POSIX systems. One pipe
// of this process's own (written by the handlers of SIGCHLD and of the stop
// signals) wakes the wait for a tool whenever something happens to it, so
// no end is noticed late.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "host/proc.h"
#include "host/process.h"

namespace host::proc {
namespace {

volatile sig_atomic_t g_stop = 0;
volatile pid_t g_child = 0;
int g_wake[2] = {-1, -1};

void wake() {
  int saved = errno;
  if (g_wake[1] >= 0) {
    char c = 0;
    ssize_t ignored = ::write(g_wake[1], &c, 1);
    (void)ignored;
  }
  errno = saved;
}

void on_child(int) { wake(); }

// Ends the tool and whatever it started: it leads a process group of its
// own (setsid), which it may not have made yet.
void end_tree(pid_t child) {
  ::kill(-child, SIGKILL);
  ::kill(child, SIGKILL);
}

void on_stop(int sig) {
  g_stop = sig;
  pid_t child = g_child;
  if (child > 0) end_tree(child);
  wake();
}

bool make_wake_pipe() {
  if (g_wake[0] >= 0) return true;
  if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_wake[0] = g_wake[1] = -1;
    return false;
  }
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_child;
  sa.sa_flags = SA_NOCLDSTOP | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGCHLD, &sa, nullptr);
  return true;
}

int64_t now_ms() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void limit(int resource, uint64_t value) {
  struct rlimit rl;
  rl.rlim_cur = static_cast<rlim_t>(value);
  rl.rlim_max = static_cast<rlim_t>(value);
  ::setrlimit(resource, &rl);
}

// In the child, between fork and exec: no allocation here (the parent
// made argv), and the limits last, since an address-space limit below
// what this process already maps (a sanitizer's shadow memory) would fail
// any mapping the child still made.
[[noreturn]] void start_child(const Command& c, char* const* argv, int out_fd, int err_fd,
                              int report_fd) {
  // The tool gets the signals' ordinary meanings back.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE, SIGXFSZ, SIGXCPU})
    ::signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // No controlling terminal: a tool that wants a password gets none.
  ::setsid();
  int null = ::open("/dev/null", O_RDWR);
  if (null < 0) {
    int e = errno;
    ssize_t ignored = ::write(report_fd, &e, sizeof e);
    (void)ignored;
    _exit(127);
  }
  ::dup2(null, 0);
  ::dup2(out_fd >= 0 ? out_fd : null, 1);
  ::dup2(err_fd >= 0 ? err_fd : null, 2);
  limit(RLIMIT_CORE, 0);
  if (c.file_bytes > 0) limit(RLIMIT_FSIZE, c.file_bytes);
  if (c.memory_bytes > 0) limit(RLIMIT_AS, c.memory_bytes);
  ::execv(c.program.c_str(), argv);
  int e = errno;
  ssize_t ignored = ::write(report_fd, &e, sizeof e);
  (void)ignored;
  _exit(127);
}

}  // namespace

Outcome run(const Command& c) {
  Outcome result;
  if (!make_wake_pipe()) {
    result.code = errno;
    return result;
  }
  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1}, report[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {out_pipe, err_pipe, report})
      for (int i = 0; i < 2; ++i)
        if (p[i] >= 0) {
          ::close(p[i]);
          p[i] = -1;
        }
  };
  if ((c.out && ::pipe2(out_pipe, O_CLOEXEC) != 0) || (c.err && ::pipe2(err_pipe, O_CLOEXEC) != 0) ||
      ::pipe2(report, O_CLOEXEC) != 0) {
    result.code = errno;
    close_all();
    return result;
  }
  if (g_stop != 0) {
    close_all();
    result.end = End::kInterrupted;
    result.code = g_stop;
    return result;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(c.program.c_str()));
  for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    result.code = errno;
    close_all();
    return result;
  }
  if (pid == 0) start_child(c, argv.data(), out_pipe[1], err_pipe[1], report[1]);
  g_child = pid;
  // A stop signal between the check above and g_child being set is caught
  // here.
  if (g_stop != 0) end_tree(pid);
  for (int* p : {out_pipe, err_pipe, report})
    if (p[1] >= 0) {
      ::close(p[1]);
      p[1] = -1;
    }

  // Did exec work? The report pipe closes on exec, or brings the error.
  int start_error = 0;
  ssize_t got;
  do got = ::read(report[0], &start_error, sizeof start_error);
  while (got < 0 && errno == EINTR);
  ::close(report[0]);
  report[0] = -1;
  if (got != static_cast<ssize_t>(sizeof start_error)) start_error = 0;

  int64_t next_watch = c.watch ? now_ms() + c.watch_ms : 0;
  bool killed = false, exited = false;
  int status = 0;
  std::vector<char> buf(1 << 16);
  auto end_tool = [&] {
    if (!killed && !exited) end_tree(pid);
    killed = true;
  };
  while (true) {
    if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) exited = true;
    bool open_pipes = out_pipe[0] >= 0 || err_pipe[0] >= 0;
    if (exited && !open_pipes) break;
    int64_t now = now_ms();
    if (!exited && !killed && g_stop == 0 && next_watch && now >= next_watch) {
      if (!c.watch()) end_tool();
      next_watch = now_ms() + c.watch_ms;
    }
    int timeout = -1;
    if (exited) timeout = 0;  // drain what is left, without waiting for a grandchild
    else if (next_watch && !killed) timeout = static_cast<int>(next_watch > now ? next_watch - now : 0);
    struct pollfd fds[3];
    int n = 0;
    fds[n++] = {g_wake[0], POLLIN, 0};
    int out_at = -1, err_at = -1;
    if (out_pipe[0] >= 0) { out_at = n; fds[n++] = {out_pipe[0], POLLIN, 0}; }
    if (err_pipe[0] >= 0) { err_at = n; fds[n++] = {err_pipe[0], POLLIN, 0}; }
    int ready = ::poll(fds, static_cast<nfds_t>(n), timeout);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) {
      if (exited) {
        // Nothing more came at once: whatever still holds the pipes is not
        // the tool.
        for (int* p : {out_pipe, err_pipe})
          if (p[0] >= 0) {
            ::close(p[0]);
            p[0] = -1;
          }
      }
      continue;
    }
    if (fds[0].revents & POLLIN) {
      char drain[64];
      while (::read(g_wake[0], drain, sizeof drain) > 0) {
      }
    }
    struct Pipe { int at; int* fd; const std::function<bool(std::string_view)>* to; };
    for (Pipe p : {Pipe{out_at, &out_pipe[0], &c.out}, Pipe{err_at, &err_pipe[0], &c.err}}) {
      if (p.at < 0 || !(fds[p.at].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t r = ::read(*p.fd, buf.data(), buf.size());
      if (r > 0) {
        if (!killed && !(*p.to)(std::string_view(buf.data(), static_cast<size_t>(r)))) end_tool();
      } else if (r == 0 || errno != EINTR) {
        ::close(*p.fd);
        *p.fd = -1;
      }
    }
  }
  if (!exited) {
    end_tree(pid);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  g_child = 0;
  close_all();

  if (start_error != 0) {
    result.end = End::kNotStarted;
    result.code = start_error;
  } else if (g_stop != 0) {
    result.end = End::kInterrupted;
    result.code = g_stop;
  } else if (killed) {
    result.end = End::kWatch;
  } else if (WIFEXITED(status)) {
    result.end = End::kExited;
    result.code = WEXITSTATUS(status);
  } else {
    result.code = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.end = result.code == SIGXFSZ && c.file_bytes > 0 ? End::kFileLimit : End::kSignal;
  }
  return result;
}

std::string find(const std::string& name) {
  auto runnable = [](const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) return runnable(name) ? name : std::string();
  const char* env_path = ::getenv("PATH");
  std::string_view dirs = env_path ? env_path : "/usr/bin:/bin";
  while (true) {
    size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (runnable(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return std::string();
}

void catch_stop_signals() {
  make_wake_pipe();
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

int stop_signal() { return g_stop; }

void end_by_signal(int sig) { host::end_by_stop(sig); }

}  // namespace host::proc
