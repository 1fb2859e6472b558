#include "host/process.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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

}  // namespace

std::string program_folder() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return "";
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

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

int run_program_to_file(const std::string& path, const std::vector<std::string>& args,
                        const std::string& out_path, bool errors_too, int& exit_code) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (errors_too) ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid;
  int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return dos_from(rc);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return kGeneralFailure;
  }
  if (WIFEXITED(status)) {
    exit_code = WEXITSTATUS(status);
    return kOk;
  }
  exit_code = 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return kGeneralFailure;
}

int change_moment(const std::string& path, int64_t& ns) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return dos_from(errno);
  ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return kOk;
}

}  // namespace host
