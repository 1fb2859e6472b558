// The outside tools pkunzip runs, as every way of unpacking runs them:
// found along PATH, run within the bounds (time, memory, the bytes and
// members they may write), their words read, and their failures judged
// for the upload or for the machine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "tools/adapters/archive/formats.h"
#include "tools/adapters/toolfacts.h"
#include "tools/adapters/unpack/context.h"

namespace unpack {

struct Tool {
  std::string program;  // its path
  std::string name;     // "unzip", "7zz", "lhasa"
};

std::string find_tool(const std::string& name);
// A path as a tool's argument: never one that looks like an option.
std::string as_argument(const std::string& path);
// The tool of a format's fast path; without it the slow path decides.
Tool tool_of(const archive::FormatRow& row);

// Zip is the format of nearly every upload: a machine with neither of its
// tools cannot check uploads at all.
std::string no_zip_tool();

// The tool of a format's fast path; without it the slow path decides.

// A password that no archive has: an encrypted member fails instead of
// waiting for one.
inline const std::string kNoPassword = "-p-filearea-no-password-";

// The first lines of what a tool said, for a message.

// The first lines of what a tool said, for a message.
std::string gist(const std::string& said);
bool keep_some(std::string& into, std::string_view text);
// A new folder for one tool run in the private folder.
std::string new_run_folder();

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

std::string_view trimmed(std::string_view l);
// Whether a tool that failed said why.
bool said_why(const Tool& t, std::string_view said);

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
  // Whether it said it at all, whatever followed (its warnings).
  bool saw_ok() const { return saw_ok_; }
  // Whether its counts are those of the files on disk.
  bool agrees(size_t files, uint64_t bytes) const {
    return (!has_files_ || files_ == files) && (has_files_ || files <= 1) && has_size_ && size_ == bytes;
  }

 private:
  void line(std::string_view l) {
    l = trimmed(l);
    if (l == "Everything is Ok") {
      ok_ = saw_ok_ = true;
      has_files_ = has_size_ = false;
      return;
    }
    if (!ok_ || l.empty() || l.starts_with("Folders: ") || l.starts_with("Compressed: ")) return;
    if (l.starts_with("Files: ")) has_files_ = adapters::tool_count(l.substr(7), files_);
    else if (l.starts_with("Size: ")) has_size_ = adapters::tool_count(trimmed(l.substr(6)), size_);
    else ok_ = false;
  }
  bool ok_ = false, saw_ok_ = false, has_files_ = false, has_size_ = false;
  uint64_t files_ = 0, size_ = 0;
};

// A tool that ended as if it had done its work, without its words for it:
// it did not finish (126).
[[noreturn]] void did_not_finish(const Tool& t, const Run& r, const std::string& words);

// Runs a tool within the time bound and the memory bound, writing into
// `folder` (watched: at most `most_members` files and folders, `most_bytes`
// bytes) or into nothing (""); its output goes to `out` when given; it
// runs in `cwd` when given (a tool that unpacks into its current folder).
Run run_tool(const Tool& t, const std::vector<std::string>& args, const std::string& folder,
             uint64_t most_members, uint64_t most_bytes,
             const std::function<bool(std::string_view)>& out = nullptr, const std::string& cwd = "");

// How a tool's failure counts for the upload.
struct Failure {
  enum Kind {
    kDamage,      // it opened the upload and could not unpack it whole
    kNotArchive,  // it did not take the upload for an archive of its format
    kCrash,       // it crashed on the upload's bytes (twice)
    kGap,         // a failure the tool is known to have on sound archives
    kEncrypted,   // it unpacked all but the members it has no password for
    kUncounted,   // its word decides nothing here (FormatRow::writers_only)
  } kind = kDamage;
  std::string text;  // "unzip ended with 2: ..."
};

// What a tool's failure means for the upload; a fault of the machine or a
// bound past ends the run.
Failure judge_failure(const Tool& t, const Run& r, const std::string& folder, uint64_t needed,
                      const std::string& note = "", bool said_elsewhere = false);
// A tool of the fast path failed: the slow path decides (NoVerdict).
[[noreturn]] void tool_failed(const Tool& t, const Run& r, const std::string& folder, uint64_t needed,
                              const std::string& note = "");

// A plain file a tool wrote, its path under the run's folder.
struct Unpacked {
  std::string path;
  std::string relative;
  uint64_t size;
};

// Everything a tool wrote under `folder`: plain files and folders only.
std::vector<Unpacked> collect(const Tool& t, const std::string& folder, uint64_t& folders);
// Moves what a tool wrote into DIR, each file under a name of its own.
void move_in(const Unpacked& u, const std::string& name, const std::string& member);
// Whether the sizes of what was written are, as a whole, those declared.
bool same_sizes(std::vector<uint64_t> declared, const std::vector<Unpacked>& files);

}  // namespace unpack
