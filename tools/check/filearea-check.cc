// filearea-check: the nightly upload check of one file area in one command.
// It reads a configuration of KEY=VALUE lines and, holding the area's run
// folder (the one with testfils.lst) locked against a second check:
//
//   1. checks what every step needs (the drives' folders, the run folder,
//      no standing tool fault record, the directory list's layout, the
//      work folder) and empties the work folder of what a killed run left;
//   2. runs TESTOR (the test batch), runbat (every upload unpacked and
//      scanned), FLAGOR (the failed uploads marked in the directory list
//      and deleted or quarantined);
//   3. moves testfils.lst aside to a dated name, so that no list is tested
//      twice, and quarantines the uploads TESTOR left out, when asked;
//   4. runs STAMPOR (the files stamped with their list dates, the new list
//      written) and puts the new list in place when asked to.
//
// It logs one line per step (and one per upload that was not dealt with)
// on standard error and ends with one summary line on standard output.
//
// The three DOS programs end with exit code 0 whatever happened, and their
// console shows the text of lists and upload names, which could read like
// anything. So what they did is read from a status file that only
// filearea-check asks for (FILEAREA_STATUS_FILE, runtime/status.h): their
// failure reports, what TESTOR left out, what became of each entry of
// FLAGOR, the stamps STAMPOR set. runbat tells its outcome by its exit
// code; its messages and the adapters' are kept in runbat.out and quoted.
// Each program's console is kept in the run folder (testor.out, runbat.out,
// flagor.out, stampor.out), with the status files beside them.
//
// Exit codes: 0 the night ran and every upload was dealt with (or there was
// nothing to test); 1 a step could not run, and the check stopped there; 2
// wrong usage or configuration; 3 the night ran, but an upload was left out
// untested, removed with no line marked in the list, or failed and could
// not be removed; 4 another check of the area was running, and this one
// changed nothing. A stop request (SIGTERM, SIGHUP, SIGINT) is passed on to
// the program running; the check then changes nothing more and ends by it.
//
// filearea-check --check CONFIG changes nothing and reports every problem
// that would keep a night from running, each with what to do.

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/block.h"
#include "common/command.h"
#include "common/faultrecord.h"
#include "common/ownfiles.h"
#include "common/quarantine.h"
#include "host/dosname.h"
#include "host/host.h"
#include "records/records.h"
#include "tools/adapters/bounds.h"
#include "tools/check/checkconfig.h"
#include "tools/check/listlayout.h"

namespace {

constexpr int kNightRan = 0;
constexpr int kStepFailed = 1;
constexpr int kBadUse = 2;
constexpr int kNotAllDealtWith = 3;
constexpr int kAnotherCheck = 4;

constexpr size_t kMaxConfig = 64 * 1024;
// runbat has 10 seconds to end its program after a stop; it gets more.
constexpr unsigned kStopBoundSeconds = 20;
// Upload lists kept under a dated name in the run folder.
constexpr size_t kListsKept = 7;
// Uploads named one by one in the log; the rest are counted.
constexpr long kNamedInLog = 20;
// The longest quotation of a program's own message.
constexpr size_t kQuoted = 300;

check::Config config;
std::string config_name;  // as given on the command line
std::string folder;       // where the programs lie

struct Night {
  long tested = 0, damaged = 0, infected = 0;
  long removed = 0;     // deleted, or quarantined
  long unmarked = 0;    // removed with no list line marked
  long not_removed = 0;  // failed, and still there
  long left_out = 0, left_out_quarantined = 0;
  long stamped = 0;
  bool quarantine = false;
} night;

using command::kCheck;

void log(const std::string& text) { command::say(kCheck, text); }

std::string in_quotes(std::string_view text) {
  std::string t = ascii::printable(text);
  if (t.size() > kQuoted) t = t.substr(0, kQuoted) + "...";
  return "\"" + t + "\"";
}

void summary(const std::string& ending = "") {
  std::string s = "filearea-check: " + std::to_string(night.tested) + " uploads tested, " +
                  std::to_string(night.damaged) + " damaged, " + std::to_string(night.infected) +
                  " infected, " + std::to_string(night.removed) +
                  (night.quarantine ? " quarantined" : " deleted");
  if (night.unmarked > 0) s += " (" + std::to_string(night.unmarked) + " with no line marked)";
  if (night.not_removed > 0) s += ", " + std::to_string(night.not_removed) + " not removed";
  s += ", " + std::to_string(night.left_out) + " left out untested";
  if (night.left_out_quarantined > 0)
    s += " (" + std::to_string(night.left_out_quarantined) + " quarantined)";
  s += "; " + std::to_string(night.stamped) + " files stamped" + ending + "\n";
  std::fputs(s.c_str(), stdout);
  std::fflush(stdout);
}

[[noreturn]] void step_failed(const std::string& step, const std::string& text) {
  log(text + "; the check stopped there, the steps after it were not run");
  summary("; stopped at " + step);
  std::exit(kStepFailed);
}

// After a stop request nothing more runs or changes.
void check_stop(const std::string& step) {
  int sig = host::stop_signal();
  if (sig == 0) return;
  log("stopped by signal " + std::to_string(sig) + " at " + step +
      "; nothing more was run or changed");
  summary("; stopped by signal " + std::to_string(sig));
  host::end_by_signal(sig);
}

std::string help() {
  std::string text =
      "usage: filearea-check CONFIG\n"
      "       filearea-check --check CONFIG\n"
      "Runs the nightly upload check of one file area: testor, runbat, flagor and\n"
      "stampor, as the configuration file CONFIG (KEY=VALUE lines, usable as a\n"
      "systemd EnvironmentFile) describes the area; one check of an area at a\n"
      "time. One line per step goes to standard error, a summary line to standard\n"
      "output. Exit code: 0 the night ran and every upload was dealt with (or\n"
      "there was nothing to test), 1 a step could not run, 2 CONFIG is wrong, 3\n"
      "an upload was left out untested, removed with no line marked, or not\n"
      "removed, 4 another check of the area is running. SIGTERM, SIGHUP and\n"
      "SIGINT are passed on to the program running, and end the check.\n"
      "--check changes nothing and lists every problem that would keep a night\n"
      "from running, with what to do; exit code 0 when there is none.\n"
      "The programs get FILEAREA_STATUS_FILE (a status file per step),\n"
      "FILEAREA_OWN_FILES (the check's own files) and the configuration's\n"
      "variables, FILEAREA_QUARANTINE and FILEAREA_UNPACK_MAX_* among them.\n"
      "Options: --help shows this text, --version the version.\n"
      "See filearea-check(1) and filearea-check.conf(5).\n";
  text += check::keys_help();
  for (const adapters::BoundVariable& b : adapters::kBoundVariables)
    text += std::string("  ") + b.name + "\n";
  return text;
}

// What an error of the host means, as the log says it.
std::string dos_text(const host::Error& e) {
  switch (int code = host::dos_code(e)) {
    case host::dos::kFileNotFound: return "file not found";
    case host::dos::kPathNotFound: return "path not found";
    case host::dos::kAccessDenied: return "access denied";
    case host::dos::kSharingViolation: return "held by another program";
    case host::dos::kDiskFull: return "disk full";
    default: return "DOS error " + std::to_string(code);
  }
}

// The pieces of a file that `delimiter` ends, one after another, as
// std::getline reads them: every piece the delimiter ends, and the last
// one when it is not empty. A file that cannot be read has none, and one
// whose read fails ends there.
class Pieces {
 public:
  Pieces(const std::string& path, char delimiter) : delimiter_(delimiter) {
    if (file_.open(path)) done_ = true;
  }
  bool next(std::string& piece) {
    piece.clear();
    for (;;) {
      if (pos_ == len_) {
        if (done_) return !piece.empty();
        if (block_.empty()) block_.resize(base::kBlock);
        if (file_.read(block_.data(), block_.size(), len_) || len_ == 0) {
          done_ = true;
          len_ = 0;
        }
        pos_ = 0;
        continue;
      }
      const char* start = block_.data() + pos_;
      const char* end = static_cast<const char*>(std::memchr(start, delimiter_, len_ - pos_));
      if (!end) {
        piece.append(start, len_ - pos_);
        pos_ = len_;
        continue;
      }
      piece.append(start, static_cast<size_t>(end - start));
      pos_ += static_cast<size_t>(end - start) + 1;
      return true;
    }
  }

 private:
  host::InputFile file_;
  char delimiter_;
  std::vector<char> block_;
  size_t pos_ = 0, len_ = 0;
  bool done_ = false;
};

bool read_config(const std::string& path, std::string& why) {
  host::InputFile in;
  std::string text(kMaxConfig + 1, '\0');
  size_t got = 0;
  if (in.open(path) || in.read_at(0, text.data(), text.size(), got)) {
    why = "cannot read it";
    return false;
  }
  text.resize(got);
  if (text.size() > kMaxConfig) {
    why = "longer than " + std::to_string(kMaxConfig) + " bytes: not a configuration";
    return false;
  }
  return check::parse_config(text, config, why);
}

bool exists(const std::string& path) {
  host::FileInfo info;
  return host::current().stat(path, info).ok();
}

bool is_folder(const std::string& path) {
  host::FileInfo info;
  return host::current().stat(path, info).ok() && info.is_dir;
}

std::string mapped(const std::string& dos) {
  std::string path;
  if (host::current().map_name(dos, path)) return "";
  return path;
}

// A DOS folder path as a name to map: without the separator at its end,
// but for a drive's or the root's own ("D:\WORK\" -> "D:\WORK").
std::string folder_name(std::string dos) {
  while (dos.size() > 1 && (dos.back() == '\\' || dos.back() == '/') &&
         !(dos.size() == 3 && dos[1] == ':'))
    dos.pop_back();
  return dos;
}

// Whether `inner` is the folder `outer` or lies somewhere under it.
bool is_within(const std::string& outer, std::string inner) {
  host::FileInfo o, i;
  if (host::current().stat(outer, o)) return false;
  for (int depth = 0; depth < 256; ++depth) {
    if (host::current().stat(inner, i).ok() && host::same_file(i, o)) return true;
    std::string up = host::folder_of_path(inner);
    if (up == inner || up == ".") return false;
    inner = up;
  }
  return false;
}

// --- the programs and their status files ---------------------------------

// A step's program beside this one, as the host finds it (on Windows with
// its extension, which starting it needs); "" when it is not there.
std::string program_path(const char* name) {
  std::string found;
  if (host::current().find_program(host::join_path(folder, name), found)) return "";
  return found;
}

// An adapter as an installed runbat finds it: in the suite's private
// folder, else along PATH.
std::string adapter_path(const char* name) {
  std::string found;
  std::string priv = host::private_folder();
  if (!priv.empty() && host::current().find_program(host::join_path(priv, name), found).ok())
    return found;
  if (host::current().find_program(name, found).ok()) return found;
  return "";
}

// Runs a program with standard input from the null device and standard
// output into the file `out` (created or emptied), standard error too when
// `errors_too`, else this process's.
host::Outcome run_to_file(const std::string& path, const std::vector<std::string>& args,
                          const std::string& out, bool errors_too) {
  host::Launch l;
  l.program = path;
  l.args = args;
  l.in = host::Redirect::null();
  l.out = host::Redirect::file(out);
  if (errors_too) l.err = host::Redirect::output();
  return host::current().run(l);
}

using StatusLine = std::function<void(const records::Fields&)>;

struct Status {
  bool ended = false;
  std::string failure;  // the failure report and what failed
};

// Reads a status file line by line, handing every line but failure and
// end on.
Status read_status(const std::string& path, const StatusLine& each) {
  Status st;
  Pieces in(path, '\n');
  std::string line;
  records::Fields fields;
  records::Failure failure;
  records::End end;
  while (in.next(line)) {
    records::decode_line(line, fields);
    if (records::read(fields, end)) st.ended = true;
    else if (records::read(fields, failure))
      st.failure = fields.size() > 2 ? failure.report + " (" + failure.why + ")" : fields.back();
    else if (each) each(fields);
  }
  return st;
}

// Runs one of the three DOS programs in the run folder, its console to
// NAME.out and its status to NAME.status, and stops the check when it did
// not end as it should.
void run_dos(const char* name, const std::vector<std::string>& args, const StatusLine& each) {
  const std::string path = program_path(name);
  if (path.empty())
    step_failed(name, std::string(name) + " is not in " + folder + ", where filearea-check lies");
  const std::string out = std::string(name) + ".out";
  const std::string status = std::string(name) + ".status";
  host::current().remove(status);
  host::current().set_env(records::kStatusVariable, status);
  // The configuration names the area as its lists do, in DOS names; a
  // program takes them as words of its command line.
  std::vector<std::string> words;
  for (const std::string& a : args) words.push_back(host::dos_word(a));
  host::Outcome run = run_to_file(path, words, out, false);
  check_stop(name);
  const std::string where = config.run_dir;
  using End = host::Outcome::End;
  if (run.end == End::kNotStarted)
    step_failed(name, std::string(name) + " could not be started (" + dos_text(run.error) + ")");
  if (run.end != End::kExited)
    step_failed(name, std::string(name) + " was ended by " + host::kEndedBy +
                          std::to_string(run.code) + " (its console is in " +
                          host::join_path(where, out) + ")");
  if (run.code != 0)
    step_failed(name, std::string(name) + " ended with exit code " + std::to_string(run.code));
  Status st = read_status(status, each);
  if (!st.failure.empty())
    step_failed(name, std::string(name) + " failed: " + st.failure + "; its console is in " +
                          host::join_path(where, out));
  if (!st.ended)
    step_failed(name, std::string(name) + " ended without telling how it went (" +
                          host::join_path(where, status) + " has no end line)");
}

// --- before the steps ---------------------------------------------------

// The check's own files, for TESTOR and FLAGOR: the lists of the
// configuration and the consoles and status files of the run folder.
std::string own_files() {
  std::string own = config.dirfile + "|" + config.tempdirfile + "|" + config.new_list;
  for (const char* step : {"testor", "runbat", "flagor", "stampor"}) {
    own += std::string("|") + step + ".out";
    if (std::string_view(step) != "runbat") own += std::string("|") + step + ".status";
  }
  return own;
}

void set_environment() {
  for (const auto& list : {config.environment, config.bounds})
    for (const auto& [name, value] : list)
      if (host::current().set_env(name, value)) step_failed("set-up", "cannot set " + name);
  host::current().set_env(common::kOwnFilesVariable, own_files());
}

std::string drive_problem(const std::string& name, const std::string& value) {
  if (name.rfind(host::kDriveVariablePrefix, 0) != 0 || is_folder(value)) return "";
  return "the folder of drive " + name.substr(name.size() - 1) + ", " + value + " (" + name +
         "), does not exist: create it (mkdir -p '" + value + "') or correct " + name + " in " +
         config_name;
}

std::string run_folder_problem() {
  if (!is_folder(config.run_dir))
    return "the run folder " + config.run_dir +
           " (FILEAREA_RUN_DIR) does not exist: create it (mkdir -p '" + config.run_dir +
           "'), and have the board write its list of new uploads, testfils.lst, there";
  if (host::current().can_write(config.run_dir))
    return "the run folder " + config.run_dir + " cannot be written by the user " +
           host::user_name() + ", who runs the check: give it to that user (chown " +
           host::user_name() + " '" + config.run_dir + "')";
  return "";
}

std::string fault_record_problem() {
  std::string first;
  if (!faultrecord::stands(first)) return "";
  return "a test tool's fault record stands, " + host::join_path(config.run_dir, faultrecord::kFileName) +
         ": " + in_quotes(first) + "; flagor applies no problems.lst while it does. Mend the fault, "
         "then delete " + faultrecord::kFileName + " (and problems.lst, whose verdicts may not be "
         "sound)";
}

std::string layout_problem() {
  std::string path = mapped(config.dirfile);
  check::LayoutFault fault;
  host::Error rc = path.empty() ? host::Error(host::Code::kPathNotFound)
                                : check::check_layout(path, fault);
  if (rc)
    return "the directory list " + config.dirfile + (path.empty() ? "" : " (" + path + ")") +
           " cannot be read (" + dos_text(rc) + ")";
  if (fault.line_number == 0) return "";
  return "the directory list " + config.dirfile + " is not in the fixed-column layout: line " +
         std::to_string(fault.line_number) + " reads " + in_quotes(fault.line) + "; " +
         check::kLayoutWanted + ". Nothing was tested, marked, deleted or stamped";
}

std::string quarantine_problem() {
  common::Quarantine q;
  if (!q.from_environment()) return "";
  if (!q.ready())
    return "the quarantine folder " + q.folder() + " (FILEAREA_QUARANTINE) does not exist: "
           "create it (mkdir -p '" + q.folder() + "')";
  if (host::current().can_write(q.folder()))
    return "the quarantine folder " + q.folder() + " cannot be written by the user " +
           host::user_name() + ": give it to that user";
  return "";
}

// The work folder: there, a folder, and none that the batch's emptying of
// it could harm.
std::string work_folder_problem(std::string& path) {
  const std::string dos = folder_name(config.work);
  if (host::Error rc = host::current().map_name(dos, path))
    return "the work folder " + config.work + " cannot be reached (" + host::portable_text(rc) +
           "): map its drive in " + config_name;
  if (!exists(path))
    return "the work folder " + config.work + " is " + path +
           ", which does not exist: create it (mkdir -p '" + path + "')";
  if (!is_folder(path)) return "the work folder " + config.work + " is " + path + ", not a folder";
  if (host::current().can_write(path))
    return "the work folder " + config.work + " (" + path + ") cannot be written by the user " +
           host::user_name() + ": give it to that user";
  std::vector<std::pair<std::string, std::string>> keep = {
      {config.run_dir, "the run folder"}};
  for (const auto& [dos_name, what] :
       {std::pair{config.dirpath, "the folder of the listed files"},
        std::pair{config.dirfile, "the directory list"},
        std::pair{config.tempdirfile, "the list's working copy"},
        std::pair{config.new_list, "the new list"}, std::pair{std::string("c:\\y"), "the answer file"}}) {
    std::string p = mapped(dos_name);
    if (!p.empty()) keep.emplace_back(is_folder(p) ? p : host::folder_of_path(p), what);
  }
  common::Quarantine q;
  if (q.from_environment()) keep.emplace_back(q.folder(), "the quarantine folder");
  for (const auto& [p, what] : keep)
    if (is_within(path, p))
      return "the work folder " + config.work + " (" + path + ") holds " + what + " " + p +
             ", whose files the batch would delete: name a folder of its own in FILEAREA_WORK";
  // Nor may an upload lie in it (TESTOR refuses such a work path too, but
  // the work folder is emptied before TESTOR runs).
  Pieces in("testfils.lst", '\r');
  std::string entry, upload;
  for (long line = 1; in.next(entry); ++line) {
    if (!entry.empty() && entry[0] == '\n') entry.erase(0, 1);
    if (entry.empty() || entry.size() > 1000 || entry.find('\x1a') != std::string::npos) continue;
    if (host::current().map_name(entry, upload).ok() &&
        is_within(path, host::folder_of_path(upload)))
      return "the work folder " + config.work + " (" + path + ") holds the upload on line " +
             std::to_string(line) + " of testfils.lst, which the batch would delete: name a "
             "folder of its own in FILEAREA_WORK";
  }
  return "";
}

// Empties the work folder of what a killed run left there: files, links
// (never followed) and folders, each named in the log.
void empty_work_folder(const std::string& path) {
  std::vector<std::string> names;
  bool more = true;
  long removed = 0;
  std::string shown;
  while (more) {
    host::Host& h = host::current();
    if (host::Error e = h.first_names(path, 1000, names, more))
      step_failed("set-up", "cannot read the work folder " + path + ": " + host::describe(e));
    if (names.empty()) break;
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      std::string p = host::join_path(path, n);
      host::Kind kind = host::Kind::kOther;
      h.kind_of(p, kind);
      host::Error e = kind == host::Kind::kDir ? h.remove_tree(p) : h.remove_file(p);
      if (e)
        step_failed("set-up", "cannot remove " + p + ", which an earlier run left in the work "
                              "folder: " + host::describe(e));
      if (removed < kNamedInLog) shown += (removed ? ", " : "") + ascii::printable(n);
      ++removed;
    }
  }
  if (removed > 0)
    log("work folder: " + std::to_string(removed) + " things an earlier run left in " +
        config.work + " (" + path + ") removed: " + shown + (removed > kNamedInLog ? ", ..." : ""));
}

// --- the steps ----------------------------------------------------------

long batch_uploads = 0;

// The batch of an earlier night must never run again.
void remove_old_batch() {
  std::string old_batch;
  host::Error rc = host::current().map_name("testfils.bat", old_batch);
  if (!rc && exists(old_batch)) rc = host::current().remove(old_batch);
  if (rc)
    step_failed("set-up", "cannot remove the old testfils.bat (" + dos_text(rc) + ")");
}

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
  });
  if (!refused.empty()) step_failed("testor", "testor refused: " + refused);
  if (!exists("testfils.bat")) step_failed("testor", "testor wrote no testfils.bat");
  std::string text = "testor: " + std::to_string(batch_uploads) + " uploads in testfils.bat";
  if (night.left_out > 0)
    text += "; " + std::to_string(night.left_out) + " entries of testfils.lst left out, untested" +
            (night.left_out > kNamedInLog ? " (all of them in testor.out)" : "");
  log(text);
}

// What runbat said first, and the line before it: the program's own words
// on its cause. Before a refusal only the self-checks have spoken: when
// the program's message follows lines of the outside tool it ran (which
// name no program of the suite), the first of those is quoted too.
std::string runbat_cause(bool refused) {
  Pieces in("runbat.out", '\n');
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
  return text + " (the whole log is in " + host::join_path(config.run_dir, "runbat.out") + ")";
}

void run_runbat() {
  const std::string path = program_path("runbat");
  if (path.empty())
    step_failed("runbat", "runbat is not in " + folder + ", where filearea-check lies");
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
    step_failed("runbat", "runbat refused the batch" + runbat_cause(true) + "; nothing was tested");
  if (run.code == 2)
    step_failed("runbat", "runbat stopped the batch part-way" + runbat_cause(false) +
                              "; the uploads after that point were not tested");
  if (run.code != 0)
    step_failed("runbat", "runbat ended with exit code " + std::to_string(run.code));
  night.tested = batch_uploads;

  // problems.lst, an entry a line, each taken apart as FLAGOR does.
  Pieces in("problems.lst", '\n');
  std::string line;
  while (in.next(line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    std::string_view entry = start == std::string::npos ? "" : std::string_view(line).substr(start);
    std::string_view path;
    char code = 0;
    if (!records::split_entry(entry, path, code)) continue;
    if (code == records::kDamaged) ++night.damaged;
    if (code == records::kInfected) ++night.infected;
  }
  log("runbat: the batch ran to its end: " + std::to_string(night.damaged) + " damaged, " +
      std::to_string(night.infected) + " infected");
}

void run_flagor() {
  if (!exists("problems.lst")) {
    log("flagor: no problems.lst, so nothing to mark or remove; not run");
    return;
  }
  long marked = 0, kept = 0, named = 0;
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
            if (outcome == "deleted" || outcome == "quarantined") {
              ++night.removed;
              if (m + k == 0) {
                ++night.unmarked;
                if (named++ < kNamedInLog)
                  log("flagor: " + upload + " was " + outcome + " (" +
                      (e.code == records::kInfected ? "infected" : "damaged") +
                      "), but no line of the directory list names it");
              }
            } else if (outcome == "kept") {
              ++night.not_removed;
              if (named++ < kNamedInLog)
                log("flagor: " + upload + " failed its test but could not be removed (" +
                    ascii::printable(e.detail) + "); it is still on offer");
            }
          });
  if (!refused.empty()) step_failed("flagor", refused + " (its console is in " +
                                                  host::join_path(config.run_dir, "flagor.out") + ")");
  log("flagor: " + std::to_string(marked) + " list lines marked" +
      (kept ? ", " + std::to_string(kept) + " kept the notice they had" : "") + ", " +
      std::to_string(night.removed) + " uploads " + (night.quarantine ? "quarantined" : "deleted"));
}

std::string local_time(const char* form) {
  char text[32] = "";
  std::time_t now = std::time(nullptr);
  if (const std::tm* t = std::localtime(&now)) std::strftime(text, sizeof text, form, t);
  return text;
}

// A list of uploads is tested once: once applied, it goes aside under a
// dated name, and the oldest beyond the last few go. A list the board
// changed while the check ran stays, so that its new entries are tested.
void put_list_aside(const host::FileInfo& as_tested) {
  host::Host& h = host::current();
  host::FileInfo now;
  if (h.stat("testfils.lst", now)) return;
  if (!host::same_file(now, as_tested) || now.size != as_tested.size ||
      now.mtime.sec != as_tested.mtime.sec || now.mtime.nsec != as_tested.mtime.nsec) {
    log("testfils.lst changed while the check ran; it stays, and the uploads it names are "
        "tested again next time");
    return;
  }
  const std::string stem = "testfils-" + local_time("%Y%m%d-%H%M%S");
  std::string name = stem + ".lst";
  host::Error rc(host::Code::kFileExists);
  for (int n = 2; rc.is(host::Code::kFileExists) && n < 100; ++n) {
    rc = h.move_file("testfils.lst", name);
    if (rc.is(host::Code::kFileExists)) name = stem + "-" + std::to_string(n) + ".lst";
  }
  if (rc)
    step_failed("the upload list", "testfils.lst could not be put aside (" + dos_text(rc) +
                                       "), so the next check would test its uploads again");
  std::vector<host::DirEntry> entries;
  std::vector<std::string> old;
  if (h.list_dir(".", entries).ok())
    for (const host::DirEntry& e : entries)
      if (!e.is_dir && e.name.rfind("testfils-", 0) == 0 && e.name.size() >= 25 &&
          e.name.compare(e.name.size() - 4, 4, ".lst") == 0)
        old.push_back(e.name);
  std::sort(old.begin(), old.end());
  for (size_t i = 0; i + kListsKept < old.size(); ++i) h.remove(old[i]);
  log("testfils.lst, tested, is now " + name + " (the last " + std::to_string(kListsKept) +
      " are kept)");
}

// With the quarantine on, the uploads TESTOR left out that are files of
// the area's folder go there too: an upload that cannot be tested is
// never left on offer. (Not the check's own files, and nothing outside
// that folder, whatever an entry names.)
void quarantine_left_out() {
  common::Quarantine q;
  if (night.left_out == 0 || !q.from_environment()) return;
  host::Host& h = host::current();
  const std::string area = mapped(config.dirpath);
  host::FileInfo area_info;
  if (area.empty() || h.stat(area, area_info)) return;
  read_status("testor.status", [&](const records::Fields& f) {
    records::LeftOut left;
    if (!records::read(f, left) || left.kind == "own-file") return;
    std::string path;
    host::FileInfo info, in;
    if (h.map_name(left.entry, path) || h.stat(path, info) || info.is_dir) return;
    if (h.stat(host::folder_of_path(path), in) || !host::same_file(in, area_info)) return;
    std::string as;
    host::Error rc = q.take(path, left.entry, "untested", as);
    if (!rc) {
      ++night.left_out_quarantined;
      log("quarantine: " + ascii::printable(left.entry) +
          ", left out untested, is in the quarantine as " + ascii::printable(as));
    } else {
      log("quarantine: " + ascii::printable(left.entry) + ", left out untested, could not be moved "
          "into the quarantine (" + host::portable_text(rc) + "); it is still on offer");
    }
  });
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

// The new list takes the place of the directory list, whole or not at all.
void replace_list() {
  host::Host& h = host::current();
  const std::string from = mapped(config.new_list);
  const std::string to = mapped(config.dirfile);
  auto failed = [&](const std::string& what, const host::Error& rc) {
    step_failed("the new list", "the new list " + config.new_list +
                                    " could not be put in the place of " + config.dirfile + ": " +
                                    what + " (" + dos_text(rc) + "); " + config.dirfile +
                                    " is as it was");
  };
  host::Handle in = host::kNoFile;
  const host::Error kUnreached(host::Code::kPathNotFound);
  host::Error rc = from.empty() ? kUnreached : h.open(from, host::OpenMode::kReadDenyWrite, in);
  if (rc) failed("cannot read it", rc);
  host::PendingReplace pending;
  rc = to.empty() ? kUnreached : h.begin_replace(to, pending);
  if (rc) {
    h.close(in);
    failed("cannot write beside it", rc);
  }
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

// Relative folders are taken from the folder the check starts in.
void absolute_folders() {
  for (auto& [name, value] : config.environment)
    if (name != "FILEAREA_CLAMD_SOCKET") value = host::absolute_path(value);
  config.run_dir = host::absolute_path(config.run_dir);
}

int night_run() {
  host::catch_stops(host::Stops::kPassOn, kStopBoundSeconds);
  for (const auto& [name, value] : config.environment)
    if (std::string p = drive_problem(name, value); !p.empty()) step_failed("set-up", p);
  set_environment();
  night.quarantine = common::Quarantine().from_environment();
  if (std::string p = run_folder_problem(); !p.empty() && !is_folder(config.run_dir))
    step_failed("set-up", p);

  // One check of the area at a time: its run folder is held for the run.
  host::Handle lock = host::kNoFile;
  host::Error rc = host::current().lock_dir(config.run_dir, lock);
  if (rc.is(host::Code::kSharingViolation)) {
    log("another check of this area is running (it holds the run folder " + config.run_dir +
        "); this one was refused and changed nothing");
    std::fputs("filearea-check: refused: another check of this area is running\n", stdout);
    return kAnotherCheck;
  }
  if (rc)
    step_failed("set-up", "the run folder " + config.run_dir + " cannot be locked (" +
                              dos_text(rc) + ")");
  rc = host::current().change_dir(config.run_dir);
  if (rc)
    step_failed("set-up", "cannot enter the run folder " + config.run_dir + " (" + dos_text(rc) + ")");
  if (std::string p = run_folder_problem(); !p.empty()) step_failed("set-up", p);
  remove_old_batch();

  host::FileInfo list;
  if (host::current().stat("testfils.lst", list)) {
    log("there is no testfils.lst in " + config.run_dir +
        ": nothing to test tonight (the board writes the list of new uploads there)");
    std::fputs(("filearea-check: nothing to test: no testfils.lst in " + config.run_dir + "\n").c_str(),
               stdout);
    return kNightRan;
  }
  if (list.size == 0) {
    log("testfils.lst in " + config.run_dir + " is empty: nothing to test tonight");
    std::fputs(("filearea-check: nothing to test: testfils.lst in " + config.run_dir +
                " is empty\n").c_str(),
               stdout);
    return kNightRan;
  }
  for (auto problem : {fault_record_problem, quarantine_problem, layout_problem})
    if (std::string p = problem(); !p.empty()) step_failed("set-up", p);

  // The work folder is the check's own: what a killed run left there goes.
  std::string work;
  if (std::string p = work_folder_problem(work); !p.empty()) step_failed("set-up", p);
  host::Handle work_lock = host::kNoFile;
  rc = host::current().lock_dir(work, work_lock);
  if (rc.is(host::Code::kSharingViolation)) {
    log("a batch is running on the work folder " + config.work + " (" + work +
        "); this check was refused and changed nothing");
    std::fputs("filearea-check: refused: a batch is running on the work folder\n", stdout);
    return kAnotherCheck;
  }
  if (rc)
    step_failed("set-up", "the work folder " + work + " cannot be locked (" + dos_text(rc) + ")");
  empty_work_folder(work);
  check_stop("set-up");

  run_testor();
  // runbat takes the work folder over.
  host::current().close(work_lock);
  host::FileInfo as_tested;
  host::current().stat("testfils.lst", as_tested);
  check_stop("testor");
  run_runbat();
  if (std::string p = layout_problem(); !p.empty()) step_failed("flagor", p);
  run_flagor();
  check_stop("flagor");
  put_list_aside(as_tested);
  quarantine_left_out();
  check_stop("the quarantine");
  if (std::string p = layout_problem(); !p.empty()) step_failed("stampor", p);
  run_stampor();
  if (config.replace_list) {
    check_stop("stampor");
    replace_list();
  }
  summary();
  host::current().close(lock);
  bool all = night.left_out == 0 && night.unmarked == 0 && night.not_removed == 0;
  return all ? kNightRan : kNotAllDealtWith;
}

// --- --check ------------------------------------------------------------

struct Report {
  long problems = 0;
  void problem(const std::string& text) {
    ++problems;
    std::fputs(("filearea-check: problem: " + text + "\n").c_str(), stdout);
  }
  void note(const std::string& text) {
    std::fputs(("filearea-check: note: " + text + "\n").c_str(), stdout);
  }
  void check(const std::string& text) {
    if (!text.empty()) problem(text);
  }
};

// Where a file would be written: its folder must be there and writable.
void check_written(Report& r, const std::string& dos, const char* what, const char* key) {
  std::string path = mapped(dos);
  if (path.empty()) {
    r.problem(std::string(what) + " " + dos + " (" + key + ") cannot be reached: map its drive");
    return;
  }
  std::string dir = host::folder_of_path(path);
  if (!is_folder(dir))
    r.problem(std::string(what) + " " + dos + " is " + path + ", whose folder " + dir +
              " does not exist: create it (mkdir -p '" + dir + "')");
  else if (host::current().can_write(dir))
    r.problem(std::string(what) + " " + dos + " is written in " + dir + ", which the user " +
              host::user_name() + " cannot write: give it to that user");
  else if (exists(path) && host::current().can_write(path))
    r.problem(std::string(what) + " " + dos + " (" + path + ") cannot be written by the user " +
              host::user_name() + " (or is read-only)");
}

// Runs an adapter's self-check, as runbat would before a batch, its output
// in a folder of this check's own.
void check_adapter(Report& r, const char* name) {
  std::string path = adapter_path(name);
  if (path.empty()) {
    r.problem(std::string("the tool adapter ") + name + " is neither in " +
              (host::private_folder().empty() ? "the suite's private folder" : host::private_folder()) +
              " nor on PATH: reinstall the package");
    return;
  }
  std::string temp;
  host::Host& h = host::current();
  if (h.make_temp_dir("filearea-check.", temp)) {
    r.problem("no folder can be made under the temporary folder (TMPDIR) for the self-checks");
    return;
  }
  std::string out = host::join_path(temp, "self-check.out");
  host::Outcome run = run_to_file(path, {"--self-check"}, out, true);
  std::string line, last;
  {
    Pieces in(out, '\n');
    while (in.next(line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) last = line;
    }
  }
  h.remove_tree(temp);
  if (run.exited(0)) {
    if (!last.empty()) r.note(std::string(name) + " --self-check: " + in_quotes(last));
    return;
  }
  r.problem(std::string(name) + " (" + path + ") cannot work here: its self-check ended with " +
            (run.end == host::Outcome::End::kExited ? "exit code " : host::kEndedBy) +
            std::to_string(run.code) + (last.empty() ? "" : ", saying " + in_quotes(last)) +
            "; do what it says (install the package it names, fetch the signatures)");
}

int dry_run() {
  Report r;
  folder = host::program_folder();
  for (const char* p : {"testor", "runbat", "flagor", "stampor"})
    if (program_path(p).empty())
      r.problem(std::string(p) + " is not in " + folder +
                ", where filearea-check lies: reinstall the package");
  for (const auto& [name, value] : config.environment) {
    r.check(drive_problem(name, value));
    if (name.rfind(host::kDriveVariablePrefix, 0) == 0 && is_folder(value) &&
        host::current().can_write(value))
      r.note("the folder of drive " + name.substr(name.size() - 1) + ", " + value +
             ", cannot be written by the user " + host::user_name());
  }
  for (const auto& list : {config.environment, config.bounds})
    for (const auto& [name, value] : list) host::current().set_env(name, value);
  host::current().set_env(common::kOwnFilesVariable, own_files());
  for (const char* file : {"FILEAREA_SCAN_DB", "FILEAREA_CLAMD_CONF"})
    for (const auto& [name, value] : config.environment)
      if (name == file && !exists(value))
        r.problem(name + " names " + value + ", which does not exist");

  std::string run_problem = run_folder_problem();
  r.check(run_problem);
  if (is_folder(config.run_dir)) {
    host::Handle lock = host::kNoFile;
    host::Error rc = host::current().lock_dir(config.run_dir, lock);
    if (rc.is(host::Code::kSharingViolation))
      r.problem("a check of this area is running now (it holds " + config.run_dir +
                "): a second one would be refused");
    else if (!rc)
      host::current().close(lock);
    host::current().change_dir(config.run_dir);
    r.check(fault_record_problem());
    host::FileInfo list;
    if (host::current().stat("testfils.lst", list))
      r.note("there is no testfils.lst in " + config.run_dir +
             " yet: a night would have nothing to test (the board writes it there)");
  }
  std::string work;
  std::string wp = work_folder_problem(work);
  r.check(wp);
  if (wp.empty()) {
    host::Handle lock = host::kNoFile;
    if (host::current().lock_dir(work, lock).is(host::Code::kSharingViolation))
      r.problem("a batch is running on the work folder " + work + " now");
    else
      host::current().close(lock);
    std::vector<std::string> names;
    bool more = false;
    if (host::current().first_names(work, 1, names, more).ok() && !names.empty())
      r.note("the work folder " + work + " holds what an earlier run left there (" +
             ascii::printable(names[0]) + (more ? ", ..." : "") + "); a night removes it first");
  }
  std::string dirfile = mapped(config.dirfile);
  r.check(layout_problem());
  if (!dirfile.empty() && exists(dirfile)) check_written(r, config.dirfile, "the directory list", "FILEAREA_DIRFILE");
  std::string dirpath = mapped(config.dirpath);
  if (dirpath.empty() || !is_folder(dirpath))
    r.problem("the folder of the listed files " + config.dirpath +
              (dirpath.empty() ? "" : " (" + dirpath + ")") + " (FILEAREA_DIRPATH) does not exist");
  check_written(r, config.tempdirfile, "the list's working copy", "FILEAREA_TEMPDIRFILE");
  check_written(r, config.new_list, "the new list", "FILEAREA_NEW_LIST");
  if (!dirfile.empty() && dirfile == mapped(config.tempdirfile))
    r.problem("FILEAREA_DIRFILE and FILEAREA_TEMPDIRFILE name one file: name two");

  std::string answer = mapped("c:\\y");
  std::string first;
  if (answer.empty()) {
    r.problem("the answer file c:\\y cannot be reached: map drive C (FILEAREA_DRIVE_C) and put "
              "the file y, a Y and a line end, in its folder");
  } else if (!exists(answer)) {
    r.problem("the answer file c:\\y (" + answer + ") does not exist: the batch empties the "
              "work folder with it; write one: printf 'Y\\r\\n' >'" + answer + "'");
  } else {
    host::InputFile in;
    char c = 0;
    size_t got = 0;
    if (in.open(answer) || in.read(&c, 1, got) || got != 1 || (c != 'Y' && c != 'y'))
      r.problem("the answer file c:\\y (" + answer + ") does not begin with Y: the batch could "
                "not empty the work folder; write one: printf 'Y\\r\\n' >'" + answer + "'");
  }
  r.check(quarantine_problem());
  for (const char* adapter : {"pkunzip", "scan"}) check_adapter(r, adapter);

  if (r.problems == 0) {
    std::fputs("filearea-check --check: no problems; a night would run\n", stdout);
    return kNightRan;
  }
  std::fputs(("filearea-check --check: " + std::to_string(r.problems) +
              (r.problems == 1 ? " problem" : " problems") + "; a night would not run\n").c_str(),
             stdout);
  return kStepFailed;
}

}  // namespace

int filearea_check_main(int argc, char** argv) {
  command::answer_info(kCheck, argc, argv, help());
  bool dry = argc == 3 && std::string_view(argv[1]) == "--check";
  if ((argc != 2 && !dry) || argv[argc - 1][0] == '\0') {
    std::fputs("usage: filearea-check [--check] CONFIG (filearea-check --help tells more)\n",
               stderr);
    return kBadUse;
  }
  config_name = argv[argc - 1];
  std::string why;
  if (!read_config(config_name, why)) {
    log(config_name + ": " + why);
    return kBadUse;
  }
  folder = host::program_folder();
  absolute_folders();
  return dry ? dry_run() : night_run();
}
