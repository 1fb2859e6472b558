/*
 * Starts programs with posix_spawn, waits for their end and reports how they ended; small helpers
 * for files, folders and the environment turn errno into the same few result codes. The signal
 * handler and the wait share g_stop and g_group: the handler notes a stop and sends it to the
 * program's group, and the interrupted wait then gives the program a bounded time to end. That
 * forwarding needs pass_on_stops to be called before a program is started.
 */
#include "host/process.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/native.h"

extern char** environ;

namespace host {
namespace {

int dos_from(int e) {
  switch (e) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return kPathNotFound;
    case EACCES:
    case EPERM: return kAccessDenied;
    case EMFILE:
    case ENFILE: return kNoHandle;
    default: return kGeneralFailure;
  }
}

// Holds the first stop signal and is not cleared here, so spawn_and_wait starts nothing more once
// it is set.
volatile sig_atomic_t g_stop = 0;
volatile pid_t g_group = 0;  // the process group of the program waited for
bool g_passing = false;
unsigned g_bound_seconds = 10;

void on_stop(int sig) {
  // The interrupted code may be about to read errno, which kill can change.
  int saved = errno;
  if (g_stop == 0) g_stop = sig;
  pid_t group = g_group;
  // A negative number addresses the whole group; with 0 the signal would go to this process's own
  // group.
  if (group > 0) ::kill(-group, sig);
  errno = saved;
}

int64_t now_ms() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// After a stop request: the program has `g_bound_seconds` to end, then its
// group is killed; whatever of the group outlives its leader goes too.
int wait_after_stop(pid_t pid, int& status) {
  // Widened before multiplying, so a large bound can't wrap; 10 seconds puts the deadline 10000 ms
  // ahead.
  const int64_t deadline = now_ms() + int64_t{g_bound_seconds} * 1000;
  for (;;) {
    pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) break;
    if (got < 0 && errno != EINTR) return -1;
    if (now_ms() >= deadline) {
      ::kill(-pid, SIGKILL);
      // SIGKILL can't be caught, so this blocking wait only collects the status; a further signal
      // merely restarts it.
      while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
      break;
    }
    struct timespec pause = {0, 20 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  ::kill(-pid, SIGKILL);
  return 0;
}

}  // namespace

RunOutcome spawn_and_wait(const std::string& path, const std::vector<std::string>& args,
                          const posix_spawn_file_actions_t* file_actions, int* spawn_error) {
  if (g_stop != 0) return {RunOutcome::End::kKilled, static_cast<int>(g_stop)};
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  ::posix_spawnattr_init(&attr);
  // Group 0 means a new group numbered as the child's pid, which is what lets kill(-pid) reach the
  // program and its children.
  if (g_passing) {
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attr, 0);
  }
  // Text still buffered here would otherwise appear after the program's own output.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid;
  int rc = ::posix_spawn(&pid, path.c_str(), file_actions, &attr, argv.data(), environ);
  ::posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (spawn_error) *spawn_error = rc;
    return {RunOutcome::End::kNotStarted, dos_from(rc)};
  }
  if (g_passing) {
    // Set before g_stop is tested: an earlier signal is seen by the test, a later one is forwarded
    // by the handler.
    g_group = pid;
    // A request that came while the program was being started.
    if (g_stop != 0) ::kill(-pid, g_stop);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      g_group = 0;
      return {RunOutcome::End::kNotStarted, kGeneralFailure};
    }
    // Any other interruption just resumes the wait.
    if (g_stop != 0 && g_passing) {
      if (wait_after_stop(pid, status) != 0) {
        g_group = 0;
        return {RunOutcome::End::kNotStarted, kGeneralFailure};
      }
      break;
    }
  }
  // Once the program is reaped its number may be reused, so the handler must no longer signal it.
  g_group = 0;
  // (An exec that failed in the child would show as exit code 127.)
  if (WIFEXITED(status)) return {RunOutcome::End::kExited, WEXITSTATUS(status)};
  return {RunOutcome::End::kKilled, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

void pass_on_stops(unsigned bound_seconds) {
  g_bound_seconds = bound_seconds;
  g_passing = true;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_stop;  // no SA_RESTART: the wait for a program wakes
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

int stop_requested() { return g_stop; }

// Restores the default action and unblocks the signal before raising it, so the parent sees a
// death by signal. The flush comes first because such a death skips stdio's own.
void end_by_stop(int sig) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  // Reached only if the signal did not end the process; SIGINT (2) gives 130.
  _exit(128 + sig);
}

std::string user_name() {
  struct passwd* pw = ::getpwuid(::geteuid());
  if (pw && pw->pw_name) return pw->pw_name;
  return "uid " + std::to_string(::geteuid());
}

// For a missing file, kFileNotFound means its folder exists and kPathNotFound that it doesn't.
int can_write(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return dos_from(errno);
    size_t slash = path.rfind('/');
    // "a.txt" gives ".", "/a.txt" gives "/", "/d/a.txt" gives "/d".
    std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return ::stat(parent.c_str(), &st) == 0 ? kFileNotFound : kPathNotFound;
  }
  // The read-only rule of the programs: a plain file its owner may not
  // write is never written, not even by root.
  if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return kAccessDenied;
  return ::access(path.c_str(), W_OK) == 0 ? kOk : dos_from(errno);
}

std::string program_folder() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  // readlink cuts a long path silently, so a full buffer counts as failure.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return "";
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// "/opt/x/bin" gives "/opt/x/lib/filearea"; a program folder not named bin gives an empty string.
std::string private_folder() {
  std::string dir = program_folder();
  size_t slash = dir.rfind('/');
  if (slash == std::string::npos || dir.compare(slash + 1, std::string::npos, "bin") != 0)
    return "";
  return dir.substr(0, slash) + "/lib/filearea";
}

int change_dir(const std::string& path) {
  return ::chdir(path.c_str()) == 0 ? kOk : dos_from(errno);
}

int set_env(const std::string& name, const std::string& value) {
  return ::setenv(name.c_str(), value.c_str(), 1) == 0 ? kOk : kGeneralFailure;
}

RunOutcome run_program_to_file(const std::string& path, const std::vector<std::string>& args,
                               const std::string& out_path, bool errors_too) {
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Actions run in order, so descriptor 2 copies the output file already opened as 1.
  if (errors_too) ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
  RunOutcome run = spawn_and_wait(path, args, &actions);
  ::posix_spawn_file_actions_destroy(&actions);
  return run;
}

int change_moment(const std::string& path, int64_t& ns) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return dos_from(errno);
  // The inode change time, which moves on content and on metadata changes such as chmod; 2 s and 5
  // ns give 2000000005.
  ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return kOk;
}

}  // namespace host
