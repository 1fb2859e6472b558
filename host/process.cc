// Programs: the launcher's policy, the same on every host. How a program
// is watched, how long it may run after a stop request, when it and all
// it started are ended, how its piped output reaches the takers, when the
// pipes that a child it left behind still holds are let go, and what its
// end makes of the Outcome are decided here, once. Each host's process.inc
// (posix/ or win32/) gives only the primitives below, and besides them
// host::Process (started by the same primitive, waited for later), the
// search along PATH, the environment and the catching of stop requests.
//
// The primitives each host gives, in its namespace host::(anonymous):
//
//   class Child  one program that run starts, and the pipes of its output:
//     Error start(const Launch& l)  starts it, in a process group (on
//         Windows a job) of its own when own_group(l) says so, with its
//         redirections and limits; its piped outputs are read by read()
//     void go()             lets it run, known to the stop handler
//     bool done()           whether it has ended; once true, it stays so
//     Woke wait(int64_t ms) waits until something happens to it (its end,
//         output on a pipe, a stop request), at most `ms` (-1: no bound)
//     bool read(int which, std::string_view& got)  what came on the pipe
//         of standard output (0) or error (1) since the last read, valid
//         until the next read; false once that pipe is closed (or was
//         never piped)
//     void end()            ends it, and all its group, at once
//     void pass_on(int sig) hands a stop request on to its group
//     void let_go()         lets go of pipes that something other than the
//         program still holds open after its end
//     Outcome outcome(const Launch& l)  waits for its end and tells it
//     void end_rest()       ends what is left of its group after its end
//   kEndedWaitMs  how long one wait is once the program has ended
//   kLetGoMs      how long after the end a wait that brings nothing lets
//                 the pipes go
//   void handle_stops()  from now on catches the stop requests, noting the
//       first for stop_signal() and treating it as g_how says
//   Outcome run_program(const Launch& l), which each host's run calls, is
//   this file's.

#include "host/process.h"

#include <chrono>
#include <string>
#include <string_view>

#include "host/host.h"

namespace host {
namespace {

// How stop requests are treated once catch_stops was called; each host's
// handler of the requests reads these too.
bool g_caught = false;
Stops g_how = Stops::kPassOn;
int64_t g_bound_ms = 10000;

// Whether the program of `l` runs in a process group (a job) of its own:
// a tool always, so that ending it ends all it started; any program once
// stops are passed on, so that the request reaches it and its children.
bool own_group(const Launch& l) { return l.tool || (g_caught && g_how == Stops::kPassOn); }

// What a wait for a program brought.
enum class Woke {
  kSomething,  // its end, output, or a stop request
  kNothing,    // the time ran out first
  kFailed,     // the wait itself failed: the program is ended
};

Outcome run_program(const Launch& l);

}  // namespace
}  // namespace host

#ifdef _WIN32
#include "host/win32/process.inc"
#else
#include "host/posix/process.inc"
#endif

namespace host {
namespace {

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Outcome stopped(int sig) {
  Outcome o;
  o.end = Outcome::End::kStopped;
  o.code = sig;
  return o;
}

// One program run from its start to its end: what happened to it so far,
// and the turns of the wait that takes it there.
class Run {
 public:
  Run(const Launch& l, Child& c) : l_(l), c_(c) {
    if (l.watch) next_watch_ = now_ms() + l.watch_ms;
  }

  Outcome to_the_end() {
    // A request that came while the program was being started.
    if (int sig = stop_signal()) {
      if (g_how == Stops::kEndProgram) c_.end();
      else c_.pass_on(sig);
    }
    while (true) {
      bool open = take_output();
      int64_t now = now_ms();
      if (!exited_ && c_.done()) {
        exited_ = true;
        exited_at_ = now;
      }
      if (exited_ && !open) break;
      keep_stops(now);
      keep_watch(now);
      Woke woke = c_.wait(timeout(now));
      if (woke == Woke::kFailed) break;
      // Once it has ended and its pipes bring nothing more, whatever still
      // holds them is not the program (a child it left behind).
      if (exited_ && woke == Woke::kNothing && now_ms() - exited_at_ >= kLetGoMs) c_.let_go();
    }
    if (!exited_) c_.end();
    Outcome ended = c_.outcome(l_);
    // Whatever of the group outlives its leader after a stop goes too.
    if (passed_on_) c_.end_rest();
    if (stop_signal() != 0 && g_how == Stops::kEndProgram) return stopped(stop_signal());
    if (killed_ && !passed_on_) {
      Outcome o;
      o.end = Outcome::End::kWatch;
      return o;
    }
    return ended;
  }

 private:
  // Hands what the pipes brought to their takers; whether a pipe is still
  // open. A taker that says no ends the program.
  bool take_output() {
    const std::function<bool(std::string_view)>* take[2] = {&l_.out.take, &l_.err.take};
    bool open = false;
    for (int which = 0; which < 2; ++which) {
      std::string_view got;
      if (c_.read(which, got)) open = true;
      if (!got.empty() && !killed_ && !(*take[which])(got)) end_program();
    }
    return open;
  }

  // Under kEndProgram a stop request ends the program at once. Under
  // kPassOn the program had the request too (its group was handed it): it
  // has the bound to end, then it and all it started are ended.
  void keep_stops(int64_t now) {
    if (stop_signal() == 0 || exited_ || killed_) return;
    if (g_how == Stops::kEndProgram) {
      end_program();
    } else if (!passed_on_) {
      passed_on_ = true;
      stop_deadline_ = now + g_bound_ms;
    } else if (now >= stop_deadline_) {
      c_.end();
      killed_ = true;
    }
  }

  // The watch, about every watch_ms while the program runs; false ends it.
  void keep_watch(int64_t now) {
    if (exited_ || killed_ || stop_signal() != 0 || next_watch_ == 0 || now < next_watch_) return;
    if (!l_.watch()) end_program();
    next_watch_ = now_ms() + l_.watch_ms;
  }

  // Until the next watch or the end of the stop's bound, whichever comes
  // first; once the program has ended, a short wait for what its pipes
  // still hold.
  int64_t timeout(int64_t now) const {
    if (exited_) return kEndedWaitMs;
    int64_t until = 0;
    if (next_watch_ && !killed_ && stop_signal() == 0) until = next_watch_;
    if (passed_on_ && !killed_ && (until == 0 || stop_deadline_ < until)) until = stop_deadline_;
    if (until == 0) return -1;
    return until > now ? until - now : 0;
  }

  void end_program() {
    if (!killed_ && !exited_) c_.end();
    killed_ = true;
  }

  const Launch& l_;
  Child& c_;
  int64_t next_watch_ = 0;     // when the watch is called next; 0: never
  int64_t stop_deadline_ = 0;  // when a program told of a stop is ended
  int64_t exited_at_ = 0;
  bool killed_ = false;        // ended from here (the watch, a taker, a stop)
  bool exited_ = false;
  bool passed_on_ = false;     // a stop request was passed on to it
};

Outcome run_program(const Launch& l) {
  if (int sig = stop_signal()) return stopped(sig);
  Child c;
  if (Error e = c.start(l)) {
    Outcome o;
    o.error = e;
    return o;
  }
  c.go();
  return Run(l, c).to_the_end();
}

}  // namespace

void catch_stops(Stops how, unsigned bound_seconds) {
  g_how = how;
  g_bound_ms = int64_t{bound_seconds} * 1000;
  g_caught = true;
  handle_stops();
}

bool stops_caught() { return g_caught; }

}  // namespace host
