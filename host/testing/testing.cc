/*
 * Runs programs for tests, gives them scratch files, and stands in for the host so that chosen
 * calls fail or pause. Both run and Child build their launch with launch_of and turn the program's
 * end into an exit code or a signal with take_outcome. Scratch, ScopedEnv, HeldFile and Child undo
 * their effect in their destructors. FaultHost installs itself as the current host; its forwarding
 * methods are generated from host/calls.inc, and the fallible ones first ask inject, which counts
 * the call and applies the rule set by fail or hold.
 */
#include "host/testing/testing.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {
namespace {

// How long a program under test may run before it is killed.
constexpr int64_t kTimeoutMs = 120000;

// The name of a new empty file for a child's output.
std::string temp_output_name();
// A program's end by a signal (on Windows by a termination code) as a test
// sees it.
void ended_by_signal(RunResult& r, int code);
// A program's end by a kill from outside (host::Outcome::End::kKilled):
// the signal, on Windows 9 whatever exit code the kill left.
void ended_by_kill(RunResult& r, int code);
// What a program wrote to the console, its line ends as on every host.
std::string console_lines(std::string text);

// Leaves standard output and error to the caller, since run collects them through pipes and Child
// sends output to a file. An empty cwd or stdin_file means this process's folder and the null
// device.
host::Launch launch_of(const std::string& exe, const std::vector<std::string>& args,
                       const RunOptions& options) {
  host::Launch l;
  l.program = exe;
  l.args = args;
  l.verbatim = true;
  l.in = options.stdin_file.empty() ? host::Redirect::null() : host::Redirect::file(options.stdin_file);
  l.cwd = options.cwd.string();
  for (const auto& [name, value] : options.env) l.env.emplace_back(name, value);
  return l;
}

// Expects a fresh RunResult: an exit sets only exit_code, so signal stays 0, while an end by the
// watch sets only signal and leaves exit_code at -1. A program that could not be started reads as
// exit code 127, the shell's code for a command not found, so a test cannot tell it from a program
// that exits with 127 itself.
void take_outcome(const host::Outcome& o, RunResult& r) {
  using End = host::Outcome::End;
  switch (o.end) {
    case End::kExited: r.exit_code = o.code; break;
    case End::kSignal: ended_by_signal(r, o.code); break;
    case End::kKilled: ended_by_kill(r, o.code); break;
    case End::kWatch: r.signal = 9; break;  // killed: it ran too long
    case End::kNotStarted: r.exit_code = 127; break;
    case End::kFileLimit:
    case End::kStopped: r.signal = o.code; break;
  }
}

}  // namespace

RunResult run(const std::string& exe, const std::vector<std::string>& args,
              const RunOptions& options) {
  RunResult r;
  host::Launch l = launch_of(exe, args, options);
  l.out = host::Redirect::pipe([&r](std::string_view d) {
    r.out.append(d);
    return true;
  });
  l.err = host::Redirect::pipe([&r](std::string_view d) {
    r.err.append(d);
    return true;
  });
  host::Host& h = host::current();
  const int64_t deadline = h.monotonic_ms() + kTimeoutMs;
  // The output callbacks return true every time, so this deadline is the only thing here that ends
  // the run as kWatch. It is looked at about every 500 ms, so a hung program is ended up to about
  // half a second after its two minutes.
  l.watch = [&h, deadline] { return h.monotonic_ms() < deadline; };
  l.watch_ms = 500;
  take_outcome(h.run(l), r);
  // Converted only once the program has ended, because the pieces handed to the callback may be
  // cut anywhere, even inside a line end.
  r.out = console_lines(std::move(r.out));
  r.err = console_lines(std::move(r.err));
  return r;
}

// No watch is set, so the time limit of run does not apply: a child runs until it ends or is
// killed.
Child::Child(const std::string& exe, const std::vector<std::string>& args,
             const RunOptions& options)
    : out_(temp_output_name()) {
  host::Launch l = launch_of(exe, args, options);
  l.out = host::Redirect::file(out_);
  l.err = host::Redirect::null();
  if (host::Error e = process_.start(l))
    throw std::runtime_error("cannot start " + exe + ": " + host::describe(e));
}

Child::~Child() {
  // The order matters: waiting without the kill could last as long as the program does, and on
  // Windows a file the child still holds open may refuse to be removed.
  process_.kill();
  process_.wait();
  host::current().remove_file(out_);
}

void Child::kill() { process_.kill(); }

void Child::signal(int sig) { process_.signal(sig); }

RunResult Child::wait() {
  RunResult r;
  take_outcome(process_.wait(), r);
  // Read after the process has ended, so the file holds all it wrote. Standard error went to the
  // null device, and err stays empty.
  r.out = console_lines(read_file(out_));
  return r;
}

std::string linux_program(const std::string& name) {
  RunResult r = run_linux("/bin/sh", {"-c", "command -v " + name});
  // Keeps the first line only: "/usr/bin/unzip\n" is cut at index 14. Without a newline, find
  // gives npos and the whole text is kept.
  return r.exit_code == 0 ? r.out.substr(0, r.out.find('\n')) : "";
}

RunResult run_in(const fs::path& cwd, const std::string& exe, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env) {
  RunOptions o;
  o.cwd = cwd;
  o.env = env;
  return run(exe, args, o);
}

Scratch::Scratch() {
  std::random_device rd;
  fs::path base = fs::temp_directory_path();
  for (int i = 0; i < 100; ++i) {
    fs::path p = base / ("filearea-test-" + std::to_string(rd()) + std::to_string(rd()));
    // create_directory returns false when the folder already exists, so a name in use leads to
    // another try and a folder is never shared; other failures throw at once.
    if (fs::create_directory(p)) {
      path_ = fs::canonical(p);
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch folder");
}

Scratch::~Scratch() {
  // The error_code forms keep the file system calls here from throwing out of a destructor. An
  // error ends the walk early, but the removal is still tried.
  std::error_code ec;
  // Read-only files and folders left by a test must not keep it from going.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    set_writable(it->path());
  fs::remove_all(path_, ec);
}

void Scratch::write(const std::string& name, const std::string& bytes) const {
  write_file(path_ / name, bytes);
}
std::string Scratch::read(const std::string& name) const { return read_file(path_ / name); }
bool Scratch::exists(const std::string& name) const {
  std::error_code ec;
  // The link itself is looked at, not its target, so a dangling symbolic link counts as existing.
  return fs::exists(fs::symlink_status(path_ / name, ec));
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + p.string());
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}


// The old value is saved before the new one is set. An unset variable is saved as no value,
// distinct from an empty one, and the destructor then removes the variable again.
ScopedEnv::ScopedEnv(const std::string& name, const char* value)
    : name_(name), saved_(host::current().env(name)) {
  set_env(name, value);
}
ScopedEnv::~ScopedEnv() { set_env(name_, saved_ ? saved_->c_str() : nullptr); }

HeldFile::HeldFile(const std::string& path) {
  // A failed open does not throw; the handle is put back to kNoFile, so held() tells the test and
  // the destructor closes nothing.
  if (host::current().open(path, host::OpenMode::kWrite, handle_)) handle_ = host::kNoFile;
}
HeldFile::~HeldFile() {
  if (handle_ != host::kNoFile) host::current().close(handle_);
}

}  // namespace testing_support

// ---------------------------------------------------------------- faults

namespace host {

// The real host must be fetched before this object takes its place, or every forwarded call would
// come back here.
FaultHost::FaultHost() : real_(current()) { set_current(this); }
FaultHost::~FaultHost() { set_current(nullptr); }

void FaultHost::fail(Op op, int nth_call, Code code, bool every_time_after) {
  // Counts from now, not from the start: after 3 calls, nth_call 1 makes the 4th fail. An
  // operation has one rule, so a later fail or hold replaces it.
  rules_[op] = Rule{calls_[op] + nth_call, code, every_time_after};
}
void FaultHost::hold(Op op, int nth_call) {
  Rule r;
  r.nth = calls_[op] + nth_call;
  r.hold = true;
  rules_[op] = r;
}
int FaultHost::calls(Op op) const {
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}
Error FaultHost::inject(Op op) {
  // Counted before any rule is looked up, so calls made without a rule, and those made to fail,
  // count too. With nth 4, call 4 fails; call 5 fails only if the rule is sticky.
  int n = ++calls_[op];
  auto it = rules_.find(op);
  if (it == rules_.end()) return Error();
  const Rule& r = it->second;
  if (r.hold) {
    if (n != r.nth) return Error();
    std::ofstream(kHeldMark).close();
    // If the mark could not be made, the loop ends at once and the call goes ahead without a
    // pause.
    for (int waited = 0; waited < 120000 && std::filesystem::exists(kHeldMark); waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Error();
  }
  if (n == r.nth || (r.sticky && n > r.nth)) return Error(r.code);
  return Error();
}

// The calls, each as the list of them says.
#define HOST_FALLIBLE(op, name, result, call, params, args, on_fault) \
  result FaultHost::call params {                                        \
    if (Error e = inject(Op::op)) return on_fault;                       \
    return real_.call args;                                              \
  }
// For a further call under an operation that already has a name: both share one count and one
// rule.
#define HOST_FALLIBLE_AGAIN(op, result, call, params, args, on_fault) \
  HOST_FALLIBLE(op, "", result, call, params, args, on_fault)
#define HOST_PLAIN(result, call, params, args) \
  result FaultHost::call params { return real_.call args; }
#define HOST_CONSOLE(result, call, params, args, captured) \
  result FaultHost::call params { return capture_console ? captured : real_.call args; }
// Runs the base class's own version on this object, so virtual host calls made inside it come back
// through the overrides here and can be made to fail; forwarding to real_ would bypass the rules.
#define HOST_COMPOSED(result, call, params, args) \
  result FaultHost::call params { return Host::call args; }
#include "host/calls.inc"

}  // namespace host

namespace testing_support {

namespace {

// Each operation by the name a command line gives it.
constexpr std::pair<std::string_view, FaultHost::Op> kOps[] = {
#define HOST_FALLIBLE(op, name, result, call, params, args, on_fault) {name, FaultHost::Op::op},
#include "host/calls.inc"
};

// Checked at compile time, because fault_op takes the first match and a second operation of the
// same name could never be chosen.
constexpr bool names_differ() {
  for (size_t i = 0; i < std::size(kOps); ++i)
    for (size_t j = i + 1; j < std::size(kOps); ++j)
      if (kOps[i].first == kOps[j].first) return false;
  return true;
}
static_assert(names_differ(), "two operations of the fault host have one name");

}  // namespace

bool fault_op(std::string_view name, FaultHost::Op& op) {
  for (const auto& [n, o] : kOps)
    if (n == name) {
      op = o;
      return true;
    }
  return false;
}

bool fault_code(std::string_view name, host::Code& code) {
  static const std::pair<std::string_view, host::Code> kCodes[] = {
    {"file-not-found", host::Code::kFileNotFound},
    {"path-not-found", host::Code::kPathNotFound},
    {"no-handle", host::Code::kNoHandle},
    {"access-denied", host::Code::kAccessDenied},
    {"invalid-handle", host::Code::kInvalidHandle},
    {"write-fault", host::Code::kWriteFault},
    {"read-fault", host::Code::kReadFault},
    {"general-failure", host::Code::kGeneralFailure},
    {"sharing-violation", host::Code::kSharingViolation},
    {"disk-full", host::Code::kDiskFull},
    {"file-exists", host::Code::kFileExists},
    {"timed-out", host::Code::kTimedOut},
    {"stopped", host::Code::kStopped},
    {"no-address", host::Code::kNoAddress}
  };
  for (const auto& [n, c] : kCodes)
    if (n == name) {
      code = c;
      return true;
    }
  return false;
}

bool make_case_twins(const fs::path& dir, const std::string& upper, const std::string& lower) {
  write_file(dir / upper, "upper");
  write_file(dir / lower, "lower");
  // Where case is ignored, the second write empties and refills the first file, so reading `upper`
  // gives "lower" and the result is false.
  return read_file(dir / upper) == "upper";
}

}  // namespace testing_support

#ifdef _WIN32
#include "host/testing/win32.inc"
#else
#include "host/testing/posix.inc"
#endif
