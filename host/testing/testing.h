// What the tests of every folder share: scratch folders, files read and
// written whole, running a built program (plainly or on a pseudo terminal),
// holding a file the way the suite's programs do, and a host double that
// makes chosen operations fail.
#pragma once

#include <filesystem>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"

// Skips a test that needs the outside tools of the adapters (unzip, 7zz,
// lhasa, clamscan, bsdtar and /bin/sh stand-ins) or runs a batch through
// runbat and the adapters with them: under Wine there are none.
#ifdef _WIN32
#define SKIP_WITHOUT_ADAPTERS()                                                          \
  GTEST_SKIP() << "needs the Linux builds of the adapters' outside tools (unzip, 7zz, " \
                  "clamscan, /bin/sh stand-ins), which do not run under Wine"
#else
#define SKIP_WITHOUT_ADAPTERS() (void)0
#endif

namespace testing_support {

namespace fs = std::filesystem;

// A new empty folder, removed with everything in it at the end of the test.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const fs::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  fs::path path_;
};

void write_file(const fs::path& p, const std::string& bytes);
std::string read_file(const fs::path& p);
void set_read_only(const fs::path& p, bool read_only);
// The time of last change of a file or a folder, in whole seconds since
// 1970-01-01 UTC, read and set.
int64_t mtime(const fs::path& p);
void set_mtime(const fs::path& p, int64_t seconds);

// What a test made read-only made writable again, so that it can go.
void set_writable(const fs::path& p);

// Sets (or, with nullptr, removes) a variable of this process's environment
// for the length of a scope.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};
void set_env(const std::string& name, const char* value);

struct RunOptions {
  fs::path cwd;
  std::map<std::string, std::string> env;  // added to (or replacing) the test's own
  std::string stdin_file;                   // empty: /dev/null
  unsigned short columns = 80;              // the size of a pseudo terminal
  unsigned short rows = 25;
};

struct RunResult {
  int exit_code = -1;  // -1 when the program did not exit by itself
  int signal = 0;
  std::string out;     // standard output (and, on a terminal, what it echoed)
  std::string err;     // standard error
};

// Runs a program and waits for it, its standard input and output redirected.
RunResult run(const std::string& exe, const std::vector<std::string>& args,
              const RunOptions& options = {});
// The program run in the folder `cwd` with `env` added to the test's own:
// what most program tests need.
RunResult run_in(const fs::path& cwd, const std::string& exe, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {});

// A program started and left running, its output thrown away: for tests
// that kill it part-way or run two at once.
class Child {
 public:
  Child(const std::string& exe, const std::vector<std::string>& args, const RunOptions& options);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  void kill();         // SIGKILL (TerminateProcess), no chance to tidy up
  void signal(int sig);  // any other signal (POSIX only)
  RunResult wait();    // exit code or signal, and what it wrote to standard output
 private:
  std::intptr_t pid_ = -1;  // the process id, or on Windows its handle
  std::intptr_t out_ = -1;  // the unnamed file its standard output goes to
};

// A small file system of its own (tmpfs) for tests of a full disk. Needs
// the right to mount, which the test run has as root; `why_not` says why
// when it could not be made.
class SmallDisk {
 public:
  explicit SmallDisk(size_t kib);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  // Whether this host can make one at all (Linux can, with the right).
  static bool supported();
  bool ready() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  std::string operator/(const std::string& name) const { return (dir_.path() / name).string(); }
  // Fills the disk up, leaving about `leave` bytes free.
  void fill(size_t leave);
  // Makes the disk read-only; false when it cannot be.
  bool make_read_only();

 private:
  Scratch dir_;
  bool mounted_ = false;
  std::string why_not_;
};

// Writes `upper` and `lower`, two names that differ only in letter case,
// into `dir` with those words as their bytes; false where the host's names
// are found without regard to case, and the folder cannot hold both.
bool make_case_twins(const fs::path& dir, const std::string& upper, const std::string& lower);

// Whether this is Windows as Wine gives it, which differs from Windows in a
// few ways that tests must know about.
bool under_wine();

// Sleeps for the given number of microseconds.
void pause_us(long us);

// Runs a program on a pseudo terminal (standard input and output both the
// terminal). Each time `prompt` appears in its output, one key of `keys` is
// typed. After the end `terminal_restored` tells whether the terminal's echo
// and line mode were as before the run.
// Why this host cannot run a program on a terminal for a test; nullptr
// where it can.
const char* why_no_terminal();
struct PtyResult {
  RunResult run;
  bool terminal_restored = false;
};
PtyResult run_on_terminal(const std::string& exe, const std::vector<std::string>& args,
                          const RunOptions& options, const std::string& prompt = "",
                          const std::string& keys = "");

// Holds a file open for writing as one of the suite's programs would.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path);
  ~HeldFile();
  bool held() const { return handle_ != host::kNoFile; }

 private:
  host::Handle handle_ = host::kNoFile;
};

// A host double: forwards every call to the real host, but the chosen
// operation fails with the chosen DOS code from its n-th call on (counting
// from 1), once or every time after.
class FaultHost final : public host::Host {
 public:
  enum class Op { kOpen, kRead, kWrite, kClose, kSetTime, kRemove, kBeginReplace, kCommitReplace,
                  kMove };

  FaultHost();
  ~FaultHost() override;  // puts the real host back

  void fail(Op op, int nth_call, int dos_code, bool every_time_after = false);
  int calls(Op op) const;

  int map_name(std::string_view dos, std::string& path) override;
  int open(const std::string& path, host::OpenMode mode, host::Handle& h) override;
  int read(host::Handle h, char* buf, size_t n, size_t& got) override;
  int write(host::Handle h, const char* buf, size_t n, size_t& put) override;
  int close(host::Handle h) override;
  int stat(host::Handle h, host::FileInfo& info) override;
  int stat(const std::string& path, host::FileInfo& info) override;
  int set_time(host::Handle h, host::FileTime t) override;
  int remove(const std::string& path) override;
  int list_dir(const std::string& path, std::vector<host::DirEntry>& out) override;
  int move_file(const std::string& from, const std::string& to) override;
  bool has_case_twin(const std::string& path) override;
  int begin_replace(const std::string& target, host::PendingReplace& p) override;
  int commit_replace(host::PendingReplace& p) override;
  void abort_replace(host::PendingReplace& p) override;
  int find_program(const std::string& name, std::string& path) override;
  host::RunOutcome run_program(const std::string& path,
                               const std::vector<std::string>& args) override;
  bool is_terminal(host::Stream s) override;
  void out(std::string_view text) override;
  void flush_out() override;
  void clear_screen() override;
  void place_cursor(int row, int column) override;
  host::ConsoleText console_text() override;
  void wait_for_key() override;
  int console_columns() override;
  int console_rows() override;
  std::string reason(int dos) override;
  void err(std::string_view text) override;
  int64_t monotonic_ms() override;
  std::optional<std::string> env(const std::string& name) override;
  int lock_dir(const std::string& path, host::Handle& h) override;

  // With capture_console, what is printed is kept in `console` (standard
  // error in `errors`) instead of reaching the real console, and no stream
  // is a terminal.
  bool capture_console = false;
  std::string console;
  std::string errors;

 private:
  // The DOS code this call must fail with, or 0.
  int inject(Op op);

  host::Host& real_;
  struct Rule {
    int nth = 0;
    int code = 0;
    bool sticky = false;
  };
  std::map<Op, Rule> rules_;
  std::map<Op, int> calls_;
  int injected_ = 0;  // the code of the last failure made here
};

}  // namespace testing_support
