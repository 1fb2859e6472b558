// The night of filearea-check (night.h): TESTOR, runbat, what FLAGOR is
// given, FLAGOR, the list put aside, STAMPOR and the new list, in turn.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "area/faultrecord.h"
#include "area/ownfiles.h"
#include "area/quarantine.h"
#include "base/ascii.h"
#include "base/block.h"
#include "command/command.h"
#include "host/host.h"
#include "host/platform.h"
#include "records/records.h"
#include "records/verdicts.h"
#include "tools/check/intake.h"
#include "tools/check/night.h"

namespace check {
namespace {

long batch_uploads = 0;

void run_testor() {
  std::string refused;
  long named = 0;
  run_dos("testor", {config.work}, [&](const records::Fields& f) {
    records::Uploads uploads;
    records::Refused refusal;
    records::LeftOut left;
    if (records::read(f, uploads)) batch_uploads = uploads.count;
    if (records::read(f, refusal)) refused = refusal.message;
    if (records::read(f, left)) {
      ++night.left_out;
      if (named++ < kNamedInLog)
        log("testor: " + ascii::printable(left.entry) + " was left out, untested: " +
            ascii::printable(left.message));
    }
  }, host::join_path(config.run_dir, kTonight));
  if (!refused.empty()) step_failed("testor", "testor refused: " + refused);
  // TESTOR wrote the batch beside the list it read; it runs in the run
  // folder, where the batch writes problems.lst and the tools their record.
  const std::string batch = host::join_path(kTonight, "testfils.bat");
  if (!exists(batch)) step_failed("testor", "testor wrote no testfils.bat");
  if (host::Error rc = host::current().move_file(batch, "testfils.bat"))
    step_failed("testor", "the batch cannot be moved into the run folder (" + dos_text(rc) + ")");
  std::string text = "testor: " + std::to_string(batch_uploads) + " uploads in testfils.bat";
  if (night.left_out > 0)
    text += "; " + std::to_string(night.left_out) + " entries of testfils.lst left out, untested" +
            (night.left_out > kNamedInLog ? " (all of them in testor.out)" : "");
  log(text);
}

}  // namespace

// What runbat said first, and the line before it: the program's own words
// on its cause. Before a refusal only the self-checks have spoken: when
// the program's message follows lines of the outside tool it ran (which
// name no program of the suite), the first of those is quoted too.
std::string runbat_cause(bool refused, const std::string& dir) {
  Pieces in(host::join_path(dir.empty() ? "." : dir, "runbat.out"), '\n');
  std::string line, before, first, run_start, tool_said;
  bool in_run = false;  // in a run of lines that no program of the suite wrote
  while (in.next(line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (std::string_view said; command::said_by(command::kRunbat, line, &said)) {
      first = said;
      break;
    }
    if (line.empty()) continue;
    bool ours = command::said_by(command::kPkunzip, line) || command::said_by(command::kScan, line);
    if (ours) {
      tool_said = in_run ? run_start : "";
      in_run = false;
    } else {
      if (!in_run) run_start = line;
      in_run = true;
      tool_said.clear();
    }
    before = line;
  }
  std::string text = first.empty() ? "" : ": " + ascii::printable(first);
  if (!before.empty()) text += "; its cause: " + in_quotes(before);
  if (refused && !tool_said.empty()) text += ", after the tool's " + in_quotes(tool_said);
  return text + " (the whole log is in " +
         host::join_path(dir.empty() ? config.run_dir : host::join_path(config.run_dir, dir),
                         "runbat.out") +
         ")";
}

namespace {

// What a night stopped by a tool's fault says of the nights after it.
std::string fault_record_next() {
  std::string first;
  if (!faultrecord::stands(first)) return "";
  return "; the tool's fault record " + host::join_path(config.run_dir, faultrecord::kFileName) +
         " stands: the next night runs the tools' self-checks first and, when they pass, removes "
         "it and tests this list again";
}

void run_runbat() {
  const std::string path = program_path("runbat");
  if (path.empty())
    step_failed("runbat", "runbat is not in " + folder + ", where filearea-check lies");
  host::current().set_env(records::kVerdictVariable, host::join_path(config.run_dir, kVerdictName));
  // The batch's console and the adapters' messages go to runbat.out.
  host::Outcome run = run_to_file(path, {"testfils.bat"}, "runbat.out", true);
  check_stop("runbat");
  using End = host::Outcome::End;
  if (run.end == End::kNotStarted)
    step_failed("runbat", "runbat could not be started (" + dos_text(run.error) + ")");
  if (run.end != End::kExited)
    step_failed("runbat", std::string("runbat was ended by ") + host::kEndedBy +
                              std::to_string(run.code));
  if (run.code == 1)
    step_failed("runbat", "runbat refused the batch" + runbat_cause(true) + "; nothing was tested" +
                              fault_record_next());
  if (run.code == 2)
    step_failed("runbat", "runbat stopped the batch part-way" + runbat_cause(false) +
                              "; the uploads after that point were not tested" + fault_record_next());
  if (run.code != 0)
    step_failed("runbat", "runbat ended with exit code " + std::to_string(run.code));
  night.tested = batch_uploads;
}

// Whether an entry names an upload of the area: a file in the folder of
// the listed files, reached by a path with no `.` or `..` part, and none of
// the check's own files. `path` gets its host path.
area::OwnFiles own;
bool own_loaded = false;

bool area_upload(std::string_view entry, std::string& path, bool must_exist = true) {
  host::Host& h = host::current();
  if (has_dot_part(entry)) return false;
  if (entry.empty() || entry.back() == '\\' || entry.back() == '/') return false;
  if (h.map_name(entry, path)) return false;
  static host::FileInfo area_info;
  static bool area_known = false;
  if (!area_known) {
    std::string area = mapped(config.dirpath);
    if (area.empty() || h.stat(area, area_info)) return false;
    area_known = true;
  }
  host::FileInfo in;
  if (h.stat(host::folder_of_path(path), in) || !host::same_file(in, area_info)) return false;
  host::FileInfo info;
  if (must_exist && (h.stat(path, info) || !info.plain)) return false;
  if (!own_loaded) {
    own.load();
    own.add(config.dirfile);
    own.add(config.tempdirfile);
    own_loaded = true;
  }
  return own.which(path).empty();
}

}  // namespace

// Each note of scan's is logged once; of its parts ("; " between them),
// the summary names a fallback and signatures past their age.
void note_scan(const records::Scanned& sc) {
  if (sc.note.empty()) return;
  std::string note = ascii::printable(sc.note);
  static std::vector<std::string> logged;
  if (std::find(logged.begin(), logged.end(), note) != logged.end() || logged.size() >= kNotesKept)
    return;
  logged.push_back(note);
  log("scan: " + note);
  size_t from = 0;
  while (from < note.size()) {
    size_t to = std::min(note.find("; ", from), note.size());
    std::string part = note.substr(from, to - from);
    from = to + 2;
    if (signature_days(part) >= 0) part = aged(part);
    if (part.empty() || scan_notes.size() >= kNotesKept ||
        std::find(scan_notes.begin(), scan_notes.end(), part) != scan_notes.end())
      continue;
    scan_notes.push_back(part);
  }
}

namespace {

// The uploads that stay on offer tonight, for the next night to test and
// name again (tonight/carried.lst until the list is put aside): one entry
// a line, the file opened once for all.
class Carried {
 public:
  ~Carried() { close(); }
  void add(const std::string& entry) {
    host::Host& h = host::current();
    const std::string path = host::join_path(kTonight, kCarriedName);
    host::Error rc;
    if (handle_ == host::kNoFile) rc = h.open(path, host::OpenMode::kAppend, handle_);
    line_.assign(entry).append("\r\n");
    size_t put = 0;
    if (!rc) rc = h.write(handle_, line_.data(), line_.size(), put);
    if (rc) {
      close();
      step_failed("the upload list", "cannot note in " + host::join_path(config.run_dir, path) +
                                         " what stays on offer (" + dos_text(rc) + ")");
    }
  }
  void close() {
    if (handle_ != host::kNoFile) host::current().close(handle_);
    handle_ = host::kNoFile;
  }

 private:
  host::Handle handle_ = host::kNoFile;
  std::string line_;
};

}  // namespace

long batch_line(const std::string& text) {
  char* end = nullptr;
  long n = std::strtol(text.c_str(), &end, 10);
  return text.empty() || *end || n <= 0 ? -1 : n;
}

void read_verdicts(const std::string& verdicts, const std::string& batch_file,
                   const std::function<void(const std::string&, const records::Verdict&)>& verdict,
                   const std::function<void(const std::string&, const records::Scanned&)>& scanned) {
  Pieces in(verdicts, '\n');
  BatchEntries batch(batch_file);
  std::string line;
  records::Fields f;
  records::Verdict v;
  records::Scanned sc;
  while (in.next(line)) {
    records::decode_line(line, f);
    if (records::read(f, v)) {
      verdict(batch.entry(batch_line(v.line), v.upload), v);
    } else if (records::read(f, sc)) {
      // scan's line comes two after pkunzip's: the test, the line that
      // records its failure, the scan.
      long at = batch_line(sc.line);
      scanned(batch.entry(at > 2 ? at - 2 : -1, ""), sc);
    }
  }
}

std::string untested_reason(const records::Verdict& v) {
  std::string why = shown(v.why, kReasonShown);
  if (why.empty()) why = "no tool here tests it";
  if (!v.format.empty()) why = shown(v.format, kQuoted) + ": " + why;
  if (!v.package.empty() && v.why.find(v.package) == std::string::npos)
    why += " (the package " + shown(v.package, kQuoted) + " would test it)";
  return why;
}

BatchEntries::BatchEntries(std::string batch)
    : batch_(std::move(batch)), in_(std::make_unique<Pieces>(batch_, '\n')) {}

std::string BatchEntries::entry(long number, const std::string& otherwise) {
  if (number <= 0) return otherwise;
  if (number < at_) {  // asked out of order: read from the start again
    in_ = std::make_unique<Pieces>(batch_, '\n');
    at_ = 0;
  }
  while (at_ < number && in_->next(line_)) ++at_;
  if (at_ != number) return otherwise;
  std::string_view l = line_;
  if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  constexpr std::string_view kTest = "pkunzip ";
  size_t last = l.rfind(' ');
  if (l.substr(0, kTest.size()) != kTest || last < kTest.size()) return otherwise;
  // The batch writes a % of an entry as %%, which the command processor
  // reads as one.
  std::string_view text = l.substr(kTest.size(), last - kTest.size());
  std::string entry;
  for (size_t i = 0; i < text.size(); ++i) {
    entry.push_back(text[i]);
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
  }
  return entry;
}

namespace {

// problems.lst as FLAGOR is to apply it: only the entries that name an
// upload of the area (the others are named and left alone), and, for each
// upload that goes into the quarantine untested, a U entry after them.
// Those uploads, with the quarantine off, are carried to the next night,
// which names them again.
void prepare_problems() {
  host::Host& h = host::current();
  const bool q = night.quarantine;
  const std::string carried = host::join_path(kTonight, kCarriedName);
  h.remove(carried);
  // The new problems.lst, written out a block at a time; the batch's own
  // stays when nothing of it changes.
  std::string text;
  host::PendingReplace pending;
  bool writing = false, changed = false;
  auto write = [&](bool last) {
    if (text.empty() || (!last && text.size() < base::kBlock)) return;
    if (!writing) {
      if (host::Error rc = h.begin_replace(host::join_path(config.run_dir, "problems.lst"), pending))
        step_failed("flagor", "problems.lst cannot be written for flagor (" + dos_text(rc) + ")");
      writing = true;
    }
    size_t put = 0;
    host::Error rc = h.write(pending.handle, text.data(), text.size(), put);
    text.clear();
    if (rc) {
      h.abort_replace(pending);
      step_failed("flagor", "problems.lst cannot be written for flagor (" + dos_text(rc) + ")");
    }
  };
  Carried carried_list;
  auto carry = [&](const std::string& entry) { carried_list.add(entry); };
  long named = 0, untested = 0;
  auto untested_upload = [&](const std::string& entry, const std::string& why) {
    std::string path;
    if (!area_upload(entry, path)) return;
    ++untested;
    if (named++ < kNamedInLog)
      log(ascii::printable(entry) + " is untested: " + why +
          (q ? "; it goes into the quarantine, its line marked so"
             : "; it stays on offer, and the next night tests it again"));
    if (q) {
      std::string line;
      records::problem_entry(entry, records::kUntestedCode, line);
      text += line + " \r\n";
      changed = true;
    } else {
      carry(entry);
    }
  };

  // The batch's entries, each taken apart as FLAGOR does.
  {
    Pieces in("problems.lst", '\n');
    std::string line, path;
    while (in.next(line)) {
      std::string whole = line + "\n";
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      size_t start = line.find_first_not_of(" \t");
      std::string_view entry = start == std::string::npos ? "" : std::string_view(line).substr(start);
      std::string_view upload;
      char code = 0;
      if (!records::split_entry(entry, upload, code)) continue;
      if (!area_upload(upload, path, false)) {
        ++night.outside;
        changed = true;
        if (named++ < kNamedInLog)
          log(ascii::printable(upload) + " failed its test (" +
              (code == records::kInfected ? "infected" : "damaged") +
              "), but names no upload of the area's folder " + config.dirpath +
              ": left alone, nothing marked, moved or deleted");
        continue;
      }
      if (code == records::kDamaged) ++night.damaged;
      if (code == records::kInfected) ++night.infected;
      text += whole;
      write(false);
    }
  }
  log("runbat: the batch ran to its end: " + std::to_string(night.damaged) + " damaged, " +
      std::to_string(night.infected) + " infected");

  // What the adapters found.
  read_verdicts(
      kVerdictName, "testfils.bat",
      [&](const std::string& entry, const records::Verdict& v) {
        const std::string format = shown(v.format, kQuoted), why = shown(v.why, kReasonShown);
        if (v.outcome == records::kDamagedUpload && named++ < kNamedInLog)
          log(ascii::printable(entry) + " is damaged" + (format.empty() ? "" : " (" + format + ")") +
              ": " + why);
        if (v.outcome == records::kUntested) untested_upload(entry, untested_reason(v));
      },
      [&](const std::string& entry, const records::Scanned& sc) {
        note_scan(sc);
        const std::string findings = shown(sc.findings, kReasonShown);
        if (sc.outcome == records::kInfectedUpload && named++ < kNamedInLog)
          log((entry.empty() ? "the upload of batch line " + shown(sc.line, kQuoted)
                             : ascii::printable(entry)) +
              " is infected: " + findings + " (" + shown(sc.scanner, kQuoted) + ")");
        if (sc.outcome == records::kUnscanned && !entry.empty())
          untested_upload(entry, "the scanner could not read all of it (" + findings + ")");
      });
  // What TESTOR left out.
  read_status("testor.status", [&](const records::Fields& fields) {
    records::LeftOut left;
    if (!records::read(fields, left)) return;
    std::string path;
    if (area_upload(left.entry, path)) {
      if (q) {
        std::string entry;
        records::problem_entry(left.entry, records::kUntestedCode, entry);
        text += entry + " \r\n";
        changed = true;
      } else {
        carry(left.entry);
      }
    } else if (left.kind != "own-file" && named++ < kNamedInLog) {
      log("testor: " + ascii::printable(left.entry) + " names no upload of the area's folder " +
          config.dirpath + " as it stands: left alone, nothing marked, moved or deleted");
    }
  });
  night.left_out += untested;
  if (!changed && !writing) return;
  write(true);
  if (writing) {
    if (host::Error rc = h.commit_replace(pending))
      step_failed("flagor", "problems.lst cannot be written for flagor (" + dos_text(rc) + ")");
  } else if (exists("problems.lst") && h.remove("problems.lst")) {
    step_failed("flagor", "problems.lst, with no entry of the area's, cannot be removed");
  }
}

// The directory list as it was before FLAGOR, the line of every upload
// rejected tonight among its lines: kept with the list put aside, as the
// night's record. One that cannot be written stops the night before a
// line is changed.
constexpr const char* kListBefore = "dirlist.bbs";

void keep_list_before(const std::string& record) {
  host::Host& h = host::current();
  const std::string to = record.empty() ? host::join_path(kTonight, kListBefore) : record;
  host::Handle in = host::kNoFile;
  host::PendingReplace pending;
  std::vector<char> block(base::kBlock);
  host::Error rc = h.open(mapped(config.dirfile), host::OpenMode::kReadDenyWrite, in);
  if (!rc) rc = h.begin_replace(to, pending);
  if (!rc) {
    rc = h.copy_rest(in, pending.handle, block);
    if (rc) h.abort_replace(pending);
    else rc = h.commit_replace(pending);
  }
  if (in != host::kNoFile) h.close(in);
  if (rc)
    step_failed("flagor", "the record of tonight's rejected uploads, the list as it was (" +
                              host::join_path(config.run_dir, to) + "), cannot be written (" +
                              dos_text(rc) + "): nothing was marked or removed");
}

}  // namespace

void run_flagor(const std::string& record) {
  if (!exists("problems.lst")) {
    log("flagor: no problems.lst, so nothing to mark or remove; not run");
    return;
  }
  keep_list_before(record);
  Carried carried_list;
  long marked = 0, kept = 0, named = 0, gone = 0;
  std::string refused;
  run_dos("flagor", {config.dirfile, config.dirpath, config.tempdirfile},
          [&](const records::Fields& f) {
            records::Refused refusal;
            records::CopyFailed copy;
            records::Entry e;
            if (records::read(f, refusal)) refused = "flagor changed nothing: " + refusal.message;
            if (records::read(f, copy))
              refused = "flagor could not write the list back: " + copy.message;
            if (!records::read(f, e)) return;
            long m = e.marked, k = e.kept;
            marked += m;
            kept += k;
            const std::string& outcome = e.outcome;
            std::string upload = ascii::printable(e.upload);
            if (e.code == records::kUntestedCode) {
              if (outcome == "quarantined") {
                ++night.left_out_quarantined;
                log("quarantine: " + upload + ", untested, is in the quarantine as " +
                    ascii::printable(e.detail) + (m + k == 0 ? ", but no line of the list names it" : ""));
              } else if (outcome != "missing") {
                if (named++ < kNamedInLog)
                  log("quarantine: " + upload + ", untested, could not be moved into the quarantine (" +
                      ascii::printable(e.detail) + "); it is still on offer, and the next night "
                      "tests it and names it again");
                carried_list.add(e.upload);
              }
              return;
            }
            const char* verdict = e.code == records::kInfected ? "infected" : "damaged";
            if (outcome == "missing") {
              // Gone before tonight: its line carries the verdict of the
              // night that removed it, and tonight does not count it again.
              ++gone;
              if (e.code == records::kInfected) --night.infected;
              else if (e.code == records::kDamaged) --night.damaged;
            } else if (outcome == "deleted" || outcome == "quarantined") {
              ++night.removed;
              if (outcome == "deleted" && night.quarantine) {
                ++night.deleted_instead;
                log("flagor: " + upload + " (" + verdict + ") was deleted, not quarantined" +
                    (e.detail.empty() ? "" : ": " + ascii::printable(e.detail)));
              }
              if (m + k == 0) {
                ++night.unmarked;
                if (named++ < kNamedInLog)
                  log("flagor: " + upload + " was " + outcome + " (" + verdict +
                      "), but no line of the directory list names it");
              }
            } else if (outcome == "kept") {
              ++night.not_removed;
              if (named++ < kNamedInLog)
                log("flagor: " + upload + " failed its test (" + verdict + ") but could not be removed (" +
                    ascii::printable(e.detail) + "); it is still on offer, and the next night "
                    "tests it again");
              carried_list.add(e.upload);
            }
          });
  if (!refused.empty()) step_failed("flagor", refused + " (its console is in " +
                                                  host::join_path(config.run_dir, "flagor.out") + ")");
  log("flagor: " + std::to_string(marked) + " list lines marked" +
      (kept ? ", " + std::to_string(kept) + " kept the notice they had" : "") + ", " +
      std::to_string(night.removed) + " uploads " + (night.quarantine ? "quarantined" : "deleted") +
      (gone ? "; " + std::to_string(gone) + " entries named uploads gone before tonight, not "
                                            "counted again" : ""));
}

std::string local_time(const char* form) {
  char text[32] = "";
  std::time_t now = std::time(nullptr);
  if (const std::tm* t = std::localtime(&now)) std::strftime(text, sizeof text, form, t);
  return text;
}

namespace {

// A list of uploads is tested once: once applied, it goes aside under a
// dated name, with the night's record beside it: the adapters' verdicts on
// its uploads (testfils-STAMP.ver) and the directory list as it was before
// FLAGOR (testfils-STAMP.bbs). The oldest beyond the last few go, by the
// moment they were put aside. What tonight left on offer goes to the next
// night.
void put_list_aside() {
  host::Host& h = host::current();
  const std::string list = host::join_path(kTonight, kUnderTest);
  const std::string stamp = local_time("%Y%m%d-%H%M%S");
  std::string name;
  host::Error rc(host::Code::kFileExists);
  for (int n = 1; rc.is(host::Code::kFileExists) && n < 1000; ++n) {
    name = aside_name(stamp, n);
    rc = h.move_file(list, name);
  }
  if (rc)
    step_failed("the upload list", "the list under test " + host::join_path(config.run_dir, list) +
                                       " could not be put aside (" + dos_text(rc) +
                                       "), so the next check would test its uploads again");
  const std::string stem = name.substr(0, name.size() - 4);
  for (const auto& [from, to, what] :
       {std::tuple{std::string(kVerdictName), stem + ".ver", "the verdicts of tonight's uploads"},
        std::tuple{host::join_path(kTonight, kListBefore), stem + ".bbs",
                   "the directory list as it was before flagor"}}) {
    if (!exists(from)) continue;
    if (host::Error e = h.move_file(from, to))
      log(std::string(what) + " could not be kept beside the list as " + to + " (" + dos_text(e) +
          "); it is " + host::join_path(config.run_dir, from));
  }
  const std::string carried = host::join_path(kTonight, kCarriedName);
  if (exists(carried))
    if (host::Error e = h.move_file(carried, kCarriedName))
      log("what tonight left on offer could not be noted for the next night (" + dos_text(e) + ")");
  std::vector<host::DirEntry> entries;
  std::vector<std::string> names;
  if (h.list_dir(".", entries).ok())
    for (const host::DirEntry& e : entries)
      if (!e.is_dir) names.push_back(e.name);
  for (const std::string& old : lists_beyond(names, kListsKept)) {
    h.remove(old);
    for (const char* beside : {".ver", ".bbs"})
      if (exists(old.substr(0, old.size() - 4) + beside)) h.remove(old.substr(0, old.size() - 4) + beside);
  }
  log("testfils.lst, tested, is now " + name + " (the last " + std::to_string(kListsKept) +
      " are kept)");
}

void run_stampor() {
  run_dos("stampor", {config.dirfile, config.dirpath, config.new_list},
          [&](const records::Fields& f) {
            records::Stamped stamped;
            if (records::read(f, stamped)) night.stamped = stamped.count;
          });
  log("stampor: " + std::to_string(night.stamped) + " files stamped; the new list is " +
      config.new_list);
}

// The directory list as it was before a program put another in its place:
// the file stays open, so that a line another program writes into it
// afterwards (a board that holds the list open without its lock) is seen
// and kept, never lost with the old file.
class ListWatch {
 public:
  ~ListWatch() { end(); }
  void begin(const std::string& path) {
    end();
    path_ = path;
    if (!host::platform::replaced_file_stays_writable()) return;
    host::Host& h = host::current();
    if (h.open(path, host::OpenMode::kRead, handle_)) handle_ = host::kNoFile;
    else if (h.stat(handle_, at_)) end();
  }
  void end() {
    if (handle_ != host::kNoFile) host::current().close(handle_);
    handle_ = host::kNoFile;
  }
  // Stops the night when the old list was written after it was replaced,
  // its bytes kept in the run folder.
  void check(const std::string& when) {
    host::Host& h = host::current();
    host::FileInfo now, current;
    if (handle_ == host::kNoFile || h.stat(handle_, now)) return;
    if (h.stat(path_, current).ok() && host::same_file(current, now)) return;  // not replaced
    if (now.size == at_.size && now.mtime.sec == at_.mtime.sec && now.mtime.nsec == at_.mtime.nsec)
      return;
    const std::string kept = "dirlist-" + local_time("%Y%m%d-%H%M%S") + ".kept";
    host::Error rc = keep(kept);
    end();
    step_failed("the directory list",
                "another program (the board) wrote into the directory list " + config.dirfile +
                    " after " + when + " had put a new one in its place, so what it wrote may "
                    "not be in the list: " + (rc ? "the old list could not be kept (" + dos_text(rc) + ")"
                                          : "the old list, with what it wrote, is kept as " +
                                                host::join_path(config.run_dir, kept)) +
                    "; add its new lines to " + config.dirfile + " (a board must take the "
                    "list's lock while it writes, and open it anew each time)");
  }

 private:
  host::Error keep(const std::string& name) {
    host::Host& h = host::current();
    host::Handle out = host::kNoFile;
    if (host::Error e = h.open(name, host::OpenMode::kCreateNew, out)) return e;
    std::vector<char> block(base::kBlock);
    host::Error e;
    for (uint64_t at = 0;;) {
      size_t got = 0, put = 0;
      if ((e = h.read_at(handle_, at, block.data(), block.size(), got)) || got == 0) break;
      if ((e = h.write(out, block.data(), got, put))) break;
      at += got;
    }
    host::Error closed = h.close(out);
    return e ? e : closed;
  }
  std::string path_;
  host::Handle handle_ = host::kNoFile;
  host::FileInfo at_;
};

// The new list takes the place of the directory list, whole or not at all,
// and only when the list is still the one STAMPOR read (`as_read`): a line
// the board wrote into it meanwhile would be lost. The list is held against
// writers (the lock the board takes too) from that look to the replace.
void replace_list(const host::FileInfo& as_read) {
  host::Host& h = host::current();
  const std::string from = mapped(config.new_list);
  const std::string to = mapped(config.dirfile);
  host::Handle held = host::kNoFile;
  host::FileInfo now;
  host::Error hold = to.empty() ? host::Error(host::Code::kPathNotFound)
                                : h.open(to, host::OpenMode::kReadDenyWrite, held);
  if (hold)
    step_failed("the new list", "the directory list " + config.dirfile + " cannot be held for the "
                                "replace (" + dos_text(hold) + "): another program writes it; the "
                                "new list " + config.new_list + " was not put in its place, and " +
                                config.dirfile + " is as the board left it");
  if (h.stat(held, now) || !host::same_file(now, as_read) || now.size != as_read.size ||
      now.mtime.sec != as_read.mtime.sec || now.mtime.nsec != as_read.mtime.nsec) {
    h.close(held);
    step_failed("the new list", "the directory list " + config.dirfile + " changed while stampor "
                                "read it (another program wrote it): the new list " +
                                config.new_list + " was not put in its place, so that nothing "
                                "written meanwhile is lost; " + config.dirfile + " is as that "
                                "program left it, and the next night stamps it again");
  }
  auto failed = [&](const std::string& what, const host::Error& rc) {
    step_failed("the new list", "the new list " + config.new_list +
                                    " could not be put in the place of " + config.dirfile + ": " +
                                    what + " (" + dos_text(rc) + "); " + config.dirfile +
                                    " is as it was");
  };
  host::Handle in = host::kNoFile;
  const host::Error kUnreached(host::Code::kPathNotFound);
  host::Error rc = from.empty() ? kUnreached : h.open(from, host::OpenMode::kReadDenyWrite, in);
  if (rc) h.close(held);
  if (rc) failed("cannot read it", rc);
  host::PendingReplace pending;
  rc = h.begin_replace(to, pending);
  if (rc) {
    h.close(in);
    h.close(held);
    failed("cannot write beside it", rc);
  }
  pending.held = held;
  std::vector<char> buffer(base::kBlock);
  for (;;) {
    size_t got = 0, put = 0;
    rc = h.read(in, buffer.data(), buffer.size(), got);
    if (rc || got == 0) break;
    rc = h.write(pending.handle, buffer.data(), got, put);
    if (rc) break;
  }
  h.close(in);
  if (rc) {
    h.abort_replace(pending);
    failed("cannot copy it", rc);
  }
  rc = h.commit_replace(pending);
  if (rc) failed("cannot replace the list", rc);
  h.remove(from);
  log("the new list is now " + config.dirfile);
}

}  // namespace

int night_run() {
  host::Handle lock = host::kNoFile;
  if (!hold_area(lock)) return kAnotherCheck;
  remove_stale_run_files();

  host::FileInfo list;
  bool board_list = host::current().stat("testfils.lst", list).ok();
  // What stops a night anyway stops it before the board's list is taken
  // out of its way: a night that cannot run leaves it where it was.
  if (board_list)
    for (auto problem : {quarantine_problem, layout_problem})
      if (std::string p = problem(); !p.empty()) step_failed("set-up", p);
  if (!take_list()) {
    if (!board_list) {
      log("there is no testfils.lst in " + config.run_dir +
          ": nothing to test tonight (the board writes the list of new uploads there)");
      std::fputs(("filearea-check: nothing to test: no testfils.lst in " + config.run_dir + "\n").c_str(),
                 stdout);
    } else {
      log("testfils.lst in " + config.run_dir + " is empty: nothing to test tonight");
      std::fputs(("filearea-check: nothing to test: testfils.lst in " + config.run_dir +
                  " is empty\n").c_str(),
                 stdout);
    }
    return kNightRan;
  }
  clear_mended_fault();
  for (auto problem : {fault_record_problem, quarantine_problem, layout_problem})
    if (std::string p = problem(); !p.empty()) step_failed("set-up", p);

  // The work folder is the check's own: what a killed run left there goes.
  std::string work;
  host::Handle work_lock = host::kNoFile;
  if (!hold_work_folder(work, work_lock)) return kAnotherCheck;
  empty_work_folder(work);
  check_stop("set-up");

  run_testor();
  // runbat takes the work folder over.
  host::current().close(work_lock);
  check_stop("testor");
  run_runbat();
  prepare_problems();
  if (std::string p = layout_problem(); !p.empty()) step_failed("flagor", p);
  std::string dirfile = mapped(config.dirfile);
  ListWatch before_flagor, before_stampor;
  before_flagor.begin(dirfile);
  run_flagor();
  before_flagor.check("flagor");
  check_stop("flagor");
  put_list_aside();
  check_stop("the upload list");
  if (std::string p = layout_problem(); !p.empty()) step_failed("stampor", p);
  host::FileInfo as_read;
  host::current().stat(dirfile, as_read);
  before_stampor.begin(dirfile);
  run_stampor();
  if (config.replace_list) {
    check_stop("stampor");
    replace_list(as_read);
  }
  // A board that held the list open through the night: seen up to here.
  before_stampor.check("the new list");
  before_flagor.check("flagor");
  summary();
  host::current().close(lock);
  bool all = night.left_out == 0 && night.unmarked == 0 && night.not_removed == 0 &&
             night.outside == 0;
  return all ? kNightRan : kNotAllDealtWith;
}

}  // namespace check
