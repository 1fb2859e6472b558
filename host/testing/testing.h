// What the tests of every folder share: scratch folders, files read and
// written whole, running a built program (plainly or on a pseudo terminal),
// holding a file the way the suite's programs do, and a host double that
// makes chosen operations fail.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"

// Skips a test that needs the adapters' outside tools (unzip, 7zz, lhasa
// and a scanner) where they are missing. On Linux they are the Debian
// packages; under Wine the Windows builds of scripts/windows-tools.sh on
// PATH and the test run's own clamd on a TCP port of this machine
// (outside_tools_missing() says what is missing).
#define SKIP_WITHOUT_ADAPTERS()                                                      \
  if (const char* why_not_ = testing_support::outside_tools_missing()) GTEST_SKIP() \
      << why_not_

// Skips, on Windows, a test whose stand-ins for the outside tools are
// shell scripts.
#ifdef _WIN32
#define SKIP_WITH_SH_STAND_INS() \
  GTEST_SKIP() << "its stand-ins for the outside tools are /bin/sh scripts, which Windows does not run"
#else
#define SKIP_WITH_SH_STAND_INS() (void)0
#endif

namespace host {

// For the tests' comparisons and messages: an error is of a code, and
// prints as its words.
inline bool operator==(const Error& e, Code c) { return e.code() == c; }
inline std::ostream& operator<<(std::ostream& o, const Error& e) {
  return e ? o << describe(e) : o << "no error";
}
inline std::ostream& operator<<(std::ostream& o, Code c) { return o << code_text(c); }

}  // namespace host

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

// Runs a program of the Linux machine the tests run on, for what a test
// needs made or checked there (archives packed by Linux tools, a clamd of
// its own): on Linux the same as run(); under Wine a Unix process that Wine
// starts, whose end the test waits for. Every argument and `env` value that
// is a path of a drive (C:\...) is handed over as its Linux path; a
// program that has not ended after two minutes is ended. Elsewhere (a real
// Windows) there is no such machine: exit code -1 and the reason in `err`.
RunResult run_linux(const std::string& exe, const std::vector<std::string>& args,
                    const RunOptions& options = {});
// The Linux path of a file or folder of this host (itself on Linux; for a
// file that is not there yet, its folder must be).
std::string linux_path(const fs::path& p);
// Where a program of the Linux machine is (`command -v`), or "" when it is
// not installed there.
std::string linux_program(const std::string& name);
// Whether this host can run programs of a Linux machine (Linux, or Wine).
bool has_linux();

// What the adapters' outside tools lack here, or nullptr when they are all
// there; on Windows the lack of the Windows builds (unzip.exe, 7zz.exe,
// lhasa.exe on PATH) or of the test run's clamd over TCP.
const char* outside_tools_missing();
// The environment under which a batch finds the adapters (in
// `adapters_dir`) and their outside tools, and scan its signatures (the
// sample's eicar.hdb, `signatures`): PATH, and on Linux FILEAREA_SCAN_DB,
// on Windows the clamd (FILEAREA_CLAMD_SOCKET, FILEAREA_CLAMD_CONF).
std::map<std::string, std::string> tools_env(const std::string& adapters_dir,
                                             const std::string& signatures);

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
  host::Process process_;
  std::string out_;  // the file its standard output goes to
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

// Runs a program on a console of its own (a pseudo console of
// `options.columns` by `options.rows`) whose output code page is
// `code_page`, and reads the screen once it has ended: each row as UTF-8,
// without its trailing blanks. Standard input, output and error are the
// console. On Windows only; why_no_console() says why not.
const char* why_no_console();
struct ConsoleResult {
  int exit_code = -1;
  std::vector<std::string> screen;  // the rows from the top
};
ConsoleResult run_on_console(const std::string& exe, const std::vector<std::string>& args,
                             const RunOptions& options, unsigned code_page);
// The test program itself, started on that console to start the program
// there: the first word of its command line is kOnConsole.
inline constexpr const char* kOnConsole = "--on-console";
int on_console_main(int argc, char** argv);
// By hand and for benchmarks, `TEST_PROGRAM --run-on-console CODE_PAGE
// PROGRAM ARGS...` runs PROGRAM on an 80 by 25 console in the current
// folder, then prints its screen; its exit code is the program's.
inline constexpr const char* kRunOnConsole = "--run-on-console";
int run_on_console_main(int argc, char** argv);

// Holds a file open for writing as one of the suite's programs would.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path);
  ~HeldFile();
  bool held() const { return handle_ != host::kNoFile; }

 private:
  host::Handle handle_ = host::kNoFile;
};

}  // namespace testing_support

namespace host {

// A host double: forwards every call to the real host, but the chosen
// call fails with the chosen code from its n-th call on (counting from 1),
// once or every time after. The error it makes has no number of the
// system: its words are the code's ("Disk full"). Its operations, their
// names and its calls follow from the one list of the host's calls
// (host/calls.inc).
class FaultHost final : public Host {
 public:
  enum class Op {
#define HOST_FALLIBLE(op, name, result, call, params, args, on_fault) op,
#include "host/calls.inc"
  };

  FaultHost();
  ~FaultHost() override;  // puts the real host back

  void fail(Op op, int nth_call, Code code, bool every_time_after = false);
  // The n-th call waits before it is made, and then is made: it writes the
  // file kHeldMark in the current folder and goes on once that file is
  // gone (after two minutes at most), so that a test can do what it must
  // while the program is at that very point of its work.
  void hold(Op op, int nth_call);
  static constexpr const char* kHeldMark = "faultrun.held";
  int calls(Op op) const;

#define HOST_CALL(result, call, params, args) result call params override;
#include "host/calls.inc"

  // With capture_console, what is printed is kept in `console` (standard
  // error in `errors`) instead of reaching the real console, and no stream
  // is a terminal.
  bool capture_console = false;
  std::string console;
  std::string errors;

 private:
  // The error this call must fail with, or none.
  Error inject(Op op);

  Host& real_;
  struct Rule {
    int nth = 0;
    Code code = Code::kOk;
    bool sticky = false;
    bool hold = false;
  };
  std::map<Op, Rule> rules_;
  std::map<Op, int> calls_;
};

}  // namespace host

namespace testing_support {

using host::FaultHost;

// The operation of FaultHost called `name` ("write", "run", "make-temp-dir"),
// for a fault given on a command line; false for no such name.
bool fault_op(std::string_view name, FaultHost::Op& op);
// The code called `name` ("disk-full", "access-denied", "file-not-found"...).
bool fault_code(std::string_view name, host::Code& code);

}  // namespace testing_support
