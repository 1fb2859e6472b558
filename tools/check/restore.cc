/*
 * Puts one quarantined upload back, together with its lines in the directory list. restore() turns
 * down a bad name, an upload already restored and a place that is taken before it opens the list;
 * read_log gives it the upload's path and old lines. Lines then feeds the list into a pending
 * replacement, where logged lines take the place of marked ones, and the work goes on only when
 * each logged line has found its place. The last steps have a fixed order: upload moved, list
 * committed, log entry written. A failed commit moves the upload back, while a failed log entry is
 * only told in `done`.
 */
#include "tools/check/restore.h"

#include <cstring>
#include <ctime>
#include <vector>

#include "base/ascii.h"
#include "base/block.h"
#include "host/host.h"
#include "records/records.h"
#include "tools/check/intake.h"

namespace check {
namespace {

constexpr const char* kLogName = "quarantine.log";
// The columns that a notice leaves as they were: name, size and date.
constexpr size_t kKeptColumns = 33;
// Looked for directly after the kept columns, at bytes 33 to 35 of a list line; a line without
// them there is copied as it is.
constexpr std::string_view kMarks = "\xF0\xF0\xF0";
// Lines logged for one upload that a restore takes; FLAGOR logs fewer.
constexpr size_t kMostLines = 1000;

// The lines of a file one after another, each with its line end (LF, or
// CR LF) as it was; the last one without, when the file ends so.
class Lines {
 public:
  // The handle stays the caller's: this class reads from it and does not close it, so restore()
  // can still pass the list's handle on after the last line.
  explicit Lines(host::Handle h) : h_(h), block_(base::kBlock) {}
  // False at the end; `failed` tells a read that failed.
  bool next(std::string& line) {
    line.clear();
    for (;;) {
      // A line may run over several blocks: its pieces gather in `line` until an LF comes, and
      // only a used-up block leads to another read.
      if (pos_ == len_) {
        // A last line without LF is given out once here; the next call has cleared `line` and
        // returns false.
        if (done_) return !line.empty();
        if (host::current().read(h_, block_.data(), block_.size(), len_)) failed = true;
        // A failed read ends the file like a real end, and a piece already gathered is still given
        // out as a line. Callers must therefore look at `failed` after their loop.
        if (failed || len_ == 0) {
          done_ = true;
          len_ = 0;
        }
        pos_ = 0;
        continue;
      }
      const char* start = block_.data() + pos_;
      const char* lf = static_cast<const char*>(std::memchr(start, '\n', len_ - pos_));
      size_t n = lf ? static_cast<size_t>(lf - start) + 1 : len_ - pos_;
      line.append(start, n);
      pos_ += n;
      if (lf) return true;
    }
  }
  bool failed = false;

 private:
  host::Handle h_;
  std::vector<char> block_;
  size_t pos_ = 0, len_ = 0;
  bool done_ = false;
};

// Strips every CR and LF at the end, so the length of the result also tells where the line end
// begins; restore() uses that to keep a line's own end.
std::string without_end(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

struct Logged {
  std::string when, upload;  // the take's moment, the upload's DOS path
  std::vector<std::string> lines;  // the list lines as they were
  bool restored = false;
};

// What quarantine.log says of `name`.
bool read_log(const std::string& path, const std::string& name, Logged& found, std::string& why) {
  host::Host& h = host::current();
  host::Handle in = host::kNoFile;
  if (host::Error e = h.open(path, host::OpenMode::kReadDenyNone, in)) {
    why = path + " cannot be read (" + host::portable_text(e) + ")";
    return false;
  }
  Lines lines(in);
  std::string line;
  records::Fields f;
  bool taken = false, this_take = false;
  while (lines.next(line)) {
    records::decode_line(without_end(line), f);
    // A usable entry has four fields: moment, kind, upload path, and then either a list line (kind
    // "line") or the name in the quarantine. Shorter ones are passed over.
    if (f.size() < 4) continue;
    const std::string &when = f[0], &what = f[1], &upload = f[2], &rest = f[3];
    if (what == "line") {
      // A "line" entry counts only while it follows the take of `name` with no other kind of entry
      // between, and only with the same path and moment.
      if (this_take && upload == found.upload && when == found.when &&
          found.lines.size() < kMostLines)
        found.lines.push_back(rest);
      continue;
    }
    this_take = false;
    // A "restored" entry counts only after a take. A later take of the same name replaces `found`
    // and clears the flag, so the last take in the log decides.
    if (what == "restored" && taken && rest == name) found.restored = true;
    if (what != "restored" && rest == name) {
      taken = this_take = true;
      found = Logged{when, upload, {}, false};
    }
  }
  bool failed = lines.failed;
  h.close(in);
  // A log read only in part could lack a later "restored" entry or some of the lines, so what was
  // found until then is not used.
  if (failed) {
    why = path + " could not be read to its end";
    return false;
  }
  if (!taken) {
    why = "quarantine.log names no upload that went into the quarantine as " + ascii::printable(name);
    return false;
  }
  return true;
}

std::string now_text() {
  char text[32] = "";
  std::time_t now = std::time(nullptr);
  if (const std::tm* t = std::localtime(&now)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", t);
  return text;
}

}  // namespace

bool restore(const RestorePlace& place, const std::string& name, std::string& why,
             std::string& done) {
  host::Host& h = host::current();
  // The name gets joined to the quarantine folder, so a separator, "." or ".." would lead out of
  // it; the log lies in the same folder but is no upload.
  if (name.empty() || name.find_first_of("\\/") != std::string::npos || name == "." ||
      name == ".." || name == kLogName) {
    why = "\"" + ascii::printable(name) + "\" is no name of an upload in the quarantine";
    return false;
  }
  const std::string held_name = host::join_path(place.quarantine, name);
  host::FileInfo info;
  if (h.stat(held_name, info) || !info.plain) {
    why = "the quarantine " + place.quarantine + " holds no file " + ascii::printable(name);
    return false;
  }
  Logged logged;
  if (!read_log(host::join_path(place.quarantine, kLogName), name, logged, why)) return false;
  const std::string upload = ascii::printable(logged.upload);
  if (logged.restored) {
    why = name + " was restored once already (quarantine.log says so)";
    return false;
  }

  // Its place: its own name in the folder of the listed files, free.
  std::string path;
  host::FileInfo area, folder;
  // The order matters: map_name fills `path` before its folder is looked up. The two folders are
  // compared by what stat gives, not by their text, so different spellings of one folder still
  // match.
  if (has_dot_part(logged.upload) || h.map_name(logged.upload, path) ||
      h.stat(place.area, area) || h.stat(host::folder_of_path(path), folder) ||
      !host::same_file(area, folder)) {
    why = "quarantine.log names it " + upload + ", which is no file of the folder of the listed "
          "files " + place.area;
    return false;
  }
  host::Kind kind = host::Kind::kMissing;
  // A place whose kind cannot be found out counts as taken.
  if (h.kind_of(path, kind) || kind != host::Kind::kMissing) {
    why = "its place " + path + " is taken: move what is there away first";
    return false;
  }

  // The list with the logged lines in the place of the lines with the
  // notice, written beside it.
  host::Handle in = host::kNoFile;
  if (host::Error e = h.open(place.dirfile, host::OpenMode::kReadDenyWrite, in)) {
    why = "the directory list " + place.dirfile + " cannot be read (" + host::portable_text(e) + ")";
    return false;
  }
  host::PendingReplace pending;
  if (host::Error e = h.begin_replace(place.dirfile, pending)) {
    h.close(in);
    why = "the directory list " + place.dirfile + " cannot be written (" + host::portable_text(e) + ")";
    return false;
  }
  // Each logged line goes back once: two identical logged lines need two marked lines in the list.
  std::vector<bool> used(logged.lines.size(), false);
  size_t put_back = 0;
  host::Error e;
  {
    Lines lines(in);
    std::string line, out;
    while (!e && lines.next(line)) {
      out.clear();
      if (line.size() > kKeptColumns + kMarks.size() &&
          line.compare(kKeptColumns, kMarks.size(), kMarks) == 0) {
        for (size_t i = 0; i < logged.lines.size(); ++i) {
          const std::string& was = logged.lines[i];
          // A logged line shorter than 33 bytes matches nothing, which leaves `put_back` short and
          // the restore refused below.
          if (used[i] || was.size() < kKeptColumns || line.compare(0, kKeptColumns, was, 0, kKeptColumns) != 0)
            continue;
          used[i] = true;
          ++put_back;
          // The log's lines were read without their ends, so the end comes from the list: a line
          // ending in LF alone keeps just that.
          std::string end = line.substr(without_end(line).size());
          out = was + end;
          break;
        }
      }
      // A line put in has at least 33 bytes, so an empty `out` means that nothing was replaced.
      const std::string& text = out.empty() ? line : out;
      size_t n = 0;
      e = h.write(pending.handle, text.data(), text.size(), n);
    }
    // Without this a list cut short by a read fault could take the place of the whole one.
    if (!e && lines.failed) e = host::Error(host::Code::kReadFault);
  }
  // From here on `in` goes with `pending` and is not closed in this function; each way out hands
  // `pending` to abort_replace or commit_replace.
  pending.held = in;
  if (e) {
    h.abort_replace(pending);
    why = "the directory list " + place.dirfile + " could not be written beside itself (" +
          host::portable_text(e) + ")";
    return false;
  }
  // With two lines logged and one found, the message says 1 of the 2. An upload with no logged
  // lines passes, 0 against 0, and the list is written as it was.
  if (put_back != logged.lines.size()) {
    h.abort_replace(pending);
    why = "the directory list " + place.dirfile + " has changed: " +
          std::to_string(logged.lines.size() - put_back) + " of the " +
          std::to_string(logged.lines.size()) + " lines of " + upload +
          " with the notice are not there, so its line cannot go back to its place";
    return false;
  }
  if (host::Error m = h.move_file(held_name, path)) {
    h.abort_replace(pending);
    why = "it cannot be moved back to " + path + " (" + host::portable_text(m) + ")";
    return false;
  }
  if (host::Error c = h.commit_replace(pending)) {
    // This move can fail too, and the message then says where the upload really is.
    host::Error back = h.move_file(path, held_name);
    why = "the directory list " + place.dirfile + " cannot be replaced (" + host::portable_text(c) +
          "); the upload " + (back ? "stays at " + path + " (it could not go back into the quarantine)"
                                   : "is in the quarantine again");
    return false;
  }
  // Noted, so that it is not restored twice.
  std::string record = now_text();
  // The same order of fields that read_log takes apart: moment, kind, path, name. Encoding each
  // field by itself keeps the tabs between them as the only separators.
  for (const std::string& field : {std::string("restored"), logged.upload, name}) {
    record.push_back('\t');
    records::encode_field(field, record);
  }
  record += "\r\n";
  host::Handle log = host::kNoFile;
  size_t n = 0;
  host::Error noted = h.open(host::join_path(place.quarantine, kLogName), host::OpenMode::kAppend, log);
  if (!noted) noted = h.write(log, record.data(), record.size(), n);
  if (log != host::kNoFile) {
    // The log is closed even after a failed write, but the first error is the one reported.
    host::Error closed = h.close(log);
    if (!noted) noted = closed;
  }
  done = upload + " is back as " + path + (put_back ? ", its " + std::to_string(put_back) +
                                                          (put_back == 1 ? " line" : " lines") +
                                                          " as before the notice"
                                                    : " (no line of the list named it)");
  if (noted) done += "; quarantine.log could not note it (" + host::portable_text(noted) + ")";
  return true;
}

}  // namespace check
