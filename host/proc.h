// Running outside tools for the tool adapters: a program started with its
// arguments, standard input empty and no controlling terminal (so no tool
// can stop to ask for a password), its output handed over as it comes or
// thrown away, with a limit on the size of any file it writes, and watched
// while it runs. And the signals that ask this process to stop (Ctrl-C, a
// terminal hanging up, a polite kill): they end a running tool at once and
// are noted, so that the caller can tidy up before it ends. One interface;
// proc-posix.cc and proc-win32.cc implement it. On Windows the stop
// signals are Ctrl-C, Ctrl-Break and the console closing, and file_bytes
// is not enforced (the host has no such limit): the watch keeps it. A stop
// signal or the end of a watch ends the tool with all it started.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace host::proc {

struct Command {
  std::string program;  // a path, as find() gives it
  std::vector<std::string> args;
  uint64_t file_bytes = 0;  // largest file the tool may write; 0: no limit
  // Most memory (address space) the tool may take, each of its processes;
  // 0: no limit. Past it the tool's allocations fail.
  uint64_t memory_bytes = 0;
  // Standard output and standard error as they come; a missing one is
  // thrown away. Returning false ends the tool (kWatch).
  std::function<bool(std::string_view)> out;
  std::function<bool(std::string_view)> err;
  // Called about every watch_ms while the tool runs; false ends it.
  std::function<bool()> watch;
  unsigned watch_ms = 100;
};

enum class End {
  kExited,       // code: its exit code
  kSignal,       // code: the signal that ended it (a crash; on Windows the exception code)
  kFileLimit,    // it wrote past file_bytes
  kWatch,        // watch or an output callback asked to end it
  kInterrupted,  // this process was asked to stop (stop_signal() says how)
  kNotStarted,   // code: the host's error number
};

struct Outcome {
  End end = End::kNotStarted;
  int code = 0;
};

// Runs the command and waits for its end.
Outcome run(const Command& c);

// The path of the program `name` on PATH, or empty. On Windows a name
// without an extension is tried with each of PATHEXT's.
std::string find(const std::string& name);

// From now on an interrupt, hang-up or termination request ends the running
// tool and is noted instead of ending this process.
void catch_stop_signals();
// The stop signal that arrived, or 0.
int stop_signal();
// Ends this process by the signal that asked it to stop, as if it had not
// been caught (on Windows: with the exit code of a program ended by Ctrl-C).
[[noreturn]] void end_by_signal(int signal);

}  // namespace host::proc
