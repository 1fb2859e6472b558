// What every step of a night needs, checked before the first (night.h),
// and what the night does before TESTOR: the run files of another night
// removed, a mended fault's record removed, the board's list taken.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "area/faultrecord.h"
#include "area/quarantine.h"
#include "base/ascii.h"
#include "host/dosname.h"
#include "host/host.h"
#include "tools/check/intake.h"
#include "tools/check/listlayout.h"
#include "tools/check/night.h"

namespace check {

// Variables without the drive prefix pass unchecked. The last character of the name is taken as
// the drive's letter, so a name ending in D is reported as drive D.
std::string drive_problem(const std::string& name, const std::string& value) {
  if (name.rfind(host::kDriveVariablePrefix, 0) != 0 || is_folder(value)) return "";
  return "the folder of drive " + name.substr(name.size() - 1) + ", " + value + " (" + name +
         "), does not exist: create it (mkdir -p '" + value + "') or correct " + name + " in " +
         config_name;
}

// Missing comes before unwritable, since each needs another remedy. can_write returns an error, so
// a true value here means that the folder can not be written.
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

// Only reports the record, with its text quoted; removing it is left to clear_mended_fault.
std::string fault_record_problem() {
  std::string first;
  if (!faultrecord::stands(first)) return "";
  return "a test tool's fault record stands, " + host::join_path(config.run_dir, faultrecord::kFileName) +
         ": " + in_quotes(first) + "; flagor applies no problems.lst while it does. Mend the fault, "
         "then delete " + faultrecord::kFileName + " (and problems.lst, whose verdicts may not be "
         "sound)";
}

std::string layout_problem() {
  // A name that cannot be mapped becomes a path-not-found error, so it shares the message of a
  // list that cannot be read; the host path is shown only when there is one.
  std::string path = mapped(config.dirfile);
  LayoutFault fault;
  host::Error rc = path.empty() ? host::Error(host::Code::kPathNotFound)
                                : check_layout(path, fault);
  if (rc)
    return "the directory list " + config.dirfile + (path.empty() ? "" : " (" + path + ")") +
           " cannot be read (" + dos_text(rc) + ")";
  // Line number 0 stands for a list without a layout fault.
  if (fault.line_number == 0) return "";
  return "the directory list " + config.dirfile + " is not in the fixed-column layout: line " +
         std::to_string(fault.line_number) + " reads " + in_quotes(fault.line) + "; " +
         kLayoutWanted + ". Nothing was tested, marked, deleted or stamped";
}

std::string quarantine_problem() {
  // The settings come from the environment, so set_environment has to run first. No quarantine set
  // there is no problem.
  area::Quarantine q;
  if (!q.from_environment()) return "";
  if (!q.ready())
    return "the quarantine folder " + q.folder() + " (FILEAREA_QUARANTINE) does not exist: "
           "create it (mkdir -p '" + q.folder() + "')";
  if (host::current().can_write(q.folder()))
    return "the quarantine folder " + q.folder() + " cannot be written by the user " +
           host::user_name() + ": give it to that user";
  // Without its log an upload could not be put back with its line.
  const std::string qlog = host::join_path(q.folder(), "quarantine.log");
  // A log that does not exist yet is accepted; only one that is there and cannot be written keeps
  // the night from running.
  if (exists(qlog) && host::current().can_write(qlog))
    return qlog + " cannot be written by the user " + host::user_name() + " (or is read-only), "
           "and an upload moved there could not be put back with its line: make it writable";
  return "";
}

// Goes from the folder itself (mapped, there, a folder, writable) to what lies in it. The run
// folder must be the current one, because the upload lists below are opened by relative names.
// `path` is of use to the caller only when the answer is "".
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
  // Host folders that must not lie in the work folder, each with the words that name it in the
  // message.
  std::vector<std::pair<std::string, std::string>> keep = {
      {config.run_dir, "the run folder"}};
  for (const auto& [dos_name, what] :
       {std::pair{config.dirpath, "the folder of the listed files"},
        std::pair{config.dirfile, "the directory list"},
        std::pair{config.tempdirfile, "the list's working copy"},
        std::pair{config.new_list, "the new list"}, std::pair{std::string("c:\\y"), "the answer file"}}) {
    // A folder is kept as itself; for a file, or a name where nothing exists yet, the folder
    // around it is kept. A name that cannot be mapped is left out.
    std::string p = mapped(dos_name);
    if (!p.empty()) keep.emplace_back(is_folder(p) ? p : host::folder_of_path(p), what);
  }
  area::Quarantine q;
  if (q.from_environment()) keep.emplace_back(q.folder(), "the quarantine folder");
  // Only one direction is refused: with the work folder /a/work, a run folder /a/work/run is an
  // error, while a run folder /a is not.
  for (const auto& [p, what] : keep)
    if (is_within(path, p))
      return "the work folder " + config.work + " (" + path + ") holds " + what + " " + p +
             ", whose files the batch would delete: name a folder of its own in FILEAREA_WORK";
  // Nor may an upload lie in it (TESTOR refuses such a work path too, but
  // the work folder is emptied before TESTOR runs).
  for (const std::string& list : {host::join_path(kTonight, kUnderTest),
                                   std::string("testfils.lst")}) {
    // Pieces end at CR, so the LF of each CR LF begins the next piece: "A", CR LF, "B", CR LF
    // gives "A", LF "B" and a lone LF. The LF is taken off below, and the lone one becomes empty
    // and is passed over.
    Pieces in(list, '\r');
    std::string entry, upload;
    // `line` also counts the entries passed over, so that the number in the message fits the list.
    for (long line = 1; in.next(entry); ++line) {
      if (!entry.empty() && entry[0] == '\n') entry.erase(0, 1);
      // Entries that are empty, longer than 1000 bytes or hold the DOS end-of-file byte are not
      // looked up, nor does one that cannot be mapped stop the check.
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
    // Each round asks for names anew after the last round's things are gone, so no position in the
    // folder has to be kept while it changes. `more` tells whether another round is needed.
    if (host::Error e = h.first_names(path, 1000, names, more))
      step_failed("set-up", "cannot read the work folder " + path + ": " + host::describe(e));
    if (names.empty()) break;
    // Sorted so that the order of removal, and of the names in the log, does not hang on the order
    // in which the host lists a round.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      std::string p = host::join_path(path, n);
      // Starts as kOther because the result of kind_of is not looked at: only a thing known to be
      // a folder goes to remove_tree, everything else is removed as a single file.
      host::Kind kind = host::Kind::kOther;
      h.kind_of(p, kind);
      host::Error e = kind == host::Kind::kDir ? h.remove_tree(p) : h.remove_file(p);
      if (e)
        step_failed("set-up", "cannot remove " + p + ", which an earlier run left in the work "
                              "folder: " + host::describe(e));
      // `removed` is tested before it is counted up, so the things numbered 0 to 19 are named. Of
      // 25 things the log gives the count 25, 20 names and "...".
      if (removed < kNamedInLog) shown += (removed ? ", " : "") + ascii::printable(n);
      ++removed;
    }
  }
  if (removed > 0)
    log("work folder: " + std::to_string(removed) + " things an earlier run left in " +
        config.work + " (" + path + ") removed: " + shown + (removed > kNamedInLog ? ", ..." : ""));
}

// The run files of an earlier night must never be read as tonight's: its
// batch run again, its problems.lst applied, its status files or verdicts
// counted. One that cannot be removed stops the night before TESTOR.
std::vector<std::string> run_files() {
  // The names are relative to the run folder, so they are right only once hold_area has entered
  // it. A new file that a night writes and reads back belongs here, or an old one could be taken
  // for tonight's.
  return {"testfils.bat", host::join_path(kTonight, "testfils.bat"),
          host::join_path(kTonight, "dirlist.bbs"), "problems.lst", "testor.status",
          "flagor.status", "stampor.status", kVerdictName};
}

void remove_stale_run_files() {
  host::Host& h = host::current();
  for (const std::string& name : run_files()) {
    // A missing file is the usual case after a night that ended early, and no error.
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
void clear_mended_fault() {
  std::string first;
  if (!faultrecord::stands(first)) return;
  // Both adapters have to pass. The first that does not stops the night with the record still in
  // place, so the next night comes back to the same question.
  for (const char* adapter : {"pkunzip", "scan"}) {
    std::string last;
    if (std::string why = self_check(adapter, last); !why.empty())
      step_failed("set-up", "a test tool's fault record stands, " +
                                host::join_path(config.run_dir, faultrecord::kFileName) + ": " +
                                in_quotes(first) + ", and the fault is not mended: " + why +
                                ". Once it is, the next night removes the record itself and tests "
                                "the list again");
  }
  // Reached only when both self-checks gave no complaint, as step_failed does not return.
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
// One check of the area at a time: its run folder is held for the run.
bool hold_area(host::Handle& lock) {
  // Comes first, so that stop requests are already caught when the lock is taken and the folder
  // entered.
  host::catch_stops(host::Stops::kPassOn, kStopBoundSeconds);
  // The drives' folders are checked before a DOS path is mapped through them, so a missing one is
  // reported under its own variable and not as some later file that cannot be found.
  for (const auto& [name, value] : config.environment)
    if (std::string p = drive_problem(name, value); !p.empty()) step_failed("set-up", p);
  set_environment();
  // Has to follow set_environment, which puts the quarantine's setting where this reads it.
  night.quarantine = area::Quarantine().from_environment();
  // Only a missing folder stops the check here, since it could not be locked. One that cannot be
  // written waits for the second call below, so another check at work is reported before that.
  if (std::string p = run_folder_problem(); !p.empty() && !is_folder(config.run_dir))
    step_failed("set-up", p);
  host::Error rc = host::current().lock_dir(config.run_dir, lock);
  // A lock held elsewhere is a refusal and not a failed step: the caller gets false and ends with
  // a code of its own. Any other error stops the check.
  if (rc.is(host::Code::kSharingViolation)) {
    log("another check of this area is running (it holds the run folder " + config.run_dir +
        "); this one was refused and changed nothing");
    std::fputs("filearea-check: refused: another check of this area is running\n", stdout);
    return false;
  }
  if (rc)
    step_failed("set-up", "the run folder " + config.run_dir + " cannot be locked (" +
                              dos_text(rc) + ")");
  // From here relative names such as testfils.lst mean files of the run folder. The configured
  // folders must have been made absolute before this, or they would now be looked for in the wrong
  // place.
  rc = host::current().change_dir(config.run_dir);
  if (rc)
    step_failed("set-up", "cannot enter the run folder " + config.run_dir + " (" + dos_text(rc) + ")");
  if (std::string p = run_folder_problem(); !p.empty()) step_failed("set-up", p);
  return true;
}

bool hold_work_folder(std::string& work, host::Handle& lock) {
  // Fills `work`, which the lock needs. Must come after hold_area, as the check reads the upload
  // lists of the run folder.
  if (std::string p = work_folder_problem(work); !p.empty()) step_failed("set-up", p);
  host::Error rc = host::current().lock_dir(work, lock);
  // As in hold_area, only a lock held by another gives false; other errors end the check.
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

// Gathers up to three sources into one list, in this order: a list taken earlier but not yet
// added, the board's new one, and the uploads carried over. Each source is removed once it is
// added, so a night that stops in between leaves the rest for the next.
bool take_list() {
  host::Host& h = host::current();
  const std::string tonight = kTonight;
  if (!is_folder(tonight))
    if (host::Error rc = h.make_dir(tonight))
      step_failed("set-up", "cannot make the night's folder " + host::join_path(config.run_dir, tonight) +
                                " (" + dos_text(rc) + ")");
  // The board's list rests under this name between being taken and being added. One left from an
  // earlier night is added first, which frees the name for the move below.
  const std::string taken = host::join_path(tonight, kTakenName);
  const std::string list = host::join_path(tonight, kUnderTest);
  auto add = [&](const std::string& piece, const std::string& what) {
    uint64_t added = 0;
    bool lf_only = false;
    // On failure the piece is not removed, and the message says where it is kept.
    if (host::Error rc = add_to_list(piece, list, added, lf_only))
      step_failed("set-up", what + " could not be added to the list under test " +
                                host::join_path(config.run_dir, list) + " (" + dos_text(rc) +
                                "); it is kept as " + host::join_path(config.run_dir, piece));
    if (lf_only) log(what + " has LF line ends only: its lines are read as entries (with CR LF)");
    // A piece that is still there must go: left behind, it would be added a second time by the
    // next night. One that is already gone counts as removed.
    if (host::Error rc = exists(piece) ? h.remove(piece) : host::Error())
      step_failed("set-up", host::join_path(config.run_dir, piece) + ", added to the list under "
                            "test, cannot be removed (" + dos_text(rc) + ")");
  };
  // A list taken by a night that ended before it was added.
  if (exists(taken)) add(taken, "the list taken by an earlier night");
  host::FileInfo board;
  // A missing or empty list from the board is no error; it stays as it is, and the other sources
  // may still give work.
  if (h.stat("testfils.lst", board).ok() && board.size > 0) {
    // Moved and not copied, so that the board can begin a new testfils.lst while this one is
    // added.
    if (host::Error rc = h.move_file("testfils.lst", taken))
      step_failed("set-up", "testfils.lst cannot be taken out of the board's way (" + dos_text(rc) +
                                "); nothing was tested");
    add(taken, "testfils.lst");
  }
  if (exists(kCarriedName))
    add(kCarriedName, "the uploads earlier nights left on offer (" +
                                 std::string(kCarriedName) + ")");
  // Asks for the list itself and not whether something was added: one still under test from a
  // stopped night is enough to go on.
  return exists(list);
}

}  // namespace check
