// pkunzip FILE DIR: tests the upload FILE and unpacks it into the work
// folder DIR, every file directly in DIR (folders flattened), for the test
// batch that runbat runs.
//
// The rule: the upload passes only when every byte that any common
// unpacker would write from it has been written into DIR as a plain file,
// for the scanner to see. So the upload is unpacked once, every CRC checked
// while its bytes are written, and rejected whenever what it holds is not
// plain:
//   - its format is found from its first and last bytes, never from its
//     name (tools/adapters/archive/formats.h: one row a format, with its tool);
//   - a zip's structure is read here (tools/adapters/archive/zipreader.h), and must be the
//     one that every unpacker finds; its stored, deflated, shrunk and
//     imploded members are unpacked here (tools/adapters/archive/inflate.h), the others (and
//     a shrunk or imploded one that fails here) by unzip or 7zz from an
//     archive of those members alone that this program writes;
//   - an lzh's headers are read here (tools/adapters/archive/lzhreader.h), and lhasa
//     unpacks the members, those of one name each in a run of its own;
//   - the other formats of the table are listed by 7zz
//     (tools/adapters/archive/listing.h), then unpacked by it; an archive
//     with bytes in front of it or after it, or that 7zz warns of, is
//     rejected;
//   - a member that is a link, device, fifo or socket, encrypted, or whose
//     name leads out of its folder rejects the upload; the files a tool
//     wrote must be the members it was handed, with their sizes;
//   - a tool's result counts only with its own words for it (its exit
//     code may be whatever killed it left), else it did not finish (126);
//   - every member is kept: members of one name get .1, .2... appended;
//   - an archive among the members, of any format tested here, is unpacked
//     in its place by the same rules, down to the depth bound, so that the
//     scanner never has to open one;
//   - a program in front of a zip (a self-extractor) is written too, under
//     the archive's name.
// The bounds (tools/adapters/bounds.h) hold for the upload and all it holds
// together: bytes, members, depth, time; an outside tool runs with one
// thread where threads multiply memory, and within the memory bound.
// Tools unpack into a private folder under the temporary folder (TMPDIR);
// it goes on every way out, Ctrl-C and SIGTERM included, and an upload
// that is rejected leaves DIR as empty as it was.
//
// Exit codes: 0 unpacked; 1 the upload is damaged, is no archive, holds a
// member that is not plain, leads out of its folder or is encrypted, is
// past an unpack bound, or cannot be tested here (a format or packing
// method that no installed tool knows: the message names the package that
// has it); 2 wrong usage; 126 the machine is at fault (DIR missing or not
// empty, a tool killed or ended without its words for its result, no space, no permission, an I/O error, neither unzip nor 7zz
// installed), which runbat takes as "the test never ran" and stops the
// batch. A fault of the machine never ends with 1, and an upload never
// with 126.
//
// pkunzip --self-check: 0 when a small zip made here unpacks as it should,
// and the zip tool unpacks a member as it should.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "area/faultrecord.h"
#include "base/ascii.h"
#include "base/block.h"
#include "command/command.h"
#include "host/host.h"
#include "tools/adapters/adapter.h"
#include "tools/adapters/archive/formats.h"
#include "tools/adapters/archive/inflate.h"
#include "tools/adapters/archive/listing.h"
#include "tools/adapters/archive/lzhreader.h"
#include "tools/adapters/archive/zipreader.h"
#include "tools/adapters/bounds.h"
#include "tools/adapters/settings.h"
#include "tools/adapters/toolfacts.h"

namespace {

using archive::FormatRow;
using archive::Way;
using adapters::tool_source;
using archive::put16;
using archive::put32;
using archive::shown;

using command::kPkunzip;
constexpr int kUnpacked = command::kDone;
constexpr int kRejected = command::kFailed;

using adapter::cannot_work;
using adapter::finish;
using adapter::say;

// --- The run -------------------------------------------------------------

std::string upload;  // FILE as given
std::string work;    // DIR
adapters::Bounds bounds;
// When the testing and unpacking of this upload must be over.
std::chrono::steady_clock::time_point deadline;
// What the upload may still unpack to, all it holds together.
uint64_t bytes_left = 0;
uint64_t members_left = 0;
// What messages name: the upload, and the members down to the archive at
// hand ("UP.ZIP: INNER.ZIP").
std::string subject;

// Every file written into DIR: its name there, its size, the member it
// holds; `gone` once an archive among them was unpacked in its place.
struct Written {
  std::string name;
  uint64_t size = 0;
  std::string member;
  bool gone = false;
  // Whether it may be an archive: false once its bytes were seen as they
  // were written and were none.
  bool may_be_archive = true;
};
std::vector<Written> written;
std::unordered_set<std::string> taken;  // the names in DIR, in lower case

// The private folder where the tools unpack, made when one first runs;
// each run has a folder of its own in it.
std::string private_dir;
unsigned runs = 0;

bool past_deadline() { return std::chrono::steady_clock::now() > deadline; }

// Every way out: the private folder goes, and so does every file in DIR
// unless the upload was unpacked.
void tidy(int code) {
  host::Host& h = host::current();
  if (!private_dir.empty()) {
    if (host::Error e = h.remove_tree(private_dir))
      say("cannot remove the temporary folder " + private_dir + ": " + host::describe(e));
    private_dir.clear();
  }
  if (code != kUnpacked)
    for (const Written& w : written) h.remove_file(host::join_path(work, w.name));
  written.clear();
}

[[noreturn]] void reject(const std::string& text) {
  say(subject + " " + text);
  finish(kRejected);
}

void check_stop() {
  if (host::stop_signal()) finish(command::kCannotWork);
}

[[noreturn]] void reject_late() {
  reject("could not be tested: testing and unpacking it took longer than the bound of " +
         std::to_string(bounds.max_seconds) + " seconds (FILEAREA_UNPACK_MAX_SECONDS)");
}

std::string bound_text(uint64_t limit) {
  return "more than the bound of " + std::to_string(limit) +
         " bytes (FILEAREA_UNPACK_MAX_BYTES, FILEAREA_UNPACK_MAX_RATIO)";
}

[[noreturn]] void reject_members() {
  reject("holds more members than the bound of " + std::to_string(bounds.max_members) +
         " (FILEAREA_UNPACK_MAX_MEMBERS)");
}

// The upload and all it holds may unpack to so many bytes in all.
uint64_t byte_bound = 0;

[[noreturn]] void reject_bytes() { reject("unpacks to " + bound_text(byte_bound)); }

// Takes what a part of the upload declares it unpacks to from what is left.
void charge(uint64_t members, uint64_t bytes) {
  if (members > members_left) reject_members();
  if (bytes > bytes_left) reject("unpacks to " + std::to_string(bytes) + " bytes, " + bound_text(byte_bound));
  members_left -= members;
  bytes_left -= bytes;
}

// --- Archive files -------------------------------------------------------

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

// --- Names in DIR --------------------------------------------------------

// The last part of a member's path as a file name that every host takes
// alike: letters, digits and a few marks kept, any other byte `_`, no
// trailing dot or blank, no device name of DOS, at most 200 bytes.
std::string safe_name(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  size_t slash = path.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::string name;
  for (char c : base.substr(0, 200)) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::strchr(" !#$%&'()+,-.;=@[]^_`{}~", c) != nullptr;
    name += keep && c != '\0' ? c : '_';
  }
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.back() = '_';
  if (name.empty()) name = "_";
  std::string stem = name.substr(0, name.find('.'));
  ascii::upper_in_place(stem);
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
  bool device = std::find(std::begin(kDevices), std::end(kDevices), stem) != std::end(kDevices) ||
                ((stem.starts_with("COM") || stem.starts_with("LPT")) && stem.size() == 4 &&
                 stem[3] >= '0' && stem[3] <= '9');
  return device ? "_" + name : name;
}

// A name in DIR that no file of this upload has: `base`, else base.1,
// base.2... (in any letter case, as on a host that ignores it).
std::string take_name(const std::string& base) {
  std::string name = base;
  for (unsigned n = 1; !taken.insert(ascii::lowered(name)).second; ++n) name = base + "." + std::to_string(n);
  return name;
}

// --- Outside tools -------------------------------------------------------

struct Tool {
  std::string program;  // its path
  std::string name;     // "unzip", "7zz", "lhasa"
};

std::string find_tool(const std::string& name) {
  std::string path;
  for (const std::string& program : adapters::tool_names(name))
    if (host::current().find_program(program, path).ok()) return path;
  return {};
}

// A path as a tool's argument: never one that looks like an option.
std::string as_argument(const std::string& path) { return path[0] == '-' ? "./" + path : path; }

// Zip is the format of nearly every upload: a machine with neither of its
// tools cannot check uploads at all.
const std::string kNoZipTool = "neither unzip " + tool_source("unzip") + " nor 7zz " +
                               tool_source("7zz") + " is installed";

// The tool of a format's row, or the upload is rejected as not testable.
Tool tool_of(const FormatRow& row) {
  std::string path = find_tool(row.tool);
  if (path.empty())
    reject(std::string("could not be tested: ") + row.name + " archives are tested by " + row.tool +
           " " + tool_source(row.tool) + ", which is not installed");
  return {path, row.tool};
}

// A password that no archive has: an encrypted member fails instead of
// waiting for one.
const std::string kNoPassword = "-p-filearea-no-password-";

// The first lines of what a tool said, for a message.
std::string gist(const std::string& said) {
  std::string s;
  size_t start = 0;
  for (int lines = 0; lines < 3 && start < said.size();) {
    size_t end = said.find('\n', start);
    if (end == std::string::npos) end = said.size();
    std::string_view l(said.data() + start, end - start);
    while (!l.empty() && (l.front() == ' ' || l.back() == '\r' || l.back() == ' '))
      l = l.front() == ' ' ? l.substr(1) : l.substr(0, l.size() - 1);
    if (!l.empty()) {
      if (!s.empty()) s += " / ";
      s += l;
      ++lines;
    }
    start = end + 1;
  }
  return s.empty() ? std::string("nothing") : s;
}

bool keep_some(std::string& into, std::string_view text) {
  if (into.size() < 4096) into.append(text.substr(0, 4096 - into.size()));
  return true;
}

// A new folder for one tool run in the private folder.
std::string new_run_folder() {
  host::Host& h = host::current();
  if (private_dir.empty()) {
    if (host::Error e = h.make_temp_dir("pkunzip.", private_dir))
      cannot_work("cannot make a temporary folder: " + host::describe(e));
  }
  std::string folder = host::join_path(private_dir, "run" + std::to_string(++runs));
  if (host::Error e = h.make_dir(folder))
    cannot_work("cannot make a folder in the temporary folder " + private_dir + ": " + host::describe(e));
  return folder;
}

using End = host::Outcome::End;

struct Run {
  host::Outcome o;
  std::string said;  // its messages (and its output, unless taken)
  bool ok() const { return o.exited(0); }
};

// What a tool writes on standard output, cut into lines (at a line feed,
// and at a carriage return, with which lhasa redraws its progress) and
// handed on one at a time; a line is cut at 4 KiB, the rest of it dropped.
class Lines {
 public:
  explicit Lines(std::function<void(std::string_view)> line) : line_(std::move(line)) {}
  bool feed(std::string_view data) {
    for (char c : data) {
      if (c == '\n' || c == '\r') {
        line_(pending_);
        pending_.clear();
      } else if (pending_.size() < 4096) {
        pending_ += c;
      }
    }
    return true;
  }
  void finish() {
    if (!pending_.empty()) line_(pending_);
    pending_.clear();
  }

 private:
  std::function<void(std::string_view)> line_;
  std::string pending_;
};

std::string_view trimmed(std::string_view l) {
  while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
  while (!l.empty() && (l.back() == ' ' || l.back() == '\t')) l.remove_suffix(1);
  return l;
}

// A tool's result is believed only in its own words: an exit code alone
// may be left by whatever ended it (on Windows TerminateProcess leaves the
// code its caller chose: 1 from taskkill /F, 0 from Wine's taskkill).
//
// Whether a tool that failed said why, on its standard error (with, for
// lhasa, its lines that end "- Failure"). unzip and lhasa write nothing
// there unless something failed, so any line of theirs is their word. 7zz writes
// its reasons in lines that begin "ERROR:", "ERRORS:", "Open ERROR:",
// "WARNINGS:", "Command Line Error:", "System ERROR:" and the like; a
// member's name never starts a line of its (it writes a line break in a
// name as `_`).
bool said_why(const Tool& t, std::string_view said) {
  while (!said.empty()) {
    size_t end = said.find('\n');
    std::string_view l = trimmed(said.substr(0, end));
    said.remove_prefix(end == std::string_view::npos ? said.size() : end + 1);
    // (Under Wine, Wine's own notes come first: "wine: ...".)
    if (l.empty() || l.starts_with("wine: ")) continue;
    if (t.name != "7zz") return true;
    for (std::string_view w : {"ERROR", "Open ERROR", "WARNING", "Open WARNING", "Command Line Error",
                               "System ERROR", "Can't", "Break signaled"})
      if (l.starts_with(w)) return true;
  }
  return false;
}

// 7zz's last words on standard output when it has unpacked everything it
// was handed: "Everything is Ok", then what it wrote in all:
//   Folders: 1        (when there were folders)
//   Files: 2          (when there was more than one file)
//   Size:       10695 (the bytes it wrote)
//   Compressed: 624
// Nothing but those may follow, so that an archive's comment, which 7zz
// shows in full before them, cannot stand in for them.
class SevenEnd {
 public:
  Lines lines{[this](std::string_view l) { line(l); }};
  bool ok() const { return ok_; }
  // Whether its counts are those of the files on disk.
  bool agrees(size_t files, uint64_t bytes) const {
    return (!has_files_ || files_ == files) && (has_files_ || files <= 1) && has_size_ && size_ == bytes;
  }

 private:
  void line(std::string_view l) {
    l = trimmed(l);
    if (l == "Everything is Ok") {
      ok_ = true;
      has_files_ = has_size_ = false;
      return;
    }
    if (!ok_ || l.empty() || l.starts_with("Folders: ") || l.starts_with("Compressed: ")) return;
    if (l.starts_with("Files: ")) has_files_ = adapters::tool_count(l.substr(7), files_);
    else if (l.starts_with("Size: ")) has_size_ = adapters::tool_count(trimmed(l.substr(6)), size_);
    else ok_ = false;
  }
  bool ok_ = false, has_files_ = false, has_size_ = false;
  uint64_t files_ = 0, size_ = 0;
};

// A tool that ended as if it had done its work, without its words for it:
// it did not finish (it was ended from outside, or failed without a word).
[[noreturn]] void did_not_finish(const Tool& t, const Run& r, const std::string& words) {
  cannot_work(t.name + " ended with " + std::to_string(r.o.code) + " without " + words + " while it tested " +
              subject + ", so it did not finish (was it ended from outside?)");
}

// Runs a tool within the time bound and the memory bound, writing into
// `folder` (watched: at most `most_members` files and folders, `most_bytes`
// bytes) or into nothing (""); its output goes to `out` when given.
Run run_tool(const Tool& t, const std::vector<std::string>& args, const std::string& folder,
             uint64_t most_members, uint64_t most_bytes,
             const std::function<bool(std::string_view)>& out = nullptr) {
  Run r;
  bool too_many = false, too_big = false, late = false, out_ended = false;
  host::Launch c = host::Launch::of_tool(t.program, args);
  c.file_bytes = std::max<uint64_t>(most_bytes, 1);
  c.memory_bytes = bounds.max_memory;
  auto said = [&](std::string_view text) { return keep_some(r.said, text); };
  c.err = host::Redirect::pipe(said);
  if (out) {
    c.out = host::Redirect::pipe([&](std::string_view data) {
      if (out(data)) return true;
      out_ended = true;
      return false;
    });
  } else {
    c.out = host::Redirect::pipe(said);
  }
  c.watch = [&] {
    if ((late = past_deadline())) return false;
    if (folder.empty()) return true;
    uint64_t bytes = 0, members = 0;
    host::current().walk(folder, [&](const host::Entry& en) {
      bytes += en.size;
      too_many = ++members > most_members;
      too_big = bytes > most_bytes;
      return !too_many && !too_big;
    });
    return !too_many && !too_big;
  };
  r.o = host::current().run(c);
  check_stop();
  if (r.o.end == End::kNotStarted)
    cannot_work("cannot start " + t.program + ": " + host::describe(r.o.error));
  if (late) reject_late();
  c.watch();  // a quick tool may end before the first look
  if (too_many) reject_members();
  if (too_big || r.o.end == End::kFileLimit) reject_bytes();
  if (out_ended) r.o.end = End::kWatch;
  return r;
}

// A failure that is no bound's and no damage's is the machine's when the
// folder lacks the room the unpacking needs (its bytes, a block for each
// member) or takes no new file. What the tool said is no evidence: it
// quotes member names, which the uploader chose.
bool machine_fault(const std::string& folder, uint64_t needed) {
  uint64_t free = 0;
  host::Host& h = host::current();
  if (h.free_bytes(folder, free) || free < needed) return true;
  return bool(h.write_new(host::join_path(folder, ".probe"), std::string(65536, '\0')));
}

// What a tool's failure means for the upload; `folder` is where it
// unpacked ("" for a listing), `needed` the bytes it would have written.
// `said_elsewhere`: the tool gave its reason in what it wrote on standard
// output (7zz's listing, whose warnings and errors the listing holds).
[[noreturn]] void tool_failed(const Tool& t, const Run& r, const std::string& folder, uint64_t needed,
                              const std::string& note = "", bool said_elsewhere = false) {
  std::string said = gist(r.said) + note;
  std::string memory = " (within the memory bound of " + std::to_string(bounds.max_memory) +
                       " bytes, FILEAREA_UNPACK_MAX_MEMORY)";
  // A tool killed from outside (by the operator, the system's memory
  // killer) said nothing about the upload.
  if (r.o.end == End::kKilled)
    cannot_work(t.name + " was killed (" + host::kEndedBy + std::to_string(r.o.code) + ") while it tested " +
                subject + ": " + said);
  bool exited = r.o.end == End::kExited;
  if (exited && !said_elsewhere && !said_why(t, r.said)) did_not_finish(t, r, "a word of why it failed");
  if ((exited && ((t.name == "unzip" && r.o.code >= 4 && r.o.code <= 7) ||
                  (t.name == "7zz" && r.o.code == 8))) ||
      r.said.find("allocate") != std::string::npos)
    reject("could not be tested: " + t.name + " ran out of memory" + memory + ": " + said);
  if (!exited)
    reject("could not be tested: " + t.name + " crashed (signal " + std::to_string(r.o.code) + ")" +
           memory + ": " + said);
  if (t.name == "7zz" && r.o.code == 7) cannot_work(t.name + " did not take its command line: " + said);
  if (r.said.find("Wrong password") != std::string::npos)
    reject("holds encrypted members, which can be neither tested nor scanned: " + said);
  if (!folder.empty() && machine_fault(folder, needed))
    cannot_work("cannot unpack " + subject + " into the temporary folder " + private_dir + ": " +
                t.name + " ended with " + std::to_string(r.o.code) + ": " + said);
  // How much memory an upload makes 7zz ask for is its own to say; past
  // the bound 7zz may say no more than that the data is wrong.
  reject("is damaged: " + t.name + " ended with " + std::to_string(r.o.code) + ": " + said +
         (t.name == "7zz" ? memory : ""));
}

// A plain file a tool wrote, its path under the run's folder.
struct Unpacked {
  std::string path;
  std::string relative;
  uint64_t size;
};

// Everything a tool wrote under `folder`: plain files and folders only.
std::vector<Unpacked> collect(const Tool& t, const std::string& folder, uint64_t& folders) {
  std::vector<Unpacked> files;
  folders = 0;
  std::string odd;
  host::Error e = host::current().walk(folder, [&](const host::Entry& en) {
    if (en.kind == host::Kind::kDir) ++folders;
    else if (en.kind == host::Kind::kFile)
      files.push_back({en.path, en.path.substr(folder.size() + 1), en.size});
    else odd = en.path.substr(folder.size() + 1);
    return odd.empty();
  });
  if (e) cannot_work("cannot read the temporary folder " + folder + ": " + host::describe(e));
  if (!odd.empty())
    reject("holds the member " + shown(odd) + ", which " + t.name +
           " unpacked as a link, a device or a fifo, not a plain file");
  std::sort(files.begin(), files.end(),
            [](const Unpacked& a, const Unpacked& b) { return a.relative < b.relative; });
  return files;
}

// Moves what a tool wrote into DIR, each file under a name of its own.
void move_in(const Unpacked& u, const std::string& name, const std::string& member) {
  check_stop();
  std::string target = host::join_path(work, name);
  if (host::Error e = host::current().move_new(u.path, target))
    cannot_work("cannot move " + u.path + " to " + target + ": " + host::describe(e));
  written.push_back({name, u.size, member});
}

// Whether the sizes of what was written are, as a whole, those declared.
bool same_sizes(std::vector<uint64_t> declared, const std::vector<Unpacked>& files) {
  std::vector<uint64_t> got;
  for (const Unpacked& u : files) got.push_back(u.size);
  std::sort(declared.begin(), declared.end());
  std::sort(got.begin(), got.end());
  return declared == got;
}

// --- zip -----------------------------------------------------------------


// A zip member's headers as this program writes them: a plain file of the
// given name, sizes in the headers.
struct Header {
  unsigned version = 20, flags = 0, method = 0;
  uint32_t crc = 0, packed = 0, size = 0;
  std::string name;
};
std::string local_header(const Header& h) {
  std::string s = "PK\3\4";
  put16(s, h.version);
  put16(s, h.flags);
  put16(s, h.method);
  put32(s, 0x00210000);  // 1 January 1980
  put32(s, h.crc);
  put32(s, h.packed);
  put32(s, h.size);
  put16(s, static_cast<uint32_t>(h.name.size()));
  put16(s, 0);
  return s + h.name;
}
std::string directory_entry(const Header& h, uint32_t offset) {
  std::string s = "PK\1\2";
  put16(s, 20);  // made by version 2.0 on MS-DOS: no Unix mode
  std::string local = local_header(h);
  s += local.substr(4, 26);
  put16(s, 0);  // comment
  put16(s, 0);  // disk
  put16(s, 0);  // internal attributes
  put32(s, 0);  // external attributes
  put32(s, offset);
  return s + h.name;
}
std::string end_record(size_t entries, uint32_t dir_size, uint32_t dir_offset) {
  std::string s = "PK\5\6";
  put32(s, 0);
  put16(s, static_cast<uint32_t>(entries));
  put16(s, static_cast<uint32_t>(entries));
  put32(s, dir_size);
  put32(s, dir_offset);
  put16(s, 0);
  return s;
}

// Writes `path` a piece at a time.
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

// A member unpacked here, straight into DIR; false when it is left to a
// tool's judgement (archive::tool_judges), its file removed again.
bool write_member(Source& src, const archive::ZipMember& m, const std::string& name) {
  std::string path = host::join_path(work, name);
  NewFile out(path);
  written.push_back({name, m.size, m.name});
  // Its first and last bytes as they go by, to tell whether it is an
  // archive without reading it again.
  std::string head, tail;
  archive::UnpackResult r = archive::unpack_member(src.reader(), m, [&](const char* d, size_t n) {
    check_stop();
    if (past_deadline()) reject_late();
    std::string_view block(d, n);
    if (head.size() < 512) head.append(block.substr(0, 512 - head.size()));
    if (n >= archive::kZipTail) tail.assign(block.substr(n - archive::kZipTail));
    else tail.erase(0, tail.size() + n > archive::kZipTail ? tail.size() + n - archive::kZipTail : 0).append(block);
    return out.write(d, n);
  });
  if (r.end == archive::UnpackResult::kReadError) src.read_failed();
  if (r.end == archive::UnpackResult::kWriteError) out.failed();
  out.close();
  if (r.end == archive::UnpackResult::kDamaged && archive::tool_judges(m.method)) {
    if (host::Error e = host::current().remove_file(path))
      cannot_work("cannot remove " + path + ": " + host::describe(e));
    written.pop_back();
    return false;
  }
  if (r.end == archive::UnpackResult::kDamaged) reject("is damaged: its member " + shown(m.name) + " " + r.why);
  written.back().may_be_archive = m.size > 0 && archive::sniff(head, tail, m.size) != nullptr;
  return true;
}

struct Queued {
  const archive::ZipMember* m;
  std::string name;  // in DIR
};

// The members that a tool unpacks, handed to it as an archive of just
// them that this program writes: plain files named M1, M2..., their
// packed bytes as they are, sizes in their headers. The tool checks their
// CRCs; what it writes must be those files with their sizes.
void unpack_by_tool(Source& src, const std::vector<Queued>& queue, const Tool& t) {
  std::string folder = new_run_folder();
  std::string zip_path = host::join_path(folder, "members.zip"), out = host::join_path(folder, "out");
  uint64_t bytes = 0;
  {
    NewFile z(zip_path);
    std::string directory;
    uint64_t at = 0;
    std::vector<char> buf(base::kBlock);
    for (size_t i = 0; i < queue.size(); ++i) {
      const archive::ZipMember& m = *queue[i].m;
      if (m.packed >= 0xFFFFFFFF || m.size >= 0xFFFFFFFF || at >= 0xFFFFFFFF - m.packed - 64)
        reject("could not be tested: its member " + shown(m.name) + " is packed with " +
               archive::zip_method_name(m.method) + " and is too large to hand to " + t.name);
      Header h{m.version_needed, m.flags & 0x0006u, m.method, m.crc, static_cast<uint32_t>(m.packed),
               static_cast<uint32_t>(m.size), "M" + std::to_string(i + 1)};
      std::string local = local_header(h);
      z.write(local);
      for (uint64_t done = 0; done < m.packed;) {
        check_stop();
        size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), m.packed - done));
        size_t got = 0;
        if (src.reader()(m.data_at + done, buf.data(), n, got) != 0) src.read_failed();
        if (got != n) reject("is damaged: its member " + shown(m.name) + " is cut short");
        if (!z.write(buf.data(), n)) z.failed();
        done += n;
      }
      directory += directory_entry(h, static_cast<uint32_t>(at));
      at += local.size() + m.packed;
      bytes += m.size;
    }
    z.write(directory);
    z.write(end_record(queue.size(), static_cast<uint32_t>(directory.size()), static_cast<uint32_t>(at)));
    z.close();
  }
  if (host::Error e = host::current().make_dir(out))
    cannot_work("cannot make a folder in the temporary folder: " + host::describe(e));
  // unzip names on standard output each member it wrote, after the word
  // of how ("  inflating: OUT/M1", " extracting: OUT/M2", "unshrinking:",
  // "exploding:", "bunzipping:"...); all it writes there are the names of
  // this archive, which are this program's. (unzip.exe writes OUT with
  // forward slashes: C:/Temp/.../out/M1.)
  std::vector<bool> told(queue.size() + 1, false);
  auto forward = [](std::string_view p) {
    std::string f(p);
    std::replace(f.begin(), f.end(), '\\', '/');
    return f;
  };
  const std::string out_slashed = forward(out) + "/M";
  Lines unzip_lines([&](std::string_view l) {
    for (size_t at = 0; (at = l.find("ing: ", at)) != std::string_view::npos; at += 5) {
      std::string_view path = l.substr(at + 5);
      if (path.size() <= out_slashed.size() || forward(path.substr(0, out_slashed.size())) != out_slashed)
        continue;
      std::string_view digits = path.substr(out_slashed.size());
      digits = digits.substr(0, digits.find(' '));
      uint64_t n = 0;
      if (!digits.empty() && digits.size() <= 9 && digits[0] != '0' && adapters::tool_count(digits, n) &&
          n >= 1 && n <= queue.size())
        told[n] = true;
    }
  });
  SevenEnd seven;
  std::vector<std::string> args =
      t.name == "unzip"
          ? std::vector<std::string>{"-o", zip_path, "-d", out}
          : std::vector<std::string>{"x", "-y", "-bd", "-bsp0", "-mmt1", kNoPassword, "-tzip",
                                     "-o" + out, "--", zip_path};
  Lines& lines = t.name == "unzip" ? unzip_lines : seven.lines;
  Run r = run_tool(t, args, out, queue.size(), bytes, [&](std::string_view d) { return lines.feed(d); });
  lines.finish();
  if (!r.ok()) {
    // Its messages name the members M1, M2...: say which they are.
    std::string note;
    for (size_t i = 0; i < queue.size() && note.size() < 400; ++i)
      if (r.said.find("M" + std::to_string(i + 1)) != std::string::npos)
        note += " (M" + std::to_string(i + 1) + " is " + shown(queue[i].m->name) + ")";
    tool_failed(t, r, out, bytes + queue.size() * 4096, note);
  }
  uint64_t folders = 0;
  std::vector<Unpacked> files = collect(t, out, folders);
  uint64_t written_bytes = 0;
  for (const Unpacked& u : files) written_bytes += u.size;
  if (t.name == "unzip" && std::find(told.begin() + 1, told.end(), false) != told.end())
    did_not_finish(t, r, "naming every member it wrote");
  if (t.name == "7zz" && !seven.ok()) did_not_finish(t, r, "its \"Everything is Ok\"");
  if (t.name == "7zz" && !seven.agrees(files.size(), written_bytes))
    cannot_work("7zz wrote other files than it says it did while it tested " + subject);
  bool right = folders == 0 && files.size() == queue.size();
  for (size_t i = 0; right && i < files.size(); ++i) {
    size_t n = std::strtoul(files[i].relative.c_str() + 1, nullptr, 10);
    right = files[i].relative == "M" + std::to_string(n) && n >= 1 && n <= queue.size() &&
            files[i].size == queue[n - 1].m->size;
  }
  if (!right)
    reject("could not be unpacked: " + t.name + " wrote other files than the members it was given");
  for (const Unpacked& u : files) {
    size_t n = std::strtoul(u.relative.c_str() + 1, nullptr, 10);
    move_in(u, queue[n - 1].name, queue[n - 1].m->name);
  }
  host::current().remove_tree(folder);
}

// The tool for the members a zip's own reading leaves to one: unzip where
// it knows them all, else 7zz.
Tool zip_tool(const std::vector<Queued>& queue) {
  const archive::ZipMember* needs_7zz = nullptr;
  for (const Queued& q : queue)
    if (!archive::zip_method(q.m->method)->unzip && !needs_7zz) needs_7zz = q.m;
  std::string seven = find_tool("7zz");
  if (needs_7zz) {
    if (seven.empty())
      reject("could not be tested: its member " + shown(needs_7zz->name) + " is packed with " +
             archive::zip_method_name(needs_7zz->method) + ", which only 7zz " + tool_source("7zz") +
             " unpacks here, and 7zz is not installed");
    return {seven, "7zz"};
  }
  if (std::string unzip = find_tool("unzip"); !unzip.empty()) return {unzip, "unzip"};
  // Every method unzip knows, 7zz knows too (7-Zip is what a Windows
  // machine has more often).
  if (!seven.empty()) return {seven, "7zz"};
  cannot_work(kNoZipTool);
}

void unpack_zip(Source& src, const std::string& own_name) {
  archive::ZipArchive zip;
  archive::ZipResult r = archive::read_zip(src.reader(), src.size(), members_left, zip);
  if (r.verdict == archive::ZipResult::kReadError) src.read_failed();
  if (r.verdict == archive::ZipResult::kTooMany) reject_members();
  if (r.verdict == archive::ZipResult::kRejected) reject(r.why);
  uint64_t program = zip.spanned_marker ? 0 : zip.start;
  if (program > 0) {
    std::string front = src.bytes(0, static_cast<size_t>(std::min<uint64_t>(program, 512)));
    if (const FormatRow* row = archive::sniff(front, "", program))
      reject(std::string("holds a ") + row->name + " archive in front of its members, " +
             "which some unpackers would read instead");
  }
  for (const archive::ZipMember& m : zip.members) {
    if (m.folder && m.packed == 0) continue;
    const archive::ZipMethodRow* row = archive::zip_method(m.method);
    if (!row || (!row->here && !row->unzip && !row->seven))
      reject("could not be tested: its member " + shown(m.name) + " is packed with " +
             archive::zip_method_name(m.method) + " (method " + std::to_string(m.method) +
             "), which neither unzip " + tool_source("unzip") + " nor 7zz " + tool_source("7zz") +
             " unpacks");
    if (m.folder && !row->here)
      reject("is damaged: its folder " + shown(m.name) + " holds packed data");
  }
  charge(zip.members.size(), zip.declared_bytes + program);

  if (program > 0) {
    std::string name = take_name(safe_name(own_name));
    NewFile out(host::join_path(work, name));
    written.push_back({name, program, "the program in front of its members"});
    std::vector<char> buf(base::kBlock);
    for (uint64_t at = 0; at < program;) {
      check_stop();
      size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), program - at));
      size_t got = 0;
      if (src.reader()(at, buf.data(), n, got) != 0) src.read_failed();
      if (!out.write(buf.data(), got)) out.failed();
      at += got;
    }
    out.close();
  }
  std::vector<Queued> queue;
  for (const archive::ZipMember& m : zip.members) {
    check_stop();
    bool here = archive::unpacks_here(m.method);
    if (m.folder) {
      // Nothing is written; its packed bytes must unpack to nothing.
      if (m.packed > 0) {
        archive::UnpackResult u = archive::unpack_member(src.reader(), m, [](const char*, size_t) { return true; });
        if (u.end == archive::UnpackResult::kReadError) src.read_failed();
        if (u.end != archive::UnpackResult::kDone) reject("is damaged: its folder " + shown(m.name) + " " + u.why);
      }
      continue;
    }
    std::string name = take_name(safe_name(m.name));
    if (!here || !write_member(src, m, name)) queue.push_back({&m, name});
  }
  if (!queue.empty()) unpack_by_tool(src, queue, zip_tool(queue));
}

// --- lzh -----------------------------------------------------------------

void unpack_lzh(Source& src, const FormatRow& row) {
  Tool t = tool_of(row);
  std::vector<archive::LzhMember> members;
  archive::ReadResult r = archive::read_lzh(src.reader(), src.size(), members_left, members);
  if (r.verdict == archive::ReadResult::kReadError) src.read_failed();
  if (r.verdict == archive::ReadResult::kTooMany) reject_members();
  if (r.verdict == archive::ReadResult::kRejected) reject(r.why);
  uint64_t declared = 0;
  for (const archive::LzhMember& m : members) declared += m.size;
  charge(members.size(), declared);
  // lhasa keeps one member of each name (letter case aside): a name met
  // the n-th time goes into run n.
  std::map<std::string, unsigned> seen;
  std::vector<std::vector<const archive::LzhMember*>> groups;
  for (const archive::LzhMember& m : members) {
    if (m.folder) continue;
    unsigned n = seen[ascii::lowered(m.name)]++;
    if (groups.size() <= n) groups.emplace_back();
    groups[n].push_back(&m);
  }
  for (const auto& group : groups) {
    std::string folder = new_run_folder(), archive_path = host::join_path(folder, "members.lzh");
    std::string out = host::join_path(folder, "out");
    std::vector<uint64_t> sizes;
    uint64_t bytes = 0;
    {
      NewFile f(archive_path);
      for (const archive::LzhMember* m : group) {
        f.write(src.bytes(m->header_at, static_cast<size_t>(m->end_at - m->header_at)));
        sizes.push_back(m->size);
        bytes += m->size;
      }
      f.write(std::string(1, '\0'));
      f.close();
    }
    if (host::Error e = host::current().make_dir(out))
      cannot_work("cannot make a folder in the temporary folder: " + host::describe(e));
    // lhasa ends what it says of each member with "PATH<tab>- Melted" (or
    // "- Extracted" for a stored one) when it was written and checked, and
    // "- Failure" when it was not; between, it redraws a progress row
    // after a carriage return. Names are the upload's: a name cannot end
    // more than one of those, unless it holds a line end.
    size_t done = 0;
    std::string failures;
    Lines lines([&](std::string_view l) {
      l = trimmed(l);
      if (l.ends_with("- Melted") || l.ends_with("- Extracted")) ++done;
      else if (l.ends_with("- Failure")) keep_some(failures, std::string(l) + "\n");
    });
    Run run = run_tool(t, {"xfw=" + out, archive_path}, out, group.size() * 2 + 64, bytes,
                       [&](std::string_view d) { return lines.feed(d); });
    lines.finish();
    run.said = failures + run.said;
    if (!run.ok()) tool_failed(t, run, out, bytes + group.size() * 4096);
    if (done < group.size()) did_not_finish(t, run, "saying of every member that it was written");
    uint64_t folders = 0;
    std::vector<Unpacked> files = collect(t, out, folders);
    if (!same_sizes(sizes, files))
      reject("could not be unpacked: lhasa wrote other files than its members, or not all of them");
    for (const Unpacked& u : files) move_in(u, take_name(safe_name(u.relative)), u.relative);
    host::current().remove_tree(folder);
  }
}

// --- The formats 7zz lists and unpacks ------------------------------------

void unpack_seven(Source& src, const FormatRow& row) {
  Tool t = tool_of(row);
  std::string type = std::string("-t") + row.seven_type;
  archive::Listing listing(members_left);
  Run l = run_tool(t, {"l", "-slt", "-mmt1", kNoPassword, type, "--", as_argument(src.path())}, "",
                   members_left, bytes_left, [&](std::string_view d) { return listing.feed(d); });
  listing.finish();
  if (listing.too_many()) reject_members();
  if (listing.too_long()) reject("is damaged: 7zz's listing of it holds a line longer than 64 KiB");
  if (!l.ok()) {
    // Its reason, if it gave one, is in its listing.
    if (!listing.warning().empty()) l.said = listing.warning() + "\n" + l.said;
    tool_failed(t, l, "", 0, "", !listing.warning().empty());
  }
  if (!listing.warning().empty()) reject("is damaged: 7zz says: " + listing.warning());
  if (!listing.complete()) did_not_finish(t, l, "the end of its listing");
  if (listing.has_offset())
    reject("holds " + std::to_string(listing.offset()) + " bytes in front of its " + row.name +
           " archive, which other unpackers may read as members");
  uint64_t after = listing.tail_size();
  if (listing.has_physical_size() && listing.physical_size() < src.size())
    after = std::max(after, src.size() - listing.physical_size());
  if (after > 0)
    reject("holds " + std::to_string(after) + " bytes after the end of its " + row.name +
           " archive, which other unpackers may read as members");
  std::vector<uint64_t> sizes;
  uint64_t declared = 0;
  bool sizes_known = row.sizes_listed;
  for (const archive::ListedMember& m : listing.members()) {
    if (m.kind == archive::ListedMember::kLink)
      reject("holds the link " + m.path + ", which an unpacker would make a link, not a plain file");
    if (m.kind == archive::ListedMember::kOther)
      reject("holds the member " + m.path + ", which is a device, a fifo or a socket, not a plain file");
    if (m.encrypted)
      reject("holds the encrypted member " + m.path + ", which can be neither tested nor scanned");
    if (m.kind != archive::ListedMember::kFile) continue;
    sizes.push_back(m.size);
    sizes_known = sizes_known && m.has_size;
    if (row.sizes_listed) declared += m.size;
  }
  if (listing.members().size() > members_left) reject_members();
  if (declared > bytes_left) reject("unpacks to " + std::to_string(declared) + " bytes, " + bound_text(byte_bound));

  std::string folder = new_run_folder();
  SevenEnd seven;
  Run x = run_tool(t,
                   {"x", "-y", "-aou", "-bd", "-bsp0", "-mmt1", kNoPassword, type,
                    "-o" + folder, "--", as_argument(src.path())},
                   folder, members_left, bytes_left, [&](std::string_view d) { return seven.lines.feed(d); });
  seven.lines.finish();
  if (!x.ok()) tool_failed(t, x, folder, declared + listing.members().size() * 4096);
  if (!seven.ok()) did_not_finish(t, x, "its \"Everything is Ok\"");
  uint64_t folders = 0;
  std::vector<Unpacked> files = collect(t, folder, folders);
  uint64_t written_bytes = 0;
  for (const Unpacked& u : files) written_bytes += u.size;
  if (!seven.agrees(files.size(), written_bytes))
    cannot_work("7zz wrote other files than it says it did while it tested " + subject);
  bool right = files.size() == sizes.size();
  if (right && sizes_known) right = same_sizes(sizes, files);
  if (!right)
    reject("could not be unpacked: 7zz wrote other files than its listing names (" +
           std::to_string(files.size()) + " files for " + std::to_string(sizes.size()) + " members)");
  charge(files.size() + folders, written_bytes);
  for (const Unpacked& u : files) move_in(u, take_name(safe_name(u.relative)), u.relative);
  host::current().remove_tree(folder);
}

// --- Archives inside archives ----------------------------------------------

std::string known_formats() {
  std::string list;
  for (const FormatRow& row : archive::formats())
    if (row.way != Way::kNone) list += (list.empty() ? "" : ", ") + std::string(row.name);
  return list;
}

// Unpacks the archive `path` into DIR, then every archive among what it
// held in place of that file; `own_name` names the program in front of a
// zip. False when the file is no archive (below the upload).
bool unpack_archive(const std::string& path, const std::string& own_name, uint64_t depth) {
  size_t first = written.size();
  {
    Source src(path);
    if (depth == 0) bytes_left = byte_bound = bounds.bytes_for(src.size());
    if (src.size() == 0) {
      if (depth == 0) reject("is empty");
      return false;
    }
    std::string tail = src.tail();
    const FormatRow* row = archive::sniff(src.head(), tail, src.size());
    if (!row) {
      if (depth == 0) reject("is no archive of a kind tested here (" + known_formats() + ")");
      return false;
    }
    if (depth > bounds.max_depth)
      reject(std::string("is a ") + row->name + " archive " + std::to_string(depth) +
             " archives deep, past the bound of " + std::to_string(bounds.max_depth) +
             " (FILEAREA_UNPACK_MAX_DEPTH)");
    if (row->way != Way::kZip && archive::has_zip_end(tail, src.size()))
      reject(std::string("is both a ") + row->name +
             " archive and a zip archive (it ends in a zip end record), whose tools would find other members");
    src.load();
    switch (row->way) {
      case Way::kZip: unpack_zip(src, own_name); break;
      case Way::kLzh: unpack_lzh(src, *row); break;
      case Way::kSeven: unpack_seven(src, *row); break;
      case Way::kNone:
        reject(std::string("could not be tested: ") + row->name + " archives are tested by no tool " +
               tool_source(""));
    }
  }
  for (size_t i = first, last = written.size(); i < last; ++i) {
    if (!written[i].may_be_archive) continue;
    std::string inner = host::join_path(work, written[i].name);
    std::string outer = subject;
    subject += ": " + shown(written[i].member);
    bool was_archive = unpack_archive(inner, written[i].name, depth + 1);
    subject = outer;
    if (was_archive) {
      if (host::Error e = host::current().remove_file(inner))
        cannot_work("cannot remove " + inner + ": " + host::describe(e));
      written[i].gone = true;
    }
  }
  return true;
}

// DIR holds what was written and nothing else: no other program wrote
// there while the upload was unpacked.
void check_work_folder() {
  std::map<std::string, uint64_t> expected;
  for (const Written& w : written)
    if (!w.gone) expected[w.name] = w.size;
  std::string odd;
  size_t found = 0;
  host::Error e = host::current().walk(work, [&](const host::Entry& en) {
    auto it = expected.find(std::string(en.name));
    if (en.kind != host::Kind::kFile || en.path != host::join_path(work, std::string(en.name)) ||
        it == expected.end() || it->second != en.size)
      odd = en.path;
    ++found;
    return odd.empty();
  });
  if (e) cannot_work("cannot read the work folder " + work + ": " + host::describe(e));
  if (!odd.empty() || found != expected.size())
    cannot_work("the work folder " + work + " changed while " + upload + " was unpacked" +
                (odd.empty() ? "" : ": " + odd));
}

int unpack() {
  host::Host& h = host::current();
  host::Kind kind;
  if (host::Error e = h.kind_of(work, kind))
    cannot_work("cannot look at the work folder " + work + ": " + host::describe(e));
  if (kind == host::Kind::kMissing) cannot_work("there is no work folder " + work);
  if (kind != host::Kind::kDir) cannot_work("the work folder " + work + " is not a folder");
  std::vector<std::string> names;
  bool more = false;
  if (host::Error e = h.first_names(work, 3, names, more))
    cannot_work("cannot read the work folder " + work + ": " + host::describe(e));
  if (!names.empty()) {
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    cannot_work("the work folder " + work + " is not empty: it holds " + list +
                (more ? " and more" : "") +
                "; what is left there would be tested with this upload");
  }
  subject = upload;
  members_left = bounds.max_members;
  size_t sep = upload.find_last_of("/\\");
  std::string own = sep == std::string::npos ? upload : upload.substr(sep + 1);
  unpack_archive(upload, own, 0);
  check_work_folder();
  written.clear();  // they stay
  finish(kUnpacked);
}

// --- The self-check ------------------------------------------------------

// `data` shrunk (the LZW of the first zip versions) with every byte its own
// 9-bit code: no tool needs more to unpack it.
std::string shrunk(std::string_view data) {
  std::string out;
  uint32_t bits = 0;
  int nbits = 0;
  for (unsigned char c : data) {
    bits |= static_cast<uint32_t>(c) << nbits;
    nbits += 9;
    while (nbits >= 8) {
      out += static_cast<char>(bits & 0xFF);
      bits >>= 8;
      nbits -= 8;
    }
  }
  if (nbits > 0) out += static_cast<char>(bits & 0xFF);
  return out;
}

// A zip of a stored member, which this program unpacks, and a shrunk one,
// which the zip tool does.
std::string probe_zip(const std::string& data) {
  std::string packed = shrunk(data);
  uint32_t crc = archive::crc32_of(0, data.data(), data.size());
  Header stored{10, 0, 0, crc, static_cast<uint32_t>(data.size()), static_cast<uint32_t>(data.size()),
                "sub/probe.txt"};
  Header shrink{10, 0, 1, crc, static_cast<uint32_t>(packed.size()), static_cast<uint32_t>(data.size()),
                "sub/probe2.txt"};
  std::string z = local_header(stored) + data;
  uint32_t second = static_cast<uint32_t>(z.size());
  z += local_header(shrink) + packed;
  std::string dir = directory_entry(stored, 0) + directory_entry(shrink, second);
  uint32_t dir_at = static_cast<uint32_t>(z.size());
  return z + dir + end_record(2, static_cast<uint32_t>(dir.size()), dir_at);
}

int self_check(const char* self) {
  Tool t = zip_tool({});
  host::Host& h = host::current();
  std::string me;
  if (h.find_program(self, me)) cannot_work(std::string("cannot find this program (") + self + ")");
  if (host::Error e = h.make_temp_dir("pkunzip-check.", private_dir))
    cannot_work("cannot make a temporary folder: " + host::describe(e));
  const std::string data = "self-check\r\n";
  std::string archive_path = host::join_path(private_dir, "probe.zip");
  std::string out = host::join_path(private_dir, "out");
  if (host::Error e = h.write_new(archive_path, probe_zip(data)))
    cannot_work("cannot write a probe archive: " + host::describe(e));
  if (host::Error e = h.make_dir(out)) cannot_work("cannot make a folder: " + host::describe(e));
  std::string said;
  host::Launch c = host::Launch::of_tool(me, {archive_path, out});
  c.err = host::Redirect::pipe([&](std::string_view text) { return keep_some(said, text); });
  host::Outcome o = h.run(c);
  check_stop();
  bool same = o.exited(0);
  for (const char* name : {"probe.txt", "probe2.txt"}) {
    host::InputFile got;
    std::string back(data.size() + 1, '\0');
    size_t n = 0;
    same = same && got.open(host::join_path(out, name)).ok() &&
           got.read_at(0, back.data(), back.size(), n).ok() && back.substr(0, n) == data;
  }
  if (!same) cannot_work("does not unpack a small zip archive as it should: " + gist(said));
  // The zip tool, which unpacks what this program does not: its shrunk
  // member, to standard output.
  std::string got;
  c.program = t.program;
  c.args = t.name == "unzip" ? std::vector<std::string>{"-p", archive_path, "sub/probe2.txt"}
                             : std::vector<std::string>{"x", "-so", "-tzip", "--", archive_path, "sub/probe2.txt"};
  c.out = host::Redirect::pipe([&](std::string_view text) { return keep_some(got, text); });
  said.clear();
  o = h.run(c);
  check_stop();
  if (!o.exited(0) || got != data)
    cannot_work(t.name + " " + tool_source(t.name) + " does not unpack a small zip archive as it should: " +
                gist(said));
  finish(kUnpacked);
}

std::string help() {
  return "usage: pkunzip ARCHIVE DIR   test ARCHIVE and unpack its files into the empty folder DIR\n"
         "       pkunzip --self-check  check that this machine can test and unpack\n"
         "Exit codes: 0 unpacked, 1 damaged or not testable, 2 wrong usage, 126 a fault of the\n"
         "machine. Archives inside ARCHIVE are unpacked too. Bounds, for ARCHIVE (the\n"
         "upload) and all it holds together:\n" +
         adapters::settings_help(adapters::kPkunzip) +
         "Exit code 126 is also recorded in toolfail.lst in the current folder (not by a\n"
         "self-check, which sets FILEAREA_SELF_CHECK for itself and what it runs).\n";
}

}  // namespace

int pkunzip_main(int argc, char** argv) {
  command::answer_info(kPkunzip, argc, argv, help());
  adapter::start(kPkunzip, tidy);
  std::string why;
  if (argc == 2 && std::strcmp(argv[1], "--self-check") == 0) faultrecord::self_check();
  if (!adapters::read_bounds(bounds, why)) cannot_work(why);
  deadline = std::chrono::steady_clock::now() +
             std::chrono::seconds(bounds.max_seconds > 100000000 ? 100000000 : bounds.max_seconds);
  host::catch_stops(host::Stops::kEndProgram);
  if (argc == 2 && std::strcmp(argv[1], "--self-check") == 0) return self_check(argv[0]);
  if (argc != 3 || argv[1][0] == '\0' || argv[2][0] == '\0') {
    host::current().err(help());
    return command::kUsage;
  }
  upload = argv[1];
  work = argv[2];
  return unpack();
}
