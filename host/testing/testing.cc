#include "host/testing/testing.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testing_support {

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
  if (host::current().open(path, host::OpenMode::kWrite, handle_) != host::kOk) handle_ = host::kNoFile;
}
HeldFile::~HeldFile() {
  if (handle_ != host::kNoFile) host::current().close(handle_);
}

// ---------------------------------------------------------------- faults

FaultHost::FaultHost() : real_(host::current()) { host::set_current(this); }
FaultHost::~FaultHost() { host::set_current(nullptr); }

void FaultHost::fail(Op op, int nth_call, int dos_code, bool every_time_after) {
  rules_[op] = Rule{calls_[op] + nth_call, dos_code, every_time_after};
}
int FaultHost::calls(Op op) const {
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}
int FaultHost::inject(Op op) {
  int n = ++calls_[op];
  auto it = rules_.find(op);
  if (it == rules_.end()) return 0;
  const Rule& r = it->second;
  if (n == r.nth || (r.sticky && n > r.nth)) return injected_ = r.code;
  return 0;
}

int FaultHost::map_name(std::string_view dos, std::string& path) { return real_.map_name(dos, path); }
int FaultHost::open(const std::string& path, host::OpenMode mode, host::Handle& h) {
  if (int c = inject(Op::kOpen)) return c;
  return real_.open(path, mode, h);
}
int FaultHost::read(host::Handle h, char* buf, size_t n, size_t& got) {
  if (int c = inject(Op::kRead)) { got = 0; return c; }
  return real_.read(h, buf, n, got);
}
int FaultHost::write(host::Handle h, const char* buf, size_t n, size_t& put) {
  if (int c = inject(Op::kWrite)) {
    // A full disk takes part of the block before it refuses.
    size_t part = n / 2;
    real_.write(h, buf, part, put);
    return c;
  }
  return real_.write(h, buf, n, put);
}
int FaultHost::close(host::Handle h) {
  int c = inject(Op::kClose);
  int rc = real_.close(h);
  return c ? c : rc;
}
int FaultHost::stat(host::Handle h, host::FileInfo& info) { return real_.stat(h, info); }
int FaultHost::stat(const std::string& path, host::FileInfo& info) { return real_.stat(path, info); }
int FaultHost::set_time(host::Handle h, host::FileTime t) {
  if (int c = inject(Op::kSetTime)) return c;
  return real_.set_time(h, t);
}
int FaultHost::remove(const std::string& path) {
  if (int c = inject(Op::kRemove)) return c;
  return real_.remove(path);
}
int FaultHost::move_file(const std::string& from, const std::string& to) {
  if (int c = inject(Op::kMove)) return c;
  return real_.move_file(from, to);
}
bool FaultHost::has_case_twin(const std::string& path) { return real_.has_case_twin(path); }
int FaultHost::list_dir(const std::string& path, std::vector<host::DirEntry>& out) {
  return real_.list_dir(path, out);
}
int FaultHost::begin_replace(const std::string& target, host::PendingReplace& p) {
  if (int c = inject(Op::kBeginReplace)) return c;
  return real_.begin_replace(target, p);
}
int FaultHost::commit_replace(host::PendingReplace& p) {
  if (int c = inject(Op::kCommitReplace)) {
    real_.abort_replace(p);
    return c;
  }
  return real_.commit_replace(p);
}
void FaultHost::abort_replace(host::PendingReplace& p) { real_.abort_replace(p); }
int FaultHost::find_program(const std::string& name, std::string& path) {
  return real_.find_program(name, path);
}
host::RunOutcome FaultHost::run_program(const std::string& path,
                                        const std::vector<std::string>& args) {
  return real_.run_program(path, args);
}
bool FaultHost::is_terminal(host::Stream s) { return !capture_console && real_.is_terminal(s); }
void FaultHost::out(std::string_view text) {
  if (capture_console) console.append(text); else real_.out(text);
}
void FaultHost::flush_out() {
  if (!capture_console) real_.flush_out();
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
std::string FaultHost::reason(int dos) {
  if (dos == injected_) return std::string(host::dos_error_text(dos));
  return real_.reason(dos);
}
void FaultHost::err(std::string_view text) {
  if (capture_console) errors.append(text); else real_.err(text);
}
int64_t FaultHost::monotonic_ms() { return real_.monotonic_ms(); }
std::optional<std::string> FaultHost::env(const std::string& name) { return real_.env(name); }
int FaultHost::lock_dir(const std::string& path, host::Handle& h) {
  return real_.lock_dir(path, h);
}

bool make_case_twins(const fs::path& dir, const std::string& upper, const std::string& lower) {
  write_file(dir / upper, "upper");
  write_file(dir / lower, "lower");
  return read_file(dir / upper) == "upper";
}

}  // namespace testing_support
