// filearea-check --check (night.h): every problem that would keep a night
// from running, each with what to do, and nothing changed.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "area/ownfiles.h"
#include "base/ascii.h"
#include "host/dosname.h"
#include "host/host.h"
#include "tools/adapters/settings.h"
#include "tools/check/intake.h"
#include "tools/check/night.h"

namespace check {

namespace {

// Gathers the findings of a dry run on standard output. Only problems are counted, and the count
// alone decides the closing line and the exit code of dry_run(); a note informs and leaves both as
// they are.
struct Report {
  long problems = 0;
  void problem(const std::string& text) {
    ++problems;
    std::fputs(("filearea-check: problem: " + text + "\n").c_str(), stdout);
  }
  void note(const std::string& text) {
    std::fputs(("filearea-check: note: " + text + "\n").c_str(), stdout);
  }
  // Takes the result of the helpers that return "" when all is well and the text of the problem
  // otherwise.
  void check(const std::string& text) {
    if (!text.empty()) problem(text);
  }
};

// Where a file would be written: its folder must be there and writable.
void check_written(Report& r, const std::string& dos, const char* what, const char* key) {
  // mapped() gives "" when the DOS path has no host path, and then there is no folder to look at.
  std::string path = mapped(dos);
  if (path.empty()) {
    r.problem(std::string(what) + " " + dos + " (" + key + ") cannot be reached: map its drive");
    return;
  }
  std::string dir = host::folder_of_path(path);
  // can_write() returns an error, which counts as true when writing is refused, so the bare
  // condition reads "cannot write". The tests go from the folder to the file and stop at the first
  // problem. A file that is not there yet is no problem, since only its folder has to take it.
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

void check_adapter(Report& r, const char* name) {
  std::string last;
  std::string why = self_check(name, last);
  if (!why.empty()) r.problem(why);
  else if (!last.empty()) r.note(std::string(name) + " --self-check: " + in_quotes(last));
  // The age is looked for in the last line of the self-check, and noted only when the self-check
  // passed; after a failure the problem alone is reported.
  if (std::string old = aged(ascii::printable(last)); why.empty() && !old.empty())
    r.note("the scanner's " + old);
}

// A bound the scanner cannot be given would make sound uploads untested.
void check_bounds(Report& r) {
  for (const auto& [name, value] : config.bounds) {
    uint64_t n = 0;
    const adapters::Setting* s = adapters::setting(name);
    // The setting is recognised by the field of Bounds it fills, not by its name. A value equal to
    // kLargestScannedFile still passes; one byte more is a problem.
    if (s && s->bound == &adapters::Bounds::max_bytes && adapters::whole_number(value.c_str(), n) &&
        n > adapters::kLargestScannedFile)
      r.problem(name + "=" + value + " is past the largest file the scanner reads whole (" +
                std::to_string(adapters::kLargestScannedFile) + " bytes, clamd's and clamscan's "
                "limit): a member that large would be left unscanned and its upload untested; "
                "give at most " + std::to_string(adapters::kLargestScannedFile));
  }
}

// A DOS path as the configuration `c` maps it: its drive's folder and the
// rest (letter case as written; "" for a drive it does not map).
std::string mapped_by(const Config& c, const std::string& dos) {
  if (dos.size() < 2 || dos[1] != ':') return "";
  // The variable is built from the upper-case letter, so `d:\work` and `D:\work` both look for the
  // prefix followed by D.
  std::string drive = std::string(host::kDriveVariablePrefix) +
                      ascii::to_upper(dos[0]);
  for (const auto& [name, value] : c.environment) {
    if (name != drive) continue;
    // With drive D at /srv/scratch, `d:\work` leaves `\work`, which becomes `/work` and then
    // `work`, giving /srv/scratch/work. The leading slashes go so that the rest is relative to the
    // drive's folder; a bare `d:\` leaves nothing and gives that folder itself.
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
  // Reached when at least one of the two cannot be looked up. /srv/Run and /srv/run then count as
  // one folder, so the doubt ends in a report and not in silence.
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
  // Empty when the drive of the work folder is not mapped; the comparison of work folders below is
  // then left out.
  const std::string work = mapped_by(config, config.work);
  for (const host::DirEntry& e : entries) {
    // At least one character must stand before the ending: `a.conf` has six and is read, a file
    // named just `.conf` has five and is passed over.
    if (e.is_dir || e.name.size() < 6 || e.name.compare(e.name.size() - 5, 5, ".conf") != 0) continue;
    const std::string other_path = host::join_path(dir, e.name);
    host::FileInfo a, b;
    // This configuration is in the listing as well, perhaps also under a second name that links to
    // it. Comparing the files and not their names keeps it from being reported as its own rival.
    if (host::current().stat(other_path, a).ok() && host::current().stat(own, b).ok() &&
        host::same_file(a, b))
      continue;
    Config other;
    std::string why;
    if (!read_config(other_path, why, other)) continue;  // not an area's
    // The other file's folder is still as written there, so it is made absolute before the two are
    // compared.
    std::string other_run = host::absolute_path(other.run_dir);
    if (one_folder(other_run, config.run_dir))
      r.problem(config_name + " and " + other_path + " name one run folder, " + config.run_dir +
                ": give each area its own (FILEAREA_RUN_DIR)");
    // The other area's work path goes through its own drives: `d:\work` in both files means two
    // folders when each maps D elsewhere, and two different DOS paths can mean one.
    std::string other_work = mapped_by(other, other.work);
    // Both must be known, because one_folder() would find two empty paths equal and report a clash
    // that is none.
    if (!work.empty() && !other_work.empty() && one_folder(other_work, work))
      r.problem(config_name + " and " + other_path + " name one work folder, " + work +
                ": a night of one would be refused while the other's runs; give each area its "
                "own (FILEAREA_WORK)");
  }
}

}  // namespace

// Goes on after a problem so that one run names them all, and returns kNightRan only when there
// was none. The files stay as they are, but the process does not: it sets its own environment and
// moves into the run folder, so the order of the steps matters.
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
    // The list holds other settings besides the drives, hence the test of the prefix. The last
    // character of the name is the drive letter, since a drive key ends in exactly one. A drive
    // that cannot be written is only a note: it may hold nothing that a night writes.
    if (name.rfind(host::kDriveVariablePrefix, 0) == 0 && is_folder(value) &&
        host::current().can_write(value))
      r.note("the folder of drive " + name.substr(name.size() - 1) + ", " + value +
             ", cannot be written by the user " + host::user_name());
  }
  // Set before the folders are looked at and the adapters asked, so that whatever they read from
  // the environment comes from this configuration and not from the caller's shell.
  for (const auto& list : {config.environment, config.bounds})
    for (const auto& [name, value] : list) host::current().set_env(name, value);
  host::current().set_env(area::kOwnFilesVariable, own_files());
  for (const auto& [name, value] : config.environment)
    if (const adapters::Setting* s = adapters::setting(name);
        s && s->parse == adapters::Parse::kPath && !exists(value))
      r.problem(name + " names " + value + ", which does not exist");

  std::string run_problem = run_folder_problem();
  r.check(run_problem);
  // Asks for the folder itself and not whether run_problem is empty, so that a run folder with
  // some other problem still has its contents checked.
  if (is_folder(config.run_dir)) {
    host::Handle lock = host::kNoFile;
    // The lock is tried only to learn whether a running check holds it, and let go at once, so
    // that this look does not keep a night from starting.
    host::Error rc = host::current().lock_dir(config.run_dir, lock);
    if (rc.is(host::Code::kSharingViolation))
      r.problem("a check of this area is running now (it holds " + config.run_dir +
                "): a second one would be refused");
    else if (!rc)
      host::current().close(lock);
    // The names from here on, such as those of run_files(), testfils.lst and kCarriedName, are
    // relative and mean files in the run folder.
    host::current().change_dir(config.run_dir);
    r.check(fault_record_problem());
    for (const std::string& name : run_files())
      if (exists(name) && host::current().can_write(name))
        r.problem(host::join_path(config.run_dir, name) + ", a run file of an earlier night, "
                  "cannot be removed by the user " + host::user_name() + " (or is read-only): a "
                  "night would stop before testing; remove it");
    host::FileInfo list;
    const std::string pending = host::join_path(kTonight, kUnderTest);
    // A list left pending comes first: with it there is something to test, so a missing
    // testfils.lst is not worth a note.
    if (exists(pending))
      r.note("the list an earlier night did not apply, " + host::join_path(config.run_dir, pending) +
             ", is tested again by the next night");
    else if (host::current().stat("testfils.lst", list))
      r.note("there is no testfils.lst in " + config.run_dir +
             " yet: a night would have nothing to test (the board writes it there)");
    // What earlier nights left on offer, named until it is dealt with.
    Pieces in(kCarriedName, '\n');
    std::string entry, shown;
    long count = 0;
    // Carriage returns and blank lines are dropped before counting. Every entry is counted, but
    // only the first kNamedInLog are named: were that 3, five entries would give the number 5,
    // three names and ", ...".
    while (in.next(entry)) {
      if (!entry.empty() && entry.back() == '\r') entry.pop_back();
      if (entry.empty()) continue;
      if (count++ < kNamedInLog) shown += (shown.empty() ? "" : ", ") + ascii::printable(entry);
    }
    if (count > 0)
      r.note(std::to_string(count) + " uploads that earlier nights could not test or remove are "
             "still on offer: " + shown + (count > kNamedInLog ? ", ..." : "") +
             " (the next night tests them again; " +
             host::join_path(config.run_dir, kCarriedName) + " lists them)");
  }
  std::string work;
  // Fills `work` with the host path, which is used below only when no problem came back.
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
    // One name is enough for the note, and `more` tells whether others follow, so a full work
    // folder need not be listed whole.
    if (host::current().first_names(work, 1, names, more).ok() && !names.empty())
      r.note("the work folder " + work + " holds what an earlier run left there (" +
             ascii::printable(names[0]) + (more ? ", ..." : "") + "); a night removes it first");
  }
  std::string dirfile = mapped(config.dirfile);
  r.check(layout_problem());
  if (!dirfile.empty() && exists(dirfile)) check_written(r, config.dirfile, "the directory list", "FILEAREA_DIRFILE");
  // The message shows the host path only when there is one, which tells an unmapped drive from a
  // folder that is missing.
  std::string dirpath = mapped(config.dirpath);
  if (dirpath.empty() || !is_folder(dirpath))
    r.problem("the folder of the listed files " + config.dirpath +
              (dirpath.empty() ? "" : " (" + dirpath + ")") + " (FILEAREA_DIRPATH) does not exist");
  // The working copy and the new list are written by the night, so neither has to exist yet; a
  // folder that can be written is enough.
  check_written(r, config.tempdirfile, "the list's working copy", "FILEAREA_TEMPDIRFILE");
  check_written(r, config.new_list, "the new list", "FILEAREA_NEW_LIST");
  // Two paths that cannot be reached would both be "" and look the same, hence the test for an
  // empty one first.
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
    // One byte is read, and an empty file is caught by `got`, which is then 0. Either case of the
    // letter will do.
    if (in.open(answer) || in.read(&c, 1, got) || got != 1 || (c != 'Y' && c != 'y'))
      r.problem("the answer file c:\\y (" + answer + ") does not begin with Y: the batch could "
                "not empty the work folder; write one: printf 'Y\\r\\n' >'" + answer + "'");
  }
  r.check(quarantine_problem());
  check_bounds(r);
  // The adapters come last, when the environment they are to see is complete.
  for (const char* adapter : {"pkunzip", "scan"}) check_adapter(r, adapter);

  // Notes may have been printed above even when this says that there are no problems.
  if (r.problems == 0) {
    std::fputs("filearea-check --check: no problems; a night would run\n", stdout);
    return kNightRan;
  }
  std::fputs(("filearea-check --check: " + std::to_string(r.problems) +
              (r.problems == 1 ? " problem" : " problems") + "; a night would not run\n").c_str(),
             stdout);
  return kStepFailed;
}

}  // namespace check
