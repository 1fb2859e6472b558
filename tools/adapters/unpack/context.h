// The run of pkunzip on one upload: its state in one context, the upload
// and the files that may be archives (Source), the files written into DIR
// and their names, and every way the run ends for the upload (a rejection,
// untested) with its verdict line. Each way of unpacking (ways.h) works on
// this context.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "command/command.h"
#include "host/host.h"
#include "records/records.h"
#include "records/verdicts.h"
#include "tools/adapters/adapter.h"
#include "tools/adapters/archive/archive.h"
#include "tools/adapters/archive/zipreader.h"
#include "tools/adapters/bounds.h"

namespace unpack {

using adapter::cannot_work;
using adapter::finish;
using adapter::say;

inline constexpr int kUnpacked = command::kDone;
inline constexpr int kRejected = command::kFailed;

// A file written into DIR: its name there, its size, the member it holds;
// `gone` once an archive among them was unpacked in its place.
struct Written {
  std::string name;
  uint64_t size = 0;
  std::string member;
  bool gone = false;
  // Whether it may be an archive: false once its bytes were seen as they
  // were written and were none.
  bool may_be_archive = true;
};

struct Context {
  std::string upload;  // FILE as given
  std::string work;    // DIR
  adapters::Bounds bounds;
  // When the testing and unpacking of this upload must be over.
  std::chrono::steady_clock::time_point deadline;
  // What the upload may still unpack to, all it holds together, and the
  // bound of that in bytes.
  uint64_t bytes_left = 0;
  uint64_t members_left = 0;
  uint64_t byte_bound = 0;
  // What messages name: the upload, and the members down to the archive
  // at hand ("UP.ZIP: INNER.ZIP").
  std::string subject;
  std::vector<Written> written;
  std::unordered_set<std::string> taken;  // the names in DIR, in lower case
  // The private folder where the tools unpack, made when one first runs;
  // each run has a folder of its own in it.
  std::string private_dir;
  unsigned runs = 0;
  // What was found of the upload, for its verdict line: its outcome and
  // format, the way it was unpacked, and why.
  records::Verdict verdict;
};

// The run of this process.
Context& ctx();

bool past_deadline();
void check_stop();

// Every way out (adapter::start's tidy): the verdict line, the private
// folder removed, and every file in DIR unless the upload was unpacked.
void tidy(int code);

// The upload is damaged (1), for the reason `text` (after its name).
[[noreturn]] void reject(const std::string& text);
[[noreturn]] void reject_late();
[[noreturn]] void reject_members();
[[noreturn]] void reject_bytes();
std::string bound_text(uint64_t limit);
// Takes what a part of the upload declares it unpacks to from what is left.
void charge(uint64_t members, uint64_t bytes);

// What the fast path cannot vouch for: the slow path decides. `why` is
// the cause, for the verdict line's note.
struct NoVerdict {
  std::string why;
};

// How a file ended up when it was looked at as an archive.
enum class Found {
  kNoArchive,  // no tool opens it as one: it stays as it is
  kUnpacked,   // unpacked in its place
  kKeptWhole,  // unpacked, and kept whole too (members no tool can write)
};

// A file that may be an archive, opened for reading; an archive of a few
// megabytes is read whole at once (load()), which the many small reads of
// a directory then cost nothing.
class Source {
 public:
  static constexpr uint64_t kWhole = uint64_t{16} << 20;

  // Opens `path`; an upload that is missing or no file is rejected.
  explicit Source(const std::string& path) : path_(path) {
    host::Error e = file_.open(path);
    if (host::missing(e)) reject("does not exist");
    if (e) cannot_work("cannot open " + path + ": " + host::describe(e));
    if (!file_.is_plain()) reject("is not a file");
    size_ = file_.size();
  }

  void load() {
    if (size_ > kWhole || !whole_.empty()) return;
    std::vector<char> bytes(static_cast<size_t>(size_));
    read_or_fail(0, bytes.data(), bytes.size());
    whole_ = std::move(bytes);
  }

  uint64_t size() const { return size_; }
  const std::string& path() const { return path_; }

  archive::ReadAt reader() {
    return [this](uint64_t at, char* buf, size_t n, size_t& got) { return read_at(at, buf, n, got); };
  }

  // Bytes [at, at+n), which must be there.
  std::string bytes(uint64_t at, size_t n) {
    std::string s(n, '\0');
    read_or_fail(at, s.data(), n);
    return s;
  }
  std::string head() { return bytes(0, static_cast<size_t>(std::min<uint64_t>(size_, 512))); }
  std::string tail() {
    size_t n = static_cast<size_t>(std::min<uint64_t>(size_, archive::kZipTail));
    return bytes(size_ - n, n);
  }

  // After a read of reader() that failed.
  [[noreturn]] void read_failed() { read_failed(error_); }
  [[noreturn]] void read_failed(const host::Error& e) {
    cannot_work("cannot read " + path_ + ": " + host::describe(e));
  }

 private:
  int read_at(uint64_t at, char* buf, size_t n, size_t& got) {
    if (!whole_.empty() || size_ == 0) {
      got = at < size_ ? static_cast<size_t>(std::min<uint64_t>(n, size_ - at)) : 0;
      if (got > 0) std::memcpy(buf, whole_.data() + at, got);
      return 0;
    }
    error_ = file_.read_at(at, buf, n, got);
    return error_ ? 1 : 0;
  }
  void read_or_fail(uint64_t at, char* buf, size_t n) {
    size_t got = 0;
    if (host::Error e = file_.read_at(at, buf, n, got)) read_failed(e);
    if (got != n) cannot_work("cannot read " + path_ + ": it changed while it was read");
  }

  std::string path_;
  host::InputFile file_;
  host::Error error_;  // of the last read of reader() that failed
  uint64_t size_ = 0;
  std::vector<char> whole_;
};

// Writes `path` a piece at a time; a write that fails is the machine's.
class NewFile {
 public:
  explicit NewFile(const std::string& path) : path_(path) {
    if (host::Error e = f_.create(path)) cannot_work("cannot make " + path + ": " + host::describe(e));
  }
  bool write(const char* data, size_t n) {
    error_ = f_.write(data, n);
    return error_.ok();
  }
  void write(std::string_view s) {
    if (!write(s.data(), s.size())) failed();
  }
  void close() {
    error_ = f_.close();
    if (error_) failed();
  }
  [[noreturn]] void failed() { cannot_work("cannot write " + path_ + ": " + host::describe(error_)); }

 private:
  std::string path_;
  host::OutputFile f_;
  host::Error error_;
};

// The last part of a member's path as a file name that every host takes
// alike.
std::string safe_name(std::string_view path);
// A name in DIR that no file of this upload has: `base`, else base.1,
// base.2... (in any letter case, as on a host that ignores it).
std::string take_name(const std::string& base);

// Copies the first `n` bytes of `src` into DIR under a name of its own;
// `may_be_archive`: whether it is to be looked at as one.
void copy_into(Source& src, uint64_t n, const std::string& own_name, const std::string& member,
               bool may_be_archive = false);
// The upload's own name, for the copy of it in DIR.
std::string upload_name();

// An upload that no tool here can test: written into DIR whole, for the
// scanner, and passed on as untested (0); `package` would test it.
[[noreturn]] void untested(const std::string& format, const std::string& package, const std::string& why);

// DIR holds what was written and nothing else.
void check_work_folder();

}  // namespace unpack
