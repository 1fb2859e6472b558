#include "host/testing/testing.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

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
  l.watch = [&h, deadline] { return h.monotonic_ms() < deadline; };
  l.watch_ms = 500;
  take_outcome(h.run(l), r);
  r.out = console_lines(std::move(r.out));
  r.err = console_lines(std::move(r.err));
  return r;
}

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
  process_.kill();
  process_.wait();
  host::current().remove_file(out_);
}

void Child::kill() { process_.kill(); }

void Child::signal(int sig) { process_.signal(sig); }

RunResult Child::wait() {
  RunResult r;
  take_outcome(process_.wait(), r);
  r.out = console_lines(read_file(out_));
  return r;
}

std::string linux_program(const std::string& name) {
  RunResult r = run_linux("/bin/sh", {"-c", "command -v " + name});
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
    if (fs::create_directory(p)) {
      path_ = fs::canonical(p);
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch folder");
}

Scratch::~Scratch() {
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


ScopedEnv::ScopedEnv(const std::string& name, const char* value)
    : name_(name), saved_(host::current().env(name)) {
  set_env(name, value);
}
ScopedEnv::~ScopedEnv() { set_env(name_, saved_ ? saved_->c_str() : nullptr); }

HeldFile::HeldFile(const std::string& path) {
  if (host::current().open(path, host::OpenMode::kWrite, handle_)) handle_ = host::kNoFile;
}
HeldFile::~HeldFile() {
  if (handle_ != host::kNoFile) host::current().close(handle_);
}

// ---------------------------------------------------------------- faults

using host::Error;

FaultHost::FaultHost() : real_(host::current()) { host::set_current(this); }
FaultHost::~FaultHost() { host::set_current(nullptr); }

void FaultHost::fail(Op op, int nth_call, host::Code code, bool every_time_after) {
  rules_[op] = Rule{calls_[op] + nth_call, code, every_time_after};
}
int FaultHost::calls(Op op) const {
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}
Error FaultHost::inject(Op op) {
  int n = ++calls_[op];
  auto it = rules_.find(op);
  if (it == rules_.end()) return Error();
  const Rule& r = it->second;
  if (n == r.nth || (r.sticky && n > r.nth)) return Error(r.code);
  return Error();
}

void FaultHost::allow_caches(const host::Caches& caches) { real_.allow_caches(caches); }
Error FaultHost::map_name(std::string_view dos, std::string& path) { return real_.map_name(dos, path); }
bool FaultHost::has_case_twin(const std::string& path) { return real_.has_case_twin(path); }
Error FaultHost::open(const std::string& path, host::OpenMode mode, host::Handle& h) {
  if (Error e = inject(Op::kOpen)) return e;
  return real_.open(path, mode, h);
}
Error FaultHost::read(host::Handle h, char* buf, size_t n, size_t& got) {
  if (Error e = inject(Op::kRead)) {
    got = 0;
    return e;
  }
  return real_.read(h, buf, n, got);
}
Error FaultHost::read_at(host::Handle h, uint64_t offset, char* buf, size_t n, size_t& got) {
  if (Error e = inject(Op::kReadAt)) {
    got = 0;
    return e;
  }
  return real_.read_at(h, offset, buf, n, got);
}
Error FaultHost::write(host::Handle h, const char* buf, size_t n, size_t& put) {
  if (Error e = inject(Op::kWrite)) {
    // A full disk takes part of the block before it refuses.
    size_t part = n / 2;
    real_.write(h, buf, part, put);
    return e;
  }
  return real_.write(h, buf, n, put);
}
// The copy goes by read and write, so that their faults reach it too.
Error FaultHost::copy_rest(host::Handle in, host::Handle out, std::vector<char>& block) {
  return Host::copy_rest(in, out, block);
}
Error FaultHost::close(host::Handle h) {
  Error injected = inject(Op::kClose);
  Error e = real_.close(h);
  return injected ? injected : e;
}
Error FaultHost::stat(host::Handle h, host::FileInfo& info) {
  if (Error e = inject(Op::kStat)) return e;
  return real_.stat(h, info);
}
Error FaultHost::stat(const std::string& path, host::FileInfo& info) {
  if (Error e = inject(Op::kStat)) return e;
  return real_.stat(path, info);
}
Error FaultHost::set_time(host::Handle h, host::FileTime t) {
  if (Error e = inject(Op::kSetTime)) return e;
  return real_.set_time(h, t);
}
Error FaultHost::remove(const std::string& path) {
  if (Error e = inject(Op::kRemove)) return e;
  return real_.remove(path);
}
Error FaultHost::list_dir(const std::string& path, std::vector<host::DirEntry>& out) {
  if (Error e = inject(Op::kListDir)) return e;
  return real_.list_dir(path, out);
}
Error FaultHost::move_file(const std::string& from, const std::string& to) {
  if (Error e = inject(Op::kMove)) return e;
  return real_.move_file(from, to);
}
Error FaultHost::begin_replace(const std::string& target, host::PendingReplace& p) {
  if (Error e = inject(Op::kBeginReplace)) return e;
  return real_.begin_replace(target, p);
}
Error FaultHost::commit_replace(host::PendingReplace& p) {
  if (Error e = inject(Op::kCommitReplace)) {
    real_.abort_replace(p);
    return e;
  }
  return real_.commit_replace(p);
}
void FaultHost::abort_replace(host::PendingReplace& p) { real_.abort_replace(p); }
Error FaultHost::lock_dir(const std::string& path, host::Handle& h) {
  if (Error e = inject(Op::kLockDir)) return e;
  return real_.lock_dir(path, h);
}
Error FaultHost::can_write(const std::string& path) {
  if (Error e = inject(Op::kCanWrite)) return e;
  return real_.can_write(path);
}
Error FaultHost::read_link(const std::string& path, std::string& target) {
  return real_.read_link(path, target);
}
Error FaultHost::kind_of(const std::string& path, host::Kind& kind) {
  if (Error e = inject(Op::kKindOf)) return e;
  return real_.kind_of(path, kind);
}
Error FaultHost::first_names(const std::string& dir, size_t limit, std::vector<std::string>& names,
                             bool& more) {
  if (Error e = inject(Op::kFirstNames)) return e;
  return real_.first_names(dir, limit, names, more);
}
Error FaultHost::make_dir(const std::string& path) {
  if (Error e = inject(Op::kMakeDir)) return e;
  return real_.make_dir(path);
}
Error FaultHost::make_temp_dir(const std::string& prefix, std::string& path) {
  if (Error e = inject(Op::kMakeTempDir)) return e;
  return real_.make_temp_dir(prefix, path);
}
Error FaultHost::walk(const std::string& root, const std::function<bool(const host::Entry&)>& visit,
                      host::WalkMode mode) {
  if (Error e = inject(Op::kWalk)) return e;
  return real_.walk(root, visit, mode);
}
Error FaultHost::move_new(const std::string& from, const std::string& to) {
  if (Error e = inject(Op::kMoveNew)) return e;
  return real_.move_new(from, to);
}
Error FaultHost::remove_file(const std::string& path) {
  if (Error e = inject(Op::kRemoveFile)) return e;
  return real_.remove_file(path);
}
Error FaultHost::remove_tree(const std::string& path) {
  if (Error e = inject(Op::kRemoveTree)) return e;
  return real_.remove_tree(path);
}
Error FaultHost::write_new(const std::string& path, std::string_view bytes) {
  if (Error e = inject(Op::kWriteNew)) return e;
  return real_.write_new(path, bytes);
}
Error FaultHost::free_bytes(const std::string& path, uint64_t& bytes) {
  if (Error e = inject(Op::kFreeBytes)) return e;
  return real_.free_bytes(path, bytes);
}
host::Outcome FaultHost::run(const host::Launch& launch) {
  if (Error e = inject(Op::kRun)) {
    host::Outcome o;
    o.error = e;
    return o;
  }
  return real_.run(launch);
}
Error FaultHost::find_program(const std::string& name, std::string& path) {
  if (Error e = inject(Op::kFindProgram)) return e;
  return real_.find_program(name, path);
}
std::optional<std::string> FaultHost::env(const std::string& name) { return real_.env(name); }
Error FaultHost::set_env(const std::string& name, const std::string& value) {
  if (Error e = inject(Op::kSetEnv)) return e;
  return real_.set_env(name, value);
}
Error FaultHost::change_dir(const std::string& path) {
  if (Error e = inject(Op::kChangeDir)) return e;
  return real_.change_dir(path);
}
int64_t FaultHost::monotonic_ms() { return real_.monotonic_ms(); }
bool FaultHost::is_terminal(host::Stream s) { return !capture_console && real_.is_terminal(s); }
void FaultHost::out(std::string_view text) {
  if (capture_console) console.append(text);
  else real_.out(text);
}
void FaultHost::out_glyphs(std::string_view pc_bytes) {
  if (capture_console) console.append(pc_bytes);
  else real_.out_glyphs(pc_bytes);
}
void FaultHost::flush_out() {
  if (!capture_console) real_.flush_out();
}
void FaultHost::err(std::string_view text) {
  if (capture_console) errors.append(text);
  else real_.err(text);
}
void FaultHost::clear_screen() {
  if (!capture_console) real_.clear_screen();
}
void FaultHost::place_cursor(int row, int column) {
  if (!capture_console) real_.place_cursor(row, column);
}
host::ConsoleText FaultHost::console_text() { return real_.console_text(); }
void FaultHost::wait_for_key() {
  if (!capture_console) real_.wait_for_key();
}
int FaultHost::console_columns() { return real_.console_columns(); }
int FaultHost::console_rows() { return real_.console_rows(); }
Error FaultHost::connect(const std::string& address, int timeout_ms, host::Socket& s) {
  if (Error e = inject(Op::kConnect)) return e;
  return real_.connect(address, timeout_ms, s);
}
Error FaultHost::send(host::Socket s, std::string_view bytes, int timeout_ms) {
  if (Error e = inject(Op::kSend)) return e;
  return real_.send(s, bytes, timeout_ms);
}
Error FaultHost::send_file(host::Socket s, host::Handle file, char byte, int timeout_ms) {
  if (Error e = inject(Op::kSendFile)) return e;
  return real_.send_file(s, file, byte, timeout_ms);
}
Error FaultHost::receive(host::Socket s, char* buf, size_t n, size_t& got, int timeout_ms) {
  if (Error e = inject(Op::kReceive)) {
    got = 0;
    return e;
  }
  return real_.receive(s, buf, n, got, timeout_ms);
}
void FaultHost::close_socket(host::Socket s) { real_.close_socket(s); }
Error FaultHost::listen(const std::string& path, host::Socket& s) {
  if (Error e = inject(Op::kListen)) return e;
  return real_.listen(path, s);
}
Error FaultHost::accept(host::Socket listener, int timeout_ms, host::Socket& connection) {
  if (Error e = inject(Op::kAccept)) return e;
  return real_.accept(listener, timeout_ms, connection);
}

bool fault_op(std::string_view name, FaultHost::Op& op) {
  static const std::pair<std::string_view, FaultHost::Op> kOps[] = {
    {"open", FaultHost::Op::kOpen},
    {"read", FaultHost::Op::kRead},
    {"read-at", FaultHost::Op::kReadAt},
    {"write", FaultHost::Op::kWrite},
    {"close", FaultHost::Op::kClose},
    {"stat", FaultHost::Op::kStat},
    {"set-time", FaultHost::Op::kSetTime},
    {"remove", FaultHost::Op::kRemove},
    {"list-dir", FaultHost::Op::kListDir},
    {"begin-replace", FaultHost::Op::kBeginReplace},
    {"commit-replace", FaultHost::Op::kCommitReplace},
    {"move", FaultHost::Op::kMove},
    {"lock-dir", FaultHost::Op::kLockDir},
    {"can-write", FaultHost::Op::kCanWrite},
    {"kind-of", FaultHost::Op::kKindOf},
    {"first-names", FaultHost::Op::kFirstNames},
    {"make-dir", FaultHost::Op::kMakeDir},
    {"make-temp-dir", FaultHost::Op::kMakeTempDir},
    {"walk", FaultHost::Op::kWalk},
    {"move-new", FaultHost::Op::kMoveNew},
    {"remove-file", FaultHost::Op::kRemoveFile},
    {"remove-tree", FaultHost::Op::kRemoveTree},
    {"write-new", FaultHost::Op::kWriteNew},
    {"free-bytes", FaultHost::Op::kFreeBytes},
    {"run", FaultHost::Op::kRun},
    {"find-program", FaultHost::Op::kFindProgram},
    {"set-env", FaultHost::Op::kSetEnv},
    {"change-dir", FaultHost::Op::kChangeDir},
    {"connect", FaultHost::Op::kConnect},
    {"send", FaultHost::Op::kSend},
    {"send-file", FaultHost::Op::kSendFile},
    {"receive", FaultHost::Op::kReceive},
    {"listen", FaultHost::Op::kListen},
    {"accept", FaultHost::Op::kAccept}
  };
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
  return read_file(dir / upper) == "upper";
}

}  // namespace testing_support

#ifdef _WIN32
#include "host/testing/win32.inc"
#else
#include "host/testing/posix.inc"
#endif
