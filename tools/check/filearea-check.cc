// filearea-check: the nightly upload check of one file area in one command.
// It reads a configuration of KEY=VALUE lines and, holding the area's run
// folder (the one with testfils.lst) locked against a second check:
//
//   1. checks what every step needs (the drives' folders, the run folder,
//      the quarantine and its log, the directory list's layout, the work
//      folder), removes the run files of an earlier night or stops, takes
//      the board's testfils.lst out of its way into the list under test,
//      removes a tool's fault record that the self-checks no longer bear
//      out, and empties the work folder of what a killed run left;
//   2. runs TESTOR (the test batch), runbat (every upload unpacked and
//      scanned, the adapters' verdicts in verdicts.lst), gives FLAGOR the
//      entries of the area's own uploads and one for each that goes into
//      the quarantine untested, and runs FLAGOR (the failed uploads marked
//      in the directory list and deleted or quarantined);
//   3. puts the list under test aside under a dated name, with its
//      verdicts, so that no list is tested twice, and leaves what stays on
//      offer to the next night;
//   4. runs STAMPOR (the files stamped with their list dates, the new list
//      written) and puts the new list in place when asked to, over the list
//      STAMPOR read and no other.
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
// not be removed, or an entry named no upload of the area; 4 another check
// of the area was running, and this one changed nothing. A stop request
// (SIGTERM, SIGHUP, SIGINT) is passed on to the program running; the check
// then changes nothing more and ends by it.
//
// filearea-check --check CONFIG changes nothing and reports every problem
// that would keep a night from running, each with what to do.
// filearea-check --restore CONFIG NAME puts a quarantined upload back
// (restore.h). The parts of the command: night.h.

#include <cstdio>
#include <string>
#include <string_view>

#include "area/ownfiles.h"
#include "area/quarantine.h"
#include "base/ascii.h"
#include "command/command.h"
#include "host/host.h"
#include "tools/adapters/bounds.h"
#include "tools/check/audit.h"
#include "tools/check/night.h"
#include "tools/check/restore.h"

namespace {

using namespace check;

std::string help() {
  std::string text =
      "usage: filearea-check CONFIG\n"
      "       filearea-check --check CONFIG\n"
      "       filearea-check --restore CONFIG NAME\n"
      "       filearea-check --audit [--report] [--workers N] CONFIG\n"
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
      "--restore puts the upload that is NAME in the quarantine back, and its list\n"
      "lines as they were before the notice, or changes nothing (exit code 1).\n"
      "--audit tests every upload the directory list names, N at a time (each in a\n"
      "work folder of its own, WORK\\audit-1 on), by the night's rules, and applies\n"
      "the results as a night does (one flagor run, the quarantine); --report\n"
      "changes nothing and writes the verdicts to run/audit-YYYYMMDD-HHMMSS.lst.\n"
      "N: the machine's cores, at most clamd's MaxThreads (1 with clamscan). A\n"
      "stopped audit resumes from its journal (run/audit.journal). Exit code: 0\n"
      "every upload tested and sound (--report) or dealt with, 3 an upload left\n"
      "out untested, or (--report) found damaged or infected, others as a night.\n"
      "The programs get FILEAREA_STATUS_FILE (a status file per step),\n"
      "FILEAREA_OWN_FILES (the check's own files) and the configuration's\n"
      "variables, FILEAREA_QUARANTINE and FILEAREA_UNPACK_MAX_* among them;\n"
      "runbat gets FILEAREA_VERDICT_FILE, where the adapters write a line per\n"
      "upload with its FILEAREA_BATCH_LINE.\n"
      "Options: --help shows this text, --version the version.\n"
      "See filearea-check(1) and filearea-check.conf(5).\n";
  return text + keys_help();
}

int restore_run(const std::string& name) {
  std::string quarantine;
  for (const auto& [key, value] : config.environment)
    if (key == area::kQuarantineVariable) quarantine = value;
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

}  // namespace

int filearea_check_main(int argc, char** argv) {
  command::answer_info(command::kCheck, argc, argv, help());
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
