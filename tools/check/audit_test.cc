// filearea-check --audit: every upload of the list tested by several
// workers, reported without a change, or applied as a night applies its
// results; a stopped audit resumes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#endif

#include "host/testing/testing.h"
#include "tools/check/testing/sample_area.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::Scratch;

const std::string kSample = SAMPLE_DIR;
#ifdef _WIN32
const std::string kExe = ".exe";
#else
const std::string kExe;
#endif
const std::string kCheck = BIN_DIR "/filearea-check" + kExe;

const std::string kConfig =
    "FILEAREA_DRIVE_C=c\n"
    "FILEAREA_DRIVE_D=d\n"
    "FILEAREA_RUN_DIR=run\n"
    "FILEAREA_WORK='d:\\work'\n"
    "FILEAREA_DIRFILE='c:\\uploads\\files.bbs'\n"
    "FILEAREA_DIRPATH='c:\\uploads'\n"
    "FILEAREA_TEMPDIRFILE='c:\\uploads\\files.tmp'\n"
    "FILEAREA_NEW_LIST='c:\\uploads\\files.new'\n";

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

RunResult audit(const Scratch& s, const std::string& exe, const std::vector<std::string>& args,
                std::map<std::string, std::string> env = {}) {
  RunOptions o;
  o.cwd = s.path();
  o.env = testing_support::tools_env(TOOLS_DIR, kSample + "/eicar.hdb");
#ifndef _WIN32
  o.env["PATH"] = "/usr/bin:/bin";
#endif
  for (auto& [name, value] : env) o.env[name] = value;
  std::vector<std::string> all = {"--audit"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back("area.conf");
  return testing_support::run(exe, all, o);
}

// Every file under `dir` (but the run folder's) and its bytes.
std::map<std::string, std::string> files_of(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string name = fs::relative(e.path(), dir).generic_string();
    if (name.rfind("run/", 0) == 0) continue;
    files[name] = e.is_regular_file() ? testing_support::read_file(e.path()) : "(folder)";
  }
  return files;
}

// The report of the audit: the one audit-*.lst of the run folder.
fs::path report_of(const Scratch& s) {
  fs::path found;
  for (const auto& e : fs::directory_iterator(s.path() / "run"))
    if (e.path().filename().string().rfind("audit-", 0) == 0 && e.path().extension() == ".lst")
      found = e.path();
  return found;
}

// The verdict of each upload in a report, by its DOS path.
std::map<std::string, std::string> verdicts(const fs::path& report) {
  std::map<std::string, std::string> v;
  std::istringstream in(testing_support::read_file(report));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    if (f.size() >= 5 && f[0] == "audited") v[f[3]] = f[4];
  }
  return v;
}

// An area of stand-in uploads U01.ZIP... (BAD in a name: damaged, VIR:
// infected) over the programs of the build and the stand-in test tools
// (testing/worktool.cc), which wait TOOL_MS for each upload and log the
// work folder each upload was unpacked in to WORKLOG.
struct StandIns {
  Scratch s;
  std::string exe;
  explicit StandIns(int uploads) {
    for (const char* d : {"c/UPLOADS", "d/WORK", "run", "bin", "lib/filearea"})
      fs::create_directories(s.path() / d);
    for (const char* built : {TESTOR_EXE, FLAGOR_EXE, STAMPOR_EXE, CHECK_EXE, RUNBAT_EXE})
      fs::copy_file(built, s.path() / "bin" / fs::path(built).filename());
    for (const char* name : {"pkunzip", "scan"})
      fs::copy_file(WORKTOOL_EXE, s.path() / "lib/filearea" / (name + kExe));
    exe = s / ("bin/filearea-check" + kExe);
    s.write("c/y", "Y\r\n");
    std::string list;
    for (int i = 1; i <= uploads; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, i % 7 == 3 ? "BAD%02d.ZIP" : i % 11 == 5 ? "VIR%02d.ZIP" : "U%02d.ZIP", i);
      s.write(std::string("c/UPLOADS/") + name, "upload " + std::to_string(i));
      char line[80];
      std::snprintf(line, sizeof line, "%-12s %8d 06-15-93  upload number %d\r\n", name, 100 + i, i);
      list += line;
    }
    s.write("c/UPLOADS/FILES.BBS", list);
    s.write("area.conf", kConfig);
  }
  RunResult run(const std::vector<std::string>& args, std::map<std::string, std::string> env) const {
    return audit(s, exe, args, std::move(env));
  }
};

TEST(Audit, WrongUseIsRefusedAndChangesNothing) {
  Scratch s;
  s.write("area.conf", kConfig);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--workers", "0"}, {"--workers", "x"}, {"--workers"}, {"--bogus"}}) {
    RunResult r = audit(s, kCheck, args);
    EXPECT_EQ(r.exit_code, 2) << args[0] << ": " << r.err;
    EXPECT_TRUE(has(r.err, "usage: filearea-check --audit")) << r.err;
  }
  EXPECT_FALSE(s.exists("run"));
}

// With --report the audit tests every upload the list names (the sample's
// four, one the folder lacks, the list itself) with the real tools, and
// changes no file of the area: the report and the summary are all it
// leaves.
TEST(Audit, AReportTestsEveryListedUploadAndChangesNothing) {
  SKIP_WITHOUT_ADAPTERS();
  Scratch s;
  testing_support::make_sample_area(s, kSample);
  fs::create_directories(s.path() / "q");
  std::string list = s.read("c/UPLOADS/FILES.BBS");
  list += "Welcome to the area\r\n"  // a short line that names no upload there
          "GONE.ZIP          100 06-15-93  a line whose upload is not there\r\n"
          "FILES.BBS         100 06-15-93  the list itself\r\n";
  s.write("c/UPLOADS/FILES.BBS", list);
  s.write("area.conf", kConfig + "FILEAREA_QUARANTINE=q\n");
  const auto before = files_of(s.path());
  RunResult r = audit(s, kCheck, {"--report", "--workers", "2"});
  EXPECT_EQ(r.exit_code, 3) << r.err;  // a damaged and an infected upload are still on offer
  EXPECT_EQ(files_of(s.path()), before);
  const fs::path report = report_of(s);
  ASSERT_FALSE(report.empty()) << r.err;
  EXPECT_EQ(r.out,
            "filearea-check: 4 uploads tested, 1 damaged, 1 infected, 0 quarantined, 0 left out "
            "untested, 1 listed but not in the folder, 1 of the check's own files not tested; "
            "report " + report.string() + "\n");
  const std::map<std::string, std::string> expected = {
      {"c:\\uploads\\GAME.ZIP", "clean"},       {"c:\\uploads\\EDITOR.ZIP", "damaged"},
      {"c:\\uploads\\SAVE100%25.ZIP", "infected"}, {"c:\\uploads\\OLDTOOL.ZIP", "clean"},
      {"c:\\uploads\\GONE.ZIP", "missing"},     {"c:\\uploads\\FILES.BBS", "own-file"}};
  EXPECT_EQ(verdicts(report), expected);
  // The run folder keeps the board's list and the report only.
  std::vector<std::string> run;
  for (const auto& e : fs::directory_iterator(s.path() / "run")) run.push_back(e.path().filename().string());
  std::sort(run.begin(), run.end());
  EXPECT_EQ(run, (std::vector<std::string>{report.filename().string(), "testfils.lst"}));
}

// Applied, the audit's verdicts go through one FLAGOR run as a night's do:
// the list marked, the failed uploads quarantined, exactly as a night over
// a testfils.lst of the same uploads leaves the area.
TEST(Audit, AnAppliedAuditMarksAndQuarantinesAsANightWould) {
  SKIP_WITHOUT_ADAPTERS();
  const std::string config = kConfig + "FILEAREA_QUARANTINE=q\n";
  Scratch night, audited;
  for (const Scratch* s : {&night, &audited}) {
    testing_support::make_sample_area(*s, kSample);
    fs::create_directories(s->path() / "q");
    s->write("area.conf", config);
  }
  night.write("run/testfils.lst",
              "C:\\UPLOADS\\GAME.ZIP\r\nC:\\UPLOADS\\EDITOR.ZIP\r\nC:\\UPLOADS\\SAVE100%.ZIP\r\n"
              "C:\\UPLOADS\\OLDTOOL.ZIP\r\n");
  fs::remove(audited.path() / "run/testfils.lst");
  RunOptions o;
  o.cwd = night.path();
  o.env = testing_support::tools_env(TOOLS_DIR, kSample + "/eicar.hdb");
  RunResult n = testing_support::run(kCheck, {"area.conf"}, o);
  ASSERT_EQ(n.exit_code, 0) << n.err;
  RunResult r = audit(audited, kCheck, {});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("filearea-check: 4 uploads tested, 1 damaged, 1 infected, 2 "
                                "quarantined, 0 left out untested; report "))
      << r.out;
  EXPECT_TRUE(has(r.err, "flagor: 2 list lines marked, 2 uploads quarantined")) << r.err;
  EXPECT_EQ(audited.read("c/UPLOADS/FILES.BBS"), night.read("c/UPLOADS/FILES.BBS"));
  auto names = [](const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename() != "FILES.NEW" && e.path().filename() != "quarantine.log")
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(names(audited.path() / "c/UPLOADS"), names(night.path() / "c/UPLOADS"));
  EXPECT_EQ(names(audited.path() / "q"), names(night.path() / "q"));
  EXPECT_EQ(names(audited.path() / "q").size(), 2u);
  EXPECT_FALSE(audited.exists("run/audit.journal"));
  EXPECT_TRUE(fs::is_empty(audited.path() / "d/WORK"));
  // The list as it was before FLAGOR, kept beside the report.
  fs::path record = report_of(audited);
  record.replace_extension(".bbs");
  EXPECT_EQ(testing_support::read_file(record), testing_support::read_file(kSample + "/FILES.BBS"));
}

// An upload TESTOR leaves out (a name the batch cannot hold) is untested:
// with no quarantine it stays on offer, its line as it was, and goes to
// the next night's list; the audit says so by exit code 3.
TEST(Audit, AnUntestedUploadStaysOnOfferForTheNextNight) {
  SKIP_WITHOUT_ADAPTERS();
  Scratch s;
  testing_support::make_sample_area(s, kSample);
  fs::remove(s.path() / "run/testfils.lst");
  fs::copy_file(s.path() / "c/UPLOADS/GAME.ZIP", s.path() / "c/UPLOADS/R&D.ZIP");
  const std::string line = "R&D.ZIP          41213 06-15-93  research and development\r\n";
  s.write("c/UPLOADS/FILES.BBS", s.read("c/UPLOADS/FILES.BBS") + line);
  s.write("area.conf", kConfig);
  RunResult r = audit(s, kCheck, {});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_TRUE(has(r.out, ", 1 left out untested")) << r.out;
  EXPECT_TRUE(has(r.err, "c:\\uploads\\R&D.ZIP is untested: ")) << r.err;
  EXPECT_EQ(verdicts(report_of(s))["c:\\uploads\\R&D.ZIP"], "untested");
  EXPECT_EQ(s.read("run/carried.lst"), "c:\\uploads\\R&D.ZIP\r\n");
  EXPECT_TRUE(s.exists("c/UPLOADS/R&D.ZIP"));
  EXPECT_TRUE(has(s.read("c/UPLOADS/FILES.BBS"), line));
}

// Three workers at once, each upload unpacked in a worker's own folder
// under the work folder: no two uploads were ever in one folder at the same
// time (the stand-in pkunzip also refuses a folder that is not empty), and
// the workers did run side by side.
TEST(Audit, WorkersNeverShareAWorkFolder) {
  StandIns a(18);
  const std::string log = a.s / "work.log";
  RunResult r = a.run({"--report", "--workers", "3"}, {{"TOOL_MS", "80"}, {"WORKLOG", log}});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  struct Use {
    std::string folder;
    long long from, to;
  };
  std::vector<Use> uses;
  std::istringstream in(testing_support::read_file(log));
  for (Use u; in >> u.folder >> u.from >> u.to;) uses.push_back(u);
  ASSERT_EQ(uses.size(), 18u);
  const std::string work = fs::weakly_canonical(a.s.path() / "d/WORK").string();
  std::set<std::string> folders;
  bool side_by_side = false;
  for (size_t i = 0; i < uses.size(); ++i) {
    folders.insert(uses[i].folder);
    EXPECT_EQ(fs::path(uses[i].folder).parent_path().string(), work) << uses[i].folder;
    std::string leaf = fs::path(uses[i].folder).filename().string();
    for (char& ch : leaf) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(leaf.rfind("audit-", 0) == 0) << uses[i].folder;
    for (size_t j = 0; j < i; ++j) {
      bool overlap = uses[i].from < uses[j].to && uses[j].from < uses[i].to;
      if (uses[i].folder == uses[j].folder) EXPECT_FALSE(overlap) << uses[i].folder;
      else side_by_side = side_by_side || overlap;
    }
  }
  EXPECT_EQ(folders.size(), 3u);
  EXPECT_TRUE(side_by_side);
  EXPECT_EQ(verdicts(report_of(a.s)).size(), 18u);
}

// A line that names a new upload, put in as the second of the list.
void insert_upload(const StandIns& a) {
  a.s.write("c/UPLOADS/NEW.ZIP", "a new upload");
  std::string list = a.s.read("c/UPLOADS/FILES.BBS");
  list.insert(list.find('\n') + 1, "NEW.ZIP           12 06-15-93  put in meanwhile\r\n");
  a.s.write("c/UPLOADS/FILES.BBS", list);
}

// An audit stopped part-way, politely or by a kill with no chance to tidy
// up (as a power cut leaves it), keeps the uploads it finished; a new
// --audit says it resumes, tests only the rest, and ends with the report of
// an audit that was never stopped, also when the list changed meanwhile
// before the place it had reached (the report is kept only as far as it
// matches). While the first runs, a second audit of the area and a night
// are refused.
TEST(Audit, AStoppedAuditResumesAndEndsWithTheVerdictsOfAWholeOne) {
  const std::map<std::string, std::string> env = {{"TOOL_MS", "60"}};
  StandIns whole(30), changed(30);
  insert_upload(changed);
  std::string expected[2];
  for (const StandIns* w : {&whole, &changed}) {
    RunResult r = w->run({"--report", "--workers", "2"}, env);
    ASSERT_EQ(r.exit_code, 3) << r.err;
    expected[w == &changed] = testing_support::read_file(report_of(w->s));
  }
  ASSERT_EQ(verdicts(report_of(whole.s)).size(), 30u);
  ASSERT_EQ(verdicts(report_of(changed.s)).size(), 31u);

  struct Case {
    const char* how;
    bool polite, change;
  } cases[] = {
#ifndef _WIN32
      {"SIGTERM", true, false},
#endif
      {"a kill", false, false},
      {"a kill, then a line put into the list", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    StandIns a(30);
    {
      RunOptions o;
      o.cwd = a.s.path();
      for (const auto& [name, value] : env) o.env[name] = value;
      testing_support::Child child(a.exe, {"--audit", "--report", "--workers", "2", "area.conf"}, o);
      // Part-way: a share finished (its journal written), not all. (The
      // report itself cannot be read while the audit writes it on Windows.)
      for (int i = 0; i < 3000 && !a.s.exists("run/audit.journal"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_TRUE(a.s.exists("run/audit.journal"));
      if (c.polite) {
        RunResult second = a.run({"--report"}, env);
        EXPECT_EQ(second.exit_code, 4) << second.err;
        EXPECT_EQ(second.out, "filearea-check: refused: another check of this area is running\n");
        RunOptions o;
        o.cwd = a.s.path();
        RunResult a_night = testing_support::run(a.exe, {"area.conf"}, o);
        EXPECT_EQ(a_night.exit_code, 4) << a_night.err;
#ifndef _WIN32
        child.signal(SIGTERM);
        RunResult stopped = child.wait();
        EXPECT_EQ(stopped.signal, SIGTERM);
        EXPECT_TRUE(has(stopped.out, "; stopped by signal 15\n")) << stopped.out;
#endif
      } else {
        child.kill();
        child.wait();
      }
    }
    EXPECT_TRUE(a.s.exists("run/audit.journal"));
    ASSERT_LT(verdicts(report_of(a.s)).size(), 30u);
    if (c.change) insert_upload(a);
    // A batch the kill left running holds its work folder until it ends.
    RunResult r;
    for (int i = 0; i < 300; ++i) {
      r = a.run({"--report", "--workers", "2"}, env);
      if (r.exit_code != 4) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_TRUE(has(r.err, "filearea-check: resuming the audit begun ")) << r.err;
    EXPECT_FALSE(a.s.exists("run/audit.journal"));
    EXPECT_EQ(testing_support::read_file(report_of(a.s)), expected[c.change]);
  }
}

}  // namespace
