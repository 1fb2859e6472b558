// Programs: the one launcher of the suite, the one search along PATH, the
// environment, and the stop requests (an interrupt, a hang-up, a polite
// kill; on Windows Ctrl-C, Ctrl-Break and the console closing).
//
// Every program the suite starts (runbat's batch programs and their
// self-checks, the nightly command's steps, the adapters' outside tools,
// the tests' programs under test) is started by Processes::run from a
// Launch: its arguments, where its standard streams go, its folder and
// environment, the limits it runs under and a watch on it. How a stop
// request that comes while it runs is treated is set once for the process
// (catch_stops).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/error.h"

namespace host {

// Where a standard stream of a program goes (or, for its input, comes from).
struct Redirect {
  enum class To {
    kInherit,  // this process's own
    kNull,     // the null device: nothing comes, nothing is kept
    kFile,     // the file `path`: input read from it; output into it, the
               // file made or emptied first
    kOutput,   // standard error only: where standard output goes
    kPipe,     // output handed to `take` as it comes; `take` returning
               // false ends the program (End::kWatch)
  };
  To to = To::kInherit;
  std::string path;
  std::function<bool(std::string_view)> take;

  static Redirect inherit() { return {}; }
  static Redirect null() { return {To::kNull, {}, {}}; }
  static Redirect file(std::string path) { return {To::kFile, std::move(path), {}}; }
  static Redirect output() { return {To::kOutput, {}, {}}; }
  static Redirect pipe(std::function<bool(std::string_view)> take) {
    return {To::kPipe, {}, std::move(take)};
  }
};

struct Launch {
  std::string program;  // a path, as find_program gives it
  std::vector<std::string> args;
  Redirect in, out, err;
  std::string cwd;  // the folder it runs in; empty: this process's
  // Variables added to this process's environment, or replacing its own.
  std::vector<std::pair<std::string, std::string>> env;
  // A tool: no controlling terminal (nothing can stop it to ask for a
  // password), a process group of its own (on Windows detached from the
  // console, in a job object), and what it started ends with it.
  bool tool = false;
  // Windows: the arguments go onto the command line as they stand, each
  // behind one blank, unquoted, as a DOS command tail (the suite's programs
  // take their tail whole). Elsewhere no difference.
  bool verbatim = false;
  // Largest file the program may write, and most memory (address space)
  // each of its processes may take; 0: no limit. Windows has no file-size
  // limit for a process: there the watch must keep it.
  uint64_t file_bytes = 0;
  uint64_t memory_bytes = 0;
  // Called about every watch_ms while the program runs; false ends it
  // (End::kWatch), with all it started when it is a tool.
  std::function<bool()> watch;
  unsigned watch_ms = 100;

  // An outside tool: standard input from the null device, its output
  // thrown away until a redirect takes it.
  static Launch of_tool(std::string program, std::vector<std::string> args) {
    Launch l;
    l.program = std::move(program);
    l.args = std::move(args);
    l.in = l.out = l.err = Redirect::null();
    l.tool = true;
    return l;
  }
};

// How this host tells an end that is not an exit (Outcome::End::kSignal,
// kKilled) in a message, before its number: "signal " (on Windows
// "termination code ").
extern const char* const kEndedBy;

// How a program that was run came to its end.
//
// A kill from outside is told apart from an exit as far as the host can
// tell it. On POSIX by the signal: one that only a fault of the program
// sends (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP) is a
// crash, every other one (SIGKILL, SIGTERM, ...) a kill. Windows has no
// signals, and a process that TerminateProcess ended (taskkill /F) is left
// with whatever exit code its killer chose (1 from taskkill /F, 0 from
// Wine's), so there the exit code alone cannot tell a kill: the suite's
// own programs mark their start and their own end (command_words, in
// console.h, does it for every main), and one that began but never
// reached its end was killed, whatever its exit code says. A program of
// anyone else's is told by its code only: Ctrl-C's end code (C000013Ah)
// is a kill, another exception code from C0000000h up a crash, every
// other code an exit. (A kill that comes between a suite program's end
// mark and its exit, or before its main begins, is read by the code too.)
struct Outcome {
  enum class End {
    kExited,      // `code` is its exit code
    kSignal,      // a crash of its own: `code` is the signal (on Windows
                  // the exception code)
    kKilled,      // ended from outside, by another process or the system
                  // (the memory killer): `code` is the signal (on Windows
                  // the exit code it was left with)
    kFileLimit,   // it wrote past file_bytes
    kWatch,       // the watch or an output's `take` ended it
    kStopped,     // a stop request ended it, or kept it from starting
                  // (`code` the signal)
    kNotStarted,  // `error` says why
  };
  End end = End::kNotStarted;
  int code = 0;
  Error error;
  bool exited(int c) const { return end == End::kExited && code == c; }
};

class Processes {
 public:
  virtual ~Processes() = default;

  // Starts the program and waits for its end.
  virtual Outcome run(const Launch& launch) = 0;

  // The program `name` as the host's command processor would find it: a
  // name that holds a separator as it stands, another along PATH (on
  // Windows in the current folder first, and with each extension of
  // PATHEXT where it has none). kFileNotFound when there is none.
  virtual Error find_program(const std::string& name, std::string& path) = 0;

  virtual std::optional<std::string> env(const std::string& name) = 0;
  virtual Error set_env(const std::string& name, const std::string& value) = 0;
  virtual Error change_dir(const std::string& path) = 0;
  virtual int64_t monotonic_ms() = 0;
};

// A program started and left running (tests kill it part-way or run two
// at once): started as Processes::run starts one, its output into files
// or thrown away (kPipe is not taken).
class Process {
 public:
  Process() = default;
  ~Process();  // kills it, if still running, and waits for it
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  Error start(const Launch& launch);
  void kill();            // at once, with no chance to tidy up
  void signal(int sig);   // any other signal (POSIX only)
  Outcome wait();

 private:
  std::intptr_t id_ = -1;  // the process id, or on Windows its handle
  std::intptr_t job_ = -1;  // (Windows) its job, if any
  std::intptr_t marks_[2] = {-1, -1};  // (Windows) the events of its start and its own end
};

// The folder that holds the running program, without a trailing separator; ""
// when the host cannot tell.
std::string program_folder();

// The folder of the suite's private programs (the tool adapters) for a
// command installed in PREFIX/bin: PREFIX/lib/filearea. "" for a command
// anywhere else, which finds the adapters on PATH only.
std::string private_folder();

// The name of the user this process runs as; "" when the host cannot tell.
std::string user_name();

// What a stop request does once caught.
enum class Stops {
  // (runbat, the nightly command) It is passed on to the program running,
  // which runs in a process group (on Windows a job) of its own and has
  // `bound_seconds` more to end before everything in the group is killed.
  // It ends no program by itself.
  kPassOn,
  // (the tool adapters) It ends the running tool, and all the tool started,
  // at once.
  kEndProgram,
};
// From now on a stop request is noted instead of ending this process, and
// treated as `how` says; once one is noted, no further program starts (its
// run ends as kStopped at once), and every wait of the sockets ends too.
void catch_stops(Stops how, unsigned bound_seconds = 10);
// The signal of the first stop request, or 0.
int stop_signal();
// Whether catch_stops was called.
bool stops_caught();
// Ends this process by that signal, as if it had never been caught (on
// Windows with the exit code of a program that Ctrl-C ended).
[[noreturn]] void end_by_signal(int signal);

}  // namespace host
