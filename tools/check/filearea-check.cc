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
#include "tools/check/intake.h"
#include "tools/check/listlayout.h"
#include "tools/check/audit.h"
#include "tools/check/night.h"
#include "tools/check/restore.h"

// The pieces of the night that the audit (audit.cc) shares are declared in
// night.h; the rest is this file's own.
namespace check {

constexpr size_t kMaxConfig = 64 * 1024;
// Upload lists kept under a dated name in the run folder.
constexpr size_t kListsKept = 7;
// The longest quotation of a program's own message.
constexpr size_t kQuoted = 300;

check::Config config;
std::string config_name;  // as given on the command line
std::string folder;       // where the programs lie

Night night;

using command::kCheck;

void log(const std::string& text) { command::say(kCheck, text); }

std::string in_quotes(std::string_view text) {
  std::string t = ascii::printable(text);
  if (t.size() > kQuoted) t = t.substr(0, kQuoted) + "...";
  return "\"" + t + "\"";
}

// The scanner's notes of the night (a fallback from clamd, the
// signatures' age), each once, for the log and the summary.
std::vector<std::string> scan_notes;
constexpr size_t kNotesKept = 4;

void summary(const std::string& ending) {
  std::string s = "filearea-check: " + std::to_string(night.tested) + " uploads tested, " +
                  std::to_string(night.damaged) + " damaged, " + std::to_string(night.infected) +
                  " infected, " + std::to_string(night.removed) +
                  (night.quarantine ? " quarantined" : " deleted");
  if (night.unmarked > 0) s += " (" + std::to_string(night.unmarked) + " with no line marked)";
  if (night.not_removed > 0) s += ", " + std::to_string(night.not_removed) + " not removed";
  s += ", " + std::to_string(night.left_out) + " left out untested";
  if (night.left_out_quarantined > 0)
    s += " (" + std::to_string(night.left_out_quarantined) + " quarantined)";
  if (night.outside > 0)
    s += ", " + std::to_string(night.outside) + " not of the area, left alone";
  if (night.stamps) s += "; " + std::to_string(night.stamped) + " files stamped";
  for (const std::string& note : scan_notes) s += "; scan: " + note;
  s += ending + "\n";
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
      "       filearea-check --audit [--report] [--workers N] CONFIG\n"
      "       filearea-check --restore CONFIG NAME\n"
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
      "--audit tests every upload the directory list names, N at a time (each in a\n"
      "work folder of its own, WORK\\audit-1 on), by the night's rules, and applies\n"
      "the results as a night does (one flagor run, the quarantine); --report\n"
      "changes nothing and writes the verdicts to run/audit-YYYYMMDD-HHMMSS.lst.\n"
      "N: the machine's cores, at most clamd's MaxThreads (1 with clamscan). A\n"
      "stopped audit resumes from its journal (run/audit.journal). Exit code: 0\n"
      "every upload tested and sound (--report) or dealt with, 3 an upload left\n"
      "out untested, or (--report) found damaged or infected, others as a night.\n"
      "--restore puts the upload that is NAME in the quarantine back, and its list\n"
      "lines as they were before the notice, or changes nothing (exit code 1).\n"
      "The programs get FILEAREA_STATUS_FILE (a status file per step),\n"
      "FILEAREA_OWN_FILES (the check's own files) and the configuration's\n"
      "variables, FILEAREA_QUARANTINE and FILEAREA_UNPACK_MAX_* among them;\n"
      "runbat gets FILEAREA_VERDICT_FILE, where the adapters write a line per\n"
      "upload with its FILEAREA_BATCH_LINE.\n"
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

bool read_config(const std::string& path, std::string& why, check::Config& into) {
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
  return check::parse_config(text, into, why);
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
                          const std::string& out, bool errors_too, const std::string& cwd = "") {
  host::Launch l;
  l.program = path;
  l.args = args;
  l.cwd = cwd;
  l.in = host::Redirect::null();
  l.out = host::Redirect::file(out);
  if (errors_too) l.err = host::Redirect::output();
  return host::current().run(l);
}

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

// Runs one of the three DOS programs in the run folder (or the folder
// `cwd` in it), its console to NAME.out and its status to NAME.status in
// the run folder, and stops the check when it did not end as it should.
void run_dos(const char* name, const std::vector<std::string>& args, const StatusLine& each,
             const std::string& cwd = "") {
  const std::string path = program_path(name);
  if (path.empty())
    step_failed(name, std::string(name) + " is not in " + folder + ", where filearea-check lies");
  const std::string out = std::string(name) + ".out";
  const std::string status = host::join_path(config.run_dir, std::string(name) + ".status");
  if (exists(status) && host::current().remove(status))
    step_failed(name, "the status file " + status + " of an earlier run cannot be removed");
  host::current().set_env(records::kStatusVariable, status);
  // The configuration names the area as its lists do, in DOS names; a
  // program takes them as words of its command line.
  std::vector<std::string> words;
  for (const std::string& a : args) words.push_back(host::dos_word(a));
  host::Outcome run = run_to_file(path, words, host::join_path(config.run_dir, out), false, cwd);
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
    step_failed(name, std::string(name) + " ended without telling how it went (" + status +
                          " has no end line)");
}

// --- before the steps ---------------------------------------------------

// The check's own files, for TESTOR and FLAGOR: the lists of the
// configuration and the consoles and status files of the run folder.
// (By their host paths: TESTOR runs in the night's own folder, where its
// fixed files are the list under test and its batch.)

std::string own_files() {
  std::string own = config.dirfile + "|" + config.tempdirfile + "|" + config.new_list;
  auto add = [&](const std::string& name) { own += "|" + host::join_path(config.run_dir, name); };
  for (const char* step : {"testor", "runbat", "flagor", "stampor"}) {
    add(std::string(step) + ".out");
    if (std::string_view(step) != "runbat") add(std::string(step) + ".status");
  }
  for (const char* name : {"testfils.lst", "testfils.bat", "problems.lst", faultrecord::kFileName,
                           check::kCarriedName, kVerdictName})
    add(name);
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
  // Without its log an upload could not be put back with its line.
  const std::string qlog = host::join_path(q.folder(), "quarantine.log");
  if (exists(qlog) && host::current().can_write(qlog))
    return qlog + " cannot be written by the user " + host::user_name() + " (or is read-only), "
           "and an upload moved there could not be put back with its line: make it writable";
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
  for (const std::string& list : {host::join_path(check::kTonight, check::kUnderTest),
                                   std::string("testfils.lst")}) {
    Pieces in(list, '\r');
    std::string entry, upload;
    for (long line = 1; in.next(entry); ++line) {
      if (!entry.empty() && entry[0] == '\n') entry.erase(0, 1);
      if (entry.empty() || entry.size() > 1000 || entry.find('\x1a') != std::string::npos) continue;
      if (host::current().map_name(entry, upload).ok() &&
          is_within(path, host::folder_of_path(upload)))
        return "the work folder " + config.work + " (" + path + ") holds the upload on line " +
               std::to_string(line) + " of " + list + ", which the batch would delete: name a "
               "folder of its own in FILEAREA_WORK";
    }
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

// The run files of an earlier night must never be read as tonight's: its
// batch run again, its problems.lst applied, its status files or verdicts
// counted. One that cannot be removed stops the night before TESTOR.
void remove_stale_run_files() {
  host::Host& h = host::current();
  const std::string batch_aside = host::join_path(check::kTonight, "testfils.bat");
  for (const std::string& name :
       {std::string("testfils.bat"), batch_aside, std::string("problems.lst"),
        std::string("testor.status"), std::string("flagor.status"), std::string("stampor.status"),
        std::string(kVerdictName)}) {
    if (!exists(name)) continue;
    if (host::Error rc = h.remove(name))
      step_failed("set-up", host::join_path(config.run_dir, name) + ", a run file of an earlier "
                            "night, cannot be removed (" + dos_text(rc) + "), and would be read "
                            "as tonight's: remove it (or make it writable)");
  }
}

// A tool's fault record that the tools' own self-checks no longer bear
// out is a fault mended: the record goes, and the list it stopped (still
// under test, never put aside) is tested again tonight. One they bear out
// stops the night as ever.
std::string self_check(const char* name, std::string& last);

void clear_mended_fault() {
  std::string first;
  if (!faultrecord::stands(first)) return;
  for (const char* adapter : {"pkunzip", "scan"}) {
    std::string last;
    if (std::string why = self_check(adapter, last); !why.empty())
      step_failed("set-up", "a test tool's fault record stands, " +
                                host::join_path(config.run_dir, faultrecord::kFileName) + ": " +
                                in_quotes(first) + ", and the fault is not mended: " + why +
                                ". Once it is, the next night removes the record itself and tests "
                                "the list again");
  }
  if (host::Error rc = host::current().remove(faultrecord::kFileName))
    step_failed("set-up", "the fault record " + host::join_path(config.run_dir, faultrecord::kFileName) +
                              " cannot be removed (" + dos_text(rc) + ")");
  log("the fault record " + std::string(faultrecord::kFileName) + " (" + in_quotes(first) +
      ") is removed: the self-checks of pkunzip and scan pass now; the list it stopped is tested "
      "again");
}

// Takes the board's testfils.lst out of its way and adds it, and what
// earlier nights left on offer, to the list under test. False when there
// is nothing to test.
bool take_list() {
  host::Host& h = host::current();
  const std::string tonight = check::kTonight;
  if (!is_folder(tonight))
    if (host::Error rc = h.make_dir(tonight))
      step_failed("set-up", "cannot make the night's folder " + host::join_path(config.run_dir, tonight) +
                                " (" + dos_text(rc) + ")");
  const std::string taken = host::join_path(tonight, check::kTakenName);
  const std::string list = host::join_path(tonight, check::kUnderTest);
  auto add = [&](const std::string& piece, const std::string& what) {
    uint64_t added = 0;
    bool lf_only = false;
    if (host::Error rc = check::add_to_list(piece, list, added, lf_only))
      step_failed("set-up", what + " could not be added to the list under test " +
                                host::join_path(config.run_dir, list) + " (" + dos_text(rc) +
                                "); it is kept as " + host::join_path(config.run_dir, piece));
    if (lf_only) log(what + " has LF line ends only: its lines are read as entries (with CR LF)");
    if (host::Error rc = exists(piece) ? h.remove(piece) : host::Error())
      step_failed("set-up", host::join_path(config.run_dir, piece) + ", added to the list under "
                            "test, cannot be removed (" + dos_text(rc) + ")");
  };
  // A list taken by a night that ended before it was added.
  if (exists(taken)) add(taken, "the list taken by an earlier night");
  host::FileInfo board;
  if (h.stat("testfils.lst", board).ok() && board.size > 0) {
    if (host::Error rc = h.move_file("testfils.lst", taken))
      step_failed("set-up", "testfils.lst cannot be taken out of the board's way (" + dos_text(rc) +
                                "); nothing was tested");
    add(taken, "testfils.lst");
  }
  if (exists(check::kCarriedName))
    add(check::kCarriedName, "the uploads earlier nights left on offer (" +
                                 std::string(check::kCarriedName) + ")");
  return exists(list);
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
  }, host::join_path(config.run_dir, check::kTonight));
  if (!refused.empty()) step_failed("testor", "testor refused: " + refused);
  // TESTOR wrote the batch beside the list it read; it runs in the run
  // folder, where the batch writes problems.lst and the tools their record.
  const std::string batch = host::join_path(check::kTonight, "testfils.bat");
  if (!exists(batch)) step_failed("testor", "testor wrote no testfils.bat");
  if (host::Error rc = host::current().move_file(batch, "testfils.bat"))
    step_failed("testor", "the batch cannot be moved into the run folder (" + dos_text(rc) + ")");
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
std::string runbat_cause(bool refused, const std::string& dir) {
  const std::string out = host::join_path(dir.empty() ? "." : dir, "runbat.out");
  Pieces in(out, '\n');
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
common::OwnFiles own;
bool own_loaded = false;

bool area_upload(std::string_view entry, std::string& path, bool must_exist = true) {
  host::Host& h = host::current();
  size_t from = 0;
  while (from <= entry.size()) {
    size_t to = entry.find_first_of("\\/", from);
    if (to == std::string_view::npos) to = entry.size();
    std::string_view part = entry.substr(from, to - from);
    if (part == "." || part == "..") return false;
    from = to + 1;
  }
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


// The age in days that scan's words for the signatures give ("signatures
// of 2027-01-02 (9 days old), by ..."), or -1 when they give none.
long signature_days(std::string_view text) {
  size_t open = text.find(" (");
  size_t unit = text.find(" day", open == std::string_view::npos ? 0 : open);
  if (text.find("signatures of ") == std::string_view::npos || open == std::string_view::npos ||
      unit == std::string_view::npos || unit <= open + 2 || unit - open > 9)
    return -1;
  long days = 0;
  for (char c : text.substr(open + 2, unit - open - 2)) {
    if (c < '0' || c > '9') return -1;
    days = days * 10 + (c - '0');
  }
  return days;
}

// What the summary says of signatures older than the bound.
std::string aged(std::string_view part) {
  long days = signature_days(part);
  if (days <= config.signature_days) return "";
  return std::string(part) + ", older than " + std::to_string(config.signature_days) +
         " days (FILEAREA_SIGNATURES_MAX_DAYS): fetch new signatures";
}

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

// problems.lst as FLAGOR is to apply it: only the entries that name an
// upload of the area (the others are named and left alone), and, for each
// upload that goes into the quarantine untested, a U entry after them.
// Those uploads, with the quarantine off, are carried to the next night,
// which names them again.
void prepare_problems() {
  host::Host& h = host::current();
  const bool q = night.quarantine;
  const std::string carried = host::join_path(check::kTonight, check::kCarriedName);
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
  auto carry = [&](const std::string& entry) {
    host::Handle f = host::kNoFile;
    std::string line = entry + "\r\n";
    size_t put = 0;
    host::Error rc = h.open(carried, host::OpenMode::kAppend, f);
    if (!rc) rc = h.write(f, line.data(), line.size(), put);
    if (f != host::kNoFile && !rc) rc = h.close(f);
    if (rc) step_failed("the upload list", "cannot note in " + carried + " what stays on offer (" +
                                               dos_text(rc) + ")");
  };
  long named = 0, untested = 0;
  auto untested_upload = [&](const std::string& entry, const std::string& why) {
    std::string path;
    if (!area_upload(entry, path)) return;
    ++untested;
    if (named++ < kNamedInLog)
      log(ascii::printable(entry) + " could not be tested: " + why +
          (q ? "; it goes into the quarantine, its line marked so"
             : "; it stays on offer, and the next night tests it again"));
    if (q) {
      std::string line;
      records::problem_entry(entry, kUntestedEntry, line);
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

  // What the adapters could not test or scan.
  {
    Pieces in(kVerdictName, '\n');
    std::string line;
    records::Fields f;
    // A scan belongs to the upload whose test came two batch lines before
    // it: pkunzip's line, then the line that records its failure, then scan.
    std::string tested, tested_line;
    auto scanned_upload = [&](const records::Scanned& sc) {
      auto number = [](const std::string& t) {
        char* end = nullptr;
        long n = std::strtol(t.c_str(), &end, 10);
        return t.empty() || *end ? -1L : n;
      };
      long at = number(sc.line), of = number(tested_line);
      return at > 0 && of > 0 && at == of + 2 ? tested : std::string();
    };
    while (in.next(line)) {
      records::decode_line(line, f);
      records::Verdict v;
      records::Scanned sc;
      if (records::read(f, v)) {
        tested = v.upload;
        tested_line = v.line;
        if (v.outcome == records::kDamagedUpload && named++ < kNamedInLog)
          log(ascii::printable(v.upload) + " is damaged" +
              (v.format.empty() ? "" : " (" + ascii::printable(v.format) + ")") + ": " +
              ascii::printable(v.why));
        if (v.outcome == records::kUntested)
          untested_upload(v.upload, "no tool here tests its format" +
                                        (v.format.empty() ? "" : ", " + ascii::printable(v.format)) +
                                        (v.package.empty() ? "" : " (the package " +
                                                                      ascii::printable(v.package) +
                                                                      " would)") +
                                        (v.why.empty() ? "" : ": " + ascii::printable(v.why)));
      } else if (records::read(f, sc)) {
        note_scan(sc);
        if (sc.outcome == records::kInfectedUpload && named++ < kNamedInLog)
          log("the scan of batch line " + ascii::printable(sc.line) + " found " +
              ascii::printable(sc.findings));
        if (sc.outcome == records::kUnscanned)
          untested_upload(scanned_upload(sc), "the scanner could not read all of it (" +
                                                  ascii::printable(sc.findings) + ")");
      }
    }
  }
  // What TESTOR left out.
  read_status("testor.status", [&](const records::Fields& fields) {
    records::LeftOut left;
    if (!records::read(fields, left)) return;
    std::string path;
    if (area_upload(left.entry, path)) {
      if (q) {
        std::string entry;
        records::problem_entry(left.entry, kUntestedEntry, entry);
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

void run_flagor() {
  if (!exists("problems.lst")) {
    log("flagor: no problems.lst, so nothing to mark or remove; not run");
    return;
  }
  host::Host& h = host::current();
  const std::string carried = host::join_path(check::kTonight, check::kCarriedName);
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
            if (e.code == kUntestedEntry) {
              if (outcome == "quarantined") {
                ++night.left_out_quarantined;
                log("quarantine: " + upload + ", untested, is in the quarantine as " +
                    ascii::printable(e.detail) + (m + k == 0 ? ", but no line of the list names it" : ""));
              } else if (outcome != "missing" && named++ < kNamedInLog) {
                log("quarantine: " + upload + ", untested, could not be moved into the quarantine (" +
                    ascii::printable(e.detail) + "); it is still on offer, and the next night "
                    "names it again");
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
              if (!e.detail.empty() && outcome == "deleted" && night.quarantine)
                log("flagor: " + upload + " (" + verdict + ") was deleted, not quarantined: " +
                    ascii::printable(e.detail));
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
              host::Handle out = host::kNoFile;
              std::string line = e.upload + "\r\n";
              size_t put = 0;
              if (!h.open(carried, host::OpenMode::kAppend, out)) {
                h.write(out, line.data(), line.size(), put);
                h.close(out);
              }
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

// A list of uploads is tested once: once applied, it goes aside under a
// dated name, with the adapters' verdicts on its uploads beside it
// (testfils-STAMP.ver), and the oldest beyond the last few go, by the
// moment they were put aside. What tonight left on offer goes to the next
// night.
void put_list_aside() {
  host::Host& h = host::current();
  const std::string list = host::join_path(check::kTonight, check::kUnderTest);
  const std::string stamp = local_time("%Y%m%d-%H%M%S");
  std::string name;
  host::Error rc(host::Code::kFileExists);
  for (int n = 1; rc.is(host::Code::kFileExists) && n < 1000; ++n) {
    name = check::aside_name(stamp, n);
    rc = h.move_file(list, name);
  }
  if (rc)
    step_failed("the upload list", "the list under test " + host::join_path(config.run_dir, list) +
                                       " could not be put aside (" + dos_text(rc) +
                                       "), so the next check would test its uploads again");
  if (exists(kVerdictName)) {
    std::string ver = name.substr(0, name.size() - 4) + ".ver";
    if (host::Error e = h.move_file(kVerdictName, ver))
      log("the verdicts of tonight's uploads could not be kept beside the list as " + ver + " (" +
          dos_text(e) + ")");
  }
  const std::string carried = host::join_path(check::kTonight, check::kCarriedName);
  if (exists(carried))
    if (host::Error e = h.move_file(carried, check::kCarriedName))
      log("what tonight left on offer could not be noted for the next night (" + dos_text(e) + ")");
  std::vector<host::DirEntry> entries;
  std::vector<std::string> names;
  if (h.list_dir(".", entries).ok())
    for (const host::DirEntry& e : entries)
      if (!e.is_dir) names.push_back(e.name);
  for (const std::string& old : check::lists_beyond(names, kListsKept)) {
    h.remove(old);
    h.remove(old.substr(0, old.size() - 4) + ".ver");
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

// Relative folders are taken from the folder the check starts in.
void absolute_folders() {
  for (auto& [name, value] : config.environment)
    if (name != "FILEAREA_CLAMD_SOCKET") value = host::absolute_path(value);
  config.run_dir = host::absolute_path(config.run_dir);
}

// One check of the area at a time: its run folder is held for the run.
bool hold_area(host::Handle& lock) {
  host::catch_stops(host::Stops::kPassOn, kStopBoundSeconds);
  for (const auto& [name, value] : config.environment)
    if (std::string p = drive_problem(name, value); !p.empty()) step_failed("set-up", p);
  set_environment();
  night.quarantine = common::Quarantine().from_environment();
  if (std::string p = run_folder_problem(); !p.empty() && !is_folder(config.run_dir))
    step_failed("set-up", p);
  host::Error rc = host::current().lock_dir(config.run_dir, lock);
  if (rc.is(host::Code::kSharingViolation)) {
    log("another check of this area is running (it holds the run folder " + config.run_dir +
        "); this one was refused and changed nothing");
    std::fputs("filearea-check: refused: another check of this area is running\n", stdout);
    return false;
  }
  if (rc)
    step_failed("set-up", "the run folder " + config.run_dir + " cannot be locked (" +
                              dos_text(rc) + ")");
  rc = host::current().change_dir(config.run_dir);
  if (rc)
    step_failed("set-up", "cannot enter the run folder " + config.run_dir + " (" + dos_text(rc) + ")");
  if (std::string p = run_folder_problem(); !p.empty()) step_failed("set-up", p);
  return true;
}

// The work folder, checked and held against a batch on it.
bool hold_work_folder(std::string& work, host::Handle& lock) {
  if (std::string p = work_folder_problem(work); !p.empty()) step_failed("set-up", p);
  host::Error rc = host::current().lock_dir(work, lock);
  if (rc.is(host::Code::kSharingViolation)) {
    log("a batch is running on the work folder " + config.work + " (" + work +
        "); this check was refused and changed nothing");
    std::fputs("filearea-check: refused: a batch is running on the work folder\n", stdout);
    return false;
  }
  if (rc)
    step_failed("set-up", "the work folder " + work + " cannot be locked (" + dos_text(rc) + ")");
  return true;
}

int night_run() {
  host::Handle lock = host::kNoFile;
  if (!hold_area(lock)) return kAnotherCheck;
  remove_stale_run_files();

  host::FileInfo list;
  bool board_list = host::current().stat("testfils.lst", list).ok();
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
  run_flagor();
  check_stop("flagor");
  put_list_aside();
  check_stop("the upload list");
  if (std::string p = layout_problem(); !p.empty()) step_failed("stampor", p);
  host::FileInfo as_read;
  std::string dirfile = mapped(config.dirfile);
  host::current().stat(dirfile, as_read);
  run_stampor();
  if (config.replace_list) {
    check_stop("stampor");
    replace_list(as_read);
  }
  summary();
  host::current().close(lock);
  bool all = night.left_out == 0 && night.unmarked == 0 && night.not_removed == 0 &&
             night.outside == 0;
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
// in a folder of this check's own: why the adapter cannot work here, or ""
// when it can; `last` gets the last line it said.
std::string self_check(const char* name, std::string& last) {
  last.clear();
  std::string path = adapter_path(name);
  if (path.empty())
    return std::string("the tool adapter ") + name + " is neither in " +
           (host::private_folder().empty() ? "the suite's private folder" : host::private_folder()) +
           " nor on PATH: reinstall the package";
  std::string temp;
  host::Host& h = host::current();
  if (h.make_temp_dir("filearea-check.", temp))
    return "no folder can be made under the temporary folder (TMPDIR) for the self-checks";
  std::string out = host::join_path(temp, "self-check.out");
  host::Outcome run = run_to_file(path, {"--self-check"}, out, true);
  std::string line;
  {
    Pieces in(out, '\n');
    while (in.next(line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) last = line;
    }
  }
  h.remove_tree(temp);
  if (run.exited(0)) return "";
  return std::string(name) + " (" + path + ") cannot work here: its self-check ended with " +
         (run.end == host::Outcome::End::kExited ? "exit code " : host::kEndedBy) +
         std::to_string(run.code) + (last.empty() ? "" : ", saying " + in_quotes(last)) +
         "; do what it says (install the package it names, fetch the signatures)";
}

void check_adapter(Report& r, const char* name) {
  std::string last;
  std::string why = self_check(name, last);
  if (!why.empty()) r.problem(why);
  else if (!last.empty()) r.note(std::string(name) + " --self-check: " + in_quotes(last));
  if (std::string old = aged(ascii::printable(last)); why.empty() && !old.empty())
    r.note("the scanner's " + old);
}

// A bound the scanner cannot be given would make sound uploads untested.
void check_bounds(Report& r) {
  for (const auto& [name, value] : config.bounds) {
    uint64_t n = 0;
    if (name == "FILEAREA_UNPACK_MAX_BYTES" && adapters::whole_number(value.c_str(), n) &&
        n > check::kScannerLargestFile)
      r.problem(name + "=" + value + " is past the largest file the scanner reads whole (" +
                std::to_string(check::kScannerLargestFile) + " bytes, clamd's and clamscan's "
                "limit): a member that large would be left unscanned and its upload untested; "
                "give at most " + std::to_string(check::kScannerLargestFile));
  }
}

// A DOS path as the configuration `c` maps it: its drive's folder and the
// rest (letter case as written; "" for a drive it does not map).
std::string mapped_by(const check::Config& c, const std::string& dos) {
  if (dos.size() < 2 || dos[1] != ':') return "";
  std::string drive = std::string(host::kDriveVariablePrefix) +
                      ascii::to_upper(dos[0]);
  for (const auto& [name, value] : c.environment) {
    if (name != drive) continue;
    std::string rest = folder_name(dos).substr(2);
    for (char& ch : rest)
      if (ch == '\\') ch = '/';
    while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    std::string root = host::absolute_path(value);
    return rest.empty() ? root : host::join_path(root, rest);
  }
  return "";
}

// Whether two host paths name one folder: the same folder when both are
// there, the same path (without regard to letter case) when not.
bool one_folder(const std::string& a, const std::string& b) {
  host::FileInfo x, y;
  if (host::current().stat(a, x).ok() && host::current().stat(b, y).ok()) return host::same_file(x, y);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii::to_upper(a[i]) != ascii::to_upper(b[i]))
      return false;
  return true;
}

// Two areas on one machine, each a configuration beside this one (one
// instance of the service each, filearea-check@NAME): a work folder or a
// run folder of two of them would have one night refuse the other's, or
// empty its work folder under it.
void check_other_areas(Report& r) {
  const std::string own = host::absolute_path(config_name);
  const std::string dir = host::folder_of_path(own);
  std::vector<host::DirEntry> entries;
  if (host::current().list_dir(dir, entries)) return;
  const std::string work = mapped_by(config, config.work);
  for (const host::DirEntry& e : entries) {
    if (e.is_dir || e.name.size() < 6 || e.name.compare(e.name.size() - 5, 5, ".conf") != 0) continue;
    const std::string other_path = host::join_path(dir, e.name);
    host::FileInfo a, b;
    if (host::current().stat(other_path, a).ok() && host::current().stat(own, b).ok() &&
        host::same_file(a, b))
      continue;
    check::Config other;
    std::string why;
    if (!read_config(other_path, why, other)) continue;  // not an area's
    std::string other_run = host::absolute_path(other.run_dir);
    if (one_folder(other_run, config.run_dir))
      r.problem(config_name + " and " + other_path + " name one run folder, " + config.run_dir +
                ": give each area its own (FILEAREA_RUN_DIR)");
    std::string other_work = mapped_by(other, other.work);
    if (!work.empty() && !other_work.empty() && one_folder(other_work, work))
      r.problem(config_name + " and " + other_path + " name one work folder, " + work +
                ": a night of one would be refused while the other's runs; give each area its "
                "own (FILEAREA_WORK)");
  }
}

int dry_run() {
  Report r;
  check_other_areas(r);  // (their relative folders from the folder the check starts in)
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
    const std::string pending = host::join_path(check::kTonight, check::kUnderTest);
    if (exists(pending))
      r.note("the list an earlier night did not apply, " + host::join_path(config.run_dir, pending) +
             ", is tested again by the next night");
    else if (host::current().stat("testfils.lst", list))
      r.note("there is no testfils.lst in " + config.run_dir +
             " yet: a night would have nothing to test (the board writes it there)");
    // What earlier nights left on offer, named until it is dealt with.
    Pieces in(check::kCarriedName, '\n');
    std::string entry, shown;
    long count = 0;
    while (in.next(entry)) {
      if (!entry.empty() && entry.back() == '\r') entry.pop_back();
      if (entry.empty()) continue;
      if (count++ < kNamedInLog) shown += (shown.empty() ? "" : ", ") + ascii::printable(entry);
    }
    if (count > 0)
      r.note(std::to_string(count) + " uploads that earlier nights could not test or remove are "
             "still on offer: " + shown + (count > kNamedInLog ? ", ..." : "") +
             " (the next night tests them again; " +
             host::join_path(config.run_dir, check::kCarriedName) + " lists them)");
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
  check_bounds(r);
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

// --- --restore -----------------------------------------------------------

int restore_run(const std::string& name) {
  std::string quarantine;
  for (const auto& [key, value] : config.environment)
    if (key == common::kQuarantineVariable) quarantine = value;
  if (quarantine.empty()) {
    log(config_name + " names no quarantine (FILEAREA_QUARANTINE): nothing to restore");
    return kBadUse;
  }
  set_environment();
  host::Handle lock = host::kNoFile;
  host::Error rc = host::current().lock_dir(config.run_dir, lock);
  if (rc.is(host::Code::kSharingViolation)) {
    log("a check of this area is running (it holds the run folder " + config.run_dir +
        "); the restore was refused and changed nothing");
    return kAnotherCheck;
  }
  if (rc) {
    log("the run folder " + config.run_dir + " cannot be locked (" + dos_text(rc) +
        "); nothing was restored");
    return kStepFailed;
  }
  check::RestorePlace place{quarantine, mapped(config.dirfile), mapped(config.dirpath)};
  std::string why, done;
  if (place.dirfile.empty() || place.area.empty()) {
    why = "the directory list or the folder of the listed files cannot be reached";
  } else if (std::string p = layout_problem(); !p.empty()) {
    why = p;
  } else if (check::restore(place, name, why, done)) {
    log("restore: " + done);
    host::current().close(lock);
    return kNightRan;
  }
  log("restore: " + ascii::printable(name) + " was not restored: " + why + "; nothing changed");
  host::current().close(lock);
  return kStepFailed;
}

}  // namespace check

using namespace check;

int filearea_check_main(int argc, char** argv) {
  command::answer_info(kCheck, argc, argv, help());
  if (argc > 1 && std::string_view(argv[1]) == "--audit") return audit_main(argc, argv);
  bool dry = argc == 3 && std::string_view(argv[1]) == "--check";
  bool restoring = argc == 4 && std::string_view(argv[1]) == "--restore";
  if ((argc != 2 && !dry && !restoring) || argv[restoring ? 2 : argc - 1][0] == '\0') {
    std::fputs("usage: filearea-check [--check] CONFIG, or filearea-check --restore CONFIG NAME "
               "(filearea-check --help tells more)\n",
               stderr);
    return kBadUse;
  }
  config_name = argv[restoring ? 2 : argc - 1];
  std::string why;
  if (!read_config(config_name, why)) {
    log(config_name + ": " + why);
    return kBadUse;
  }
  folder = host::program_folder();
  absolute_folders();
  if (restoring) return restore_run(argv[3]);
  return dry ? dry_run() : night_run();
}
