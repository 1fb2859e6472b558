// filearea-check: the nightly upload check of one file area in one command.
// It reads a configuration of KEY=VALUE lines and runs, in the folder that
// holds testfils.lst, TESTOR (the test batch), runbat (the batch: every
// upload unpacked and scanned), FLAGOR (the failed uploads marked in the
// directory list and deleted) and STAMPOR (the files stamped with their
// list dates, the new list written), and puts the new list in place when
// asked to. It logs one line per step on standard error and ends with one
// summary line on standard output.
//
// The three DOS programs end with exit code 0 whatever happened; their
// failures show only as a report on their console. Each program's console
// output is kept in the run folder (testor.out, runbat.out, flagor.out,
// stampor.out; runbat.out holds the messages of runbat and the adapters as
// well) and read for such reports. A step that could not run stops
// the check there, and the exit code is 1.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ascii.h"
#include "host/dosname.h"
#include "host/host.h"
#include "host/process.h"
#include "runtime/version.h"
#include "tools/checkconfig.h"

namespace {

constexpr int kAllRan = 0;
constexpr int kStepFailed = 1;
constexpr int kBadUse = 2;

constexpr size_t kMaxConfig = 64 * 1024;
constexpr size_t kBuffer = 1 << 20;

check::Config config;
std::string folder;  // where the programs lie

struct Counts {
  long tested = 0, damaged = 0, infected = 0, deleted = 0, stamped = 0;
} counts;

void log(const std::string& text) {
  std::fputs(("filearea-check: " + text + "\n").c_str(), stderr);
  std::fflush(stderr);
}

void summary() {
  std::printf("filearea-check: %ld uploads tested, %ld damaged, %ld infected, %ld deleted; "
              "%ld files stamped\n",
              counts.tested, counts.damaged, counts.infected, counts.deleted, counts.stamped);
  std::fflush(stdout);
}

[[noreturn]] void step_failed(const std::string& text) {
  log(text + "; the check stopped there, the steps after it were not run");
  summary();
  std::exit(kStepFailed);
}

void help() {
  std::fputs(
      "usage: filearea-check CONFIG\n"
      "Runs the nightly upload check of one file area: testor, runbat, flagor and\n"
      "stampor, as the configuration file CONFIG (KEY=VALUE lines, usable as a\n"
      "systemd EnvironmentFile) describes the area. One line per step goes to\n"
      "standard error, a summary line to standard output. Exit code: 0 when every\n"
      "step ran, 1 when a step could not run, 2 when CONFIG is wrong.\n"
      "Options: --help shows this text, --version the version.\n"
      "See filearea-check(1) and filearea-check.conf(5).\n",
      stdout);
  // CONFIG's keys, which the programs and adapters also get in their
  // environment.
  std::fputs(
      "CONFIG's keys: FILEAREA_DRIVE_X (a drive's folder, A to Z), FILEAREA_RUN_DIR,\n"
      "FILEAREA_WORK, FILEAREA_DIRFILE, FILEAREA_DIRPATH, FILEAREA_TEMPDIRFILE,\n"
      "FILEAREA_NEW_LIST, FILEAREA_REPLACE_LIST; optional FILEAREA_SCAN_DB,\n"
      "FILEAREA_CLAMD_SOCKET, FILEAREA_CLAMD_CONF.\n",
      stdout);
}

std::string dos_text(int code) {
  switch (code) {
    case host::kFileNotFound: return "file not found";
    case host::kPathNotFound: return "path not found";
    case host::kAccessDenied: return "access denied";
    case host::kSharingViolation: return "held by another program";
    case host::kDiskFull: return "disk full";
    default: return "DOS error " + std::to_string(code);
  }
}

bool read_config(const std::string& path, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "cannot read it";
    return false;
  }
  std::string text(kMaxConfig + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) {
    why = "cannot read it";
    return false;
  }
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kMaxConfig) {
    why = "longer than " + std::to_string(kMaxConfig) + " bytes: not a configuration";
    return false;
  }
  return check::parse_config(text, config, why);
}

std::string program(const char* name) {
  std::string path = host::join_path(folder, name);
  std::string found;
  if (host::current().find_program(path, found) != host::kOk) {
    log(std::string(name) + " is not in " + folder + ", where filearea-check lies");
    summary();
    std::exit(kStepFailed);
  }
  return path;
}

// What a program printed: the failure report of a DOS program is its last
// line ("File not found in module TESTOR   at address 875C:0024").
struct Console {
  std::string last;               // the last line that is not empty
  std::vector<std::string> kept;  // the first lines that start with `prefix`
  long counted = 0;               // the lines that are not empty and start with `prefix`
};

Console read_console(const std::string& path, std::string_view prefix, size_t keep) {
  Console c;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(kBuffer);
  in.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    c.last = line;
    if (line.compare(0, prefix.size(), prefix) == 0) {
      ++c.counted;
      if (c.kept.size() < keep) c.kept.push_back(line);
    }
  }
  return c;
}

bool is_failure_report(const std::string& line, std::string module) {
  module.resize(8 > module.size() ? 8 : module.size(), ' ');
  const std::string mid = " in module " + module + " at address ";
  size_t at = line.find(mid);
  if (at == std::string::npos || at == 0 || line.size() != at + mid.size() + 9) return false;
  std::string_view address = std::string_view(line).substr(at + mid.size());
  for (size_t i = 0; i < address.size(); ++i) {
    char c = address[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (i == 4 ? c != ':' : !hex) return false;
  }
  return true;
}

// Runs one of the three DOS programs, in the run folder, and stops the check
// when it reported a failure.
Console run_dos(const char* name, const std::vector<std::string>& args, std::string_view prefix,
                size_t keep = 0) {
  const std::string path = program(name);
  const std::string out = std::string(name) + ".out";
  host::RunOutcome run = host::run_program_to_file(path, args, out, false);
  using End = host::RunOutcome::End;
  if (run.end == End::kKilled)
    step_failed(std::string(name) + " was ended by signal " + std::to_string(run.code));
  if (run.end == End::kNotStarted)
    step_failed(std::string(name) + " could not be started (" + dos_text(run.code) + ")");
  if (run.code != 0)
    step_failed(std::string(name) + " ended with exit code " + std::to_string(run.code));
  Console c = read_console(out, prefix, keep);
  std::string module(name);
  ascii::upper_in_place(module);
  if (is_failure_report(c.last, module))
    step_failed(std::string(name) + " failed: " + c.last + " (its console is in " + out + ")");
  return c;
}

bool exists(const std::string& path) {
  host::FileInfo info;
  return host::current().stat(path, info) == host::kOk;
}

std::string mapped(const std::string& dos) {
  std::string path;
  if (host::current().map_name(dos, path) != host::kOk) return "";
  return path;
}

void set_up() {
  for (const auto& [name, value] : config.environment) {
    if (name.rfind(host::kDriveVariablePrefix, 0) == 0) {
      host::FileInfo info;
      if (host::current().stat(value, info) != host::kOk || !info.is_dir)
        step_failed("the folder of drive " + name.substr(name.size() - 1) + ", " + value +
                    ", does not exist");
    }
    if (host::set_env(name, value) != host::kOk) step_failed("cannot set " + name);
  }
  int rc = host::change_dir(config.run_dir);
  if (rc != host::kOk)
    step_failed("cannot enter the run folder " + config.run_dir + " (" + dos_text(rc) + ")");
  if (!exists("testfils.lst"))
    step_failed("there is no testfils.lst in " + config.run_dir + ": nothing to test");
}

long batch_uploads = 0;

void run_testor() {
  // The batch of an earlier night must never run again.
  std::string old_batch;
  int rc = host::current().map_name("testfils.bat", old_batch);
  if (rc == host::kOk && exists(old_batch)) rc = host::current().remove(old_batch);
  if (rc != host::kOk) step_failed("cannot remove the old testfils.bat (" + dos_text(rc) + ")");
  // TESTOR prints nothing but why it left an entry out, or refused the work path.
  Console c = run_dos("testor", {config.work}, "", 1);
  std::ifstream batch("testfils.bat", std::ios::binary);
  if (!batch)
    step_failed("testor wrote no testfils.bat" + (c.kept.empty() ? "" : ": " + c.kept[0]));
  std::vector<char> buffer(kBuffer);
  batch.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  std::string line;
  long uploads = 0;
  while (std::getline(batch, line))
    if (line.compare(0, 8, "pkunzip ") == 0) ++uploads;
  std::string text = "testor: " + std::to_string(uploads) + " uploads in testfils.bat";
  if (c.counted > 0)
    text += "; " + std::to_string(c.counted) + " entries of testfils.lst left out (" +
            c.kept[0] + (c.counted > 1 ? "; the rest in testor.out)" : ")");
  log(text);
  batch_uploads = uploads;
}

std::vector<std::string> uploads_with_problems;  // host paths that existed before FLAGOR

void run_runbat() {
  const std::string path = program("runbat");
  // The batch's console and the adapters' messages go to runbat.out.
  host::RunOutcome run = host::run_program_to_file(path, {"testfils.bat"}, "runbat.out", true);
  using End = host::RunOutcome::End;
  if (run.end == End::kKilled) step_failed("runbat was ended by signal " + std::to_string(run.code));
  if (run.end == End::kNotStarted)
    step_failed("runbat could not be started (" + dos_text(run.code) + ")");
  const int exit_code = run.code;
  if (exit_code == 1 || exit_code == 2) {
    Console c = read_console("runbat.out", "runbat: ", 1);
    std::string why = c.kept.empty() ? "" : " (" + c.kept[0] + ")";
    if (exit_code == 1) step_failed("runbat refused the batch" + why + "; nothing was tested");
    step_failed("runbat stopped the batch part-way" + why +
                "; the uploads after that point were not tested");
  }
  if (exit_code != 0) step_failed("runbat ended with exit code " + std::to_string(exit_code));
  counts.tested = batch_uploads;

  // problems.lst: a file path, a blank, Z (damaged) or V (infected).
  std::ifstream in("problems.lst", std::ios::binary);
  std::string line;
  std::set<std::string> seen;
  while (in && std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.size() < 2 || line[line.size() - 2] != ' ') continue;
    char code = line.back();
    if (code == 'Z') ++counts.damaged;
    else if (code == 'V') ++counts.infected;
    else continue;
    line.resize(line.size() - 2);
    std::string p = mapped(line);
    if (!p.empty() && exists(p) && seen.insert(p).second) uploads_with_problems.push_back(p);
  }
  log("runbat: the batch ran to its end: " + std::to_string(counts.damaged) + " damaged, " +
      std::to_string(counts.infected) + " infected");
}

void run_flagor() {
  if (!exists("problems.lst")) {
    log("flagor: no problems.lst, so nothing to mark or delete; not run");
    return;
  }
  Console c = run_dos("flagor", {config.dirfile, config.dirpath, config.tempdirfile},
                      "Match found");
  // FLAGOR ends without a report when it could not copy the updated list back.
  Console copy = read_console("flagor.out", "The updated list ", 1);
  if (!copy.kept.empty()) step_failed("flagor failed: " + copy.kept[0] + " (see flagor.out)");
  for (const std::string& p : uploads_with_problems)
    if (!exists(p)) ++counts.deleted;
  log("flagor: " + std::to_string(c.counted) + " list lines marked, " +
      std::to_string(counts.deleted) + " uploads deleted");
}

bool same_file_name(const std::string& a, const std::string& b) {
  return !a.empty() && ascii::equal_ignoring_case(a, b);
}

void run_stampor() {
  // Every stamp STAMPOR sets changes the file's change moment.
  std::string dir = mapped(config.dirpath);
  std::vector<host::DirEntry> entries;
  if (dir.empty() || host::current().list_dir(dir, entries) != host::kOk)
    step_failed("cannot read the folder " + config.dirpath);
  std::vector<std::pair<std::string, int64_t>> before;
  for (const host::DirEntry& e : entries) {
    int64_t ns = 0;
    std::string path = host::join_path(dir, e.name);
    if (!e.is_dir && host::change_moment(path, ns) == host::kOk) before.emplace_back(path, ns);
  }
  run_dos("stampor", {config.dirfile, config.dirpath, config.new_list}, "");
  const std::string lists[] = {mapped(config.dirfile), mapped(config.new_list),
                               mapped(config.tempdirfile)};
  for (const auto& [path, ns] : before) {
    bool list = false;
    for (const std::string& l : lists) list = list || same_file_name(path, l);
    int64_t now = 0;
    if (!list && host::change_moment(path, now) == host::kOk && now != ns) ++counts.stamped;
  }
  log("stampor: " + std::to_string(counts.stamped) + " files stamped; the new list is " +
      config.new_list);
}

// The new list takes the place of the directory list, whole or not at all.
void replace_list() {
  host::Host& h = host::current();
  const std::string from = mapped(config.new_list);
  const std::string to = mapped(config.dirfile);
  auto failed = [&](const std::string& what, int rc) {
    step_failed("the new list " + config.new_list + " could not be put in the place of " +
                config.dirfile + ": " + what + " (" + dos_text(rc) + "); " + config.dirfile +
                " is as it was");
  };
  host::Handle in = host::kNoFile;
  int rc = from.empty() ? host::kPathNotFound : h.open(from, host::OpenMode::kReadDenyWrite, in);
  if (rc != host::kOk) failed("cannot read it", rc);
  host::PendingReplace pending;
  rc = to.empty() ? host::kPathNotFound : h.begin_replace(to, pending);
  if (rc != host::kOk) {
    h.close(in);
    failed("cannot write beside it", rc);
  }
  std::vector<char> buffer(kBuffer);
  for (;;) {
    size_t got = 0, put = 0;
    rc = h.read(in, buffer.data(), buffer.size(), got);
    if (rc != host::kOk || got == 0) break;
    rc = h.write(pending.handle, buffer.data(), got, put);
    if (rc != host::kOk) break;
  }
  h.close(in);
  if (rc != host::kOk) {
    h.abort_replace(pending);
    failed("cannot copy it", rc);
  }
  rc = h.commit_replace(pending);
  if (rc != host::kOk) failed("cannot replace the list", rc);
  h.remove(from);
  log("the new list is now " + config.dirfile);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    help();
    return kAllRan;
  }
  if (argc >= 2 && std::string_view(argv[1]) == "--version") {
    std::printf("filearea-check (file area tools) %s\n", rt::kVersion);
    return kAllRan;
  }
  if (argc != 2 || argv[1][0] == '\0') {
    std::fputs("usage: filearea-check CONFIG (filearea-check --help tells more)\n", stderr);
    return kBadUse;
  }
  std::string why;
  if (!read_config(argv[1], why)) {
    log(std::string(argv[1]) + ": " + why);
    return kBadUse;
  }
  folder = host::program_folder();
  // Relative folders are taken from the folder the check starts in.
  for (auto& [name, value] : config.environment)
    if (name != "FILEAREA_CLAMD_SOCKET") value = std::filesystem::absolute(value).string();
  config.run_dir = std::filesystem::absolute(config.run_dir).string();
  set_up();
  run_testor();
  run_runbat();
  run_flagor();
  run_stampor();
  if (config.replace_list) replace_list();
  summary();
  return kAllRan;
}
