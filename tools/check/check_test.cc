// filearea-check: the steps from one configuration, one log line per step,
// the summary line, and an exit code that tells whether the night ran and
// dealt with every upload.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>

#ifndef _WIN32
#include <signal.h>
#endif

#include "dirlist/dirline.h"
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
// The nightly command as the build lays it out in bin/.
const std::string kCheck = BIN_DIR "/filearea-check" + kExe;
const std::string kMarks = "\xF0\xF0\xF0";
// FLAGOR's notices, without the blank at their end.
const std::string kDamaged(dirlist::kDamagedNotice.substr(0, dirlist::kDamagedNotice.size() - 1));
const std::string kInfected(dirlist::kVirusNotice.substr(0, dirlist::kVirusNotice.size() - 1));

const std::string kConfig =
    "FILEAREA_DRIVE_C=c\n"
    "FILEAREA_DRIVE_D=d\n"
    "FILEAREA_RUN_DIR=run\n"
    "FILEAREA_WORK='d:\\work'\n"
    "FILEAREA_DIRFILE='c:\\uploads\\files.bbs'\n"
    "FILEAREA_DIRPATH='c:\\uploads'\n"
    "FILEAREA_TEMPDIRFILE='c:\\uploads\\files.tmp'\n"
    "FILEAREA_NEW_LIST='c:\\uploads\\files.new'\n";

// The configuration with the line of one key replaced (or added).
std::string with(std::string config, const std::string& line) {
  std::string key = line.substr(0, line.find('=') + 1);
  size_t at = config.find(key);
  if (at == std::string::npos) return config + line;
  config.replace(at, config.find('\n', at) + 1 - at, line);
  return config;
}

RunOptions options(const Scratch& s, std::map<std::string, std::string> env) {
  RunOptions o;
  o.cwd = s.path();
  o.env = testing_support::tools_env(TOOLS_DIR, kSample + "/eicar.hdb");
#ifndef _WIN32
  o.env["PATH"] = "/usr/bin:/bin";  // filearea-check takes the adapters from its own folders
#endif
  for (auto& [name, value] : env) o.env[name] = value;
  return o;
}

RunResult check(const Scratch& s, const std::string& exe, const std::string& config,
                std::map<std::string, std::string> env = {},
                const std::vector<std::string>& before = {}) {
  s.write("area.conf", config);
  std::vector<std::string> args = before;
  args.push_back("area.conf");
  return testing_support::run(exe, args, options(s, std::move(env)));
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

// A path under the scratch folder, as the host writes it.
std::string at(const Scratch& s, std::string name) {
#ifdef _WIN32
  for (char& c : name)
    if (c == '/') c = '\\';
#endif
  return s / name;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The list line that names `name`, or "".
std::string list_line(const Scratch& s, const std::string& name) {
  for (const std::string& l : lines(s.read("c/UPLOADS/FILES.BBS")))
    if (l.compare(0, name.size() + 1, name + " ") == 0) return l;
  return "";
}

const std::string kSampleSummary =
    "filearea-check: 3 uploads tested, 1 damaged, 1 infected, 2 deleted, 0 left out untested; "
    "2 files stamped\n";

// The nightly command's own calls failing (through faultrun, its own code
// with the tests' host double): a configuration it cannot read is one it
// cannot use (2); a step that cannot be started, a full disk for the
// night's record, and one where the new list would take the list's place,
// stop the night (1), say why, and leave the list as it was.
TEST(FileareaCheck, FaultsOfTheMachineStopTheNightAndSayWhy) {
  SKIP_WITHOUT_ADAPTERS();
  struct Case { std::string what, fault, line; int exit; std::string said, summary; } cases[] = {
      {"an unreadable configuration", "open:1:access-denied", "", 2,
       "filearea-check: area.conf: cannot read it\n", ""},
      {"a step that cannot be started", "run:1:file-not-found", "", 1,
       "filearea-check: testor could not be started (file not found)", "; stopped at testor\n"},
      // The night's record of the list as it was comes before any mark.
      {"a full disk for the night's record", "write:1:disk-full", "", 1,
       "the record of tonight's rejected uploads, the list as it was (", "; stopped at flagor\n"},
      {"a full disk for the new list", "write:2:disk-full", "FILEAREA_REPLACE_LIST=yes\n", 1,
       "the new list c:\\uploads\\files.new could not be put in the place of "
       "c:\\uploads\\files.bbs: cannot copy it (disk full); c:\\uploads\\files.bbs is as it was",
       "; stopped at the new list\n"},
  };
  for (const Case& c : cases) {
    Scratch s;
    testing_support::make_sample_area(s, kSample);
    std::string before = s.read("c/UPLOADS/FILES.BBS");
    RunResult r = check(s, FAULTRUN_EXE, kConfig + c.line, {}, {c.fault, "filearea-check"});
    EXPECT_EQ(r.exit_code, c.exit) << c.what << ": " << r.err;
    EXPECT_TRUE(has(r.err, c.said)) << c.what << ": " << r.err;
    EXPECT_TRUE(r.out.ends_with(c.summary)) << c.what << ": " << r.out;
    if (c.line.empty()) {
      EXPECT_EQ(s.read("c/UPLOADS/FILES.BBS"), before) << c.what;
    } else {  // marked by flagor, and not replaced by stampor's new list
      EXPECT_TRUE(has(s.read("c/UPLOADS/FILES.BBS"), kMarks)) << c.what;
      EXPECT_NE(s.read("c/UPLOADS/FILES.BBS"), s.read("c/UPLOADS/FILES.NEW")) << c.what;
    }
  }
}

// The real programs and adapters, as the build lays them out in bin/ and
// lib/filearea/, over the sample area with its own configuration. The list
// of uploads goes aside once it is tested: a second run has nothing to
// test, and one on the same list again keeps the first verdicts.
TEST(FileareaCheck, RunsTheSampleAreaAndTestsEachListOnce) {
  SKIP_WITHOUT_ADAPTERS();
  Scratch s;
  testing_support::make_sample_area(s, kSample);
  const std::string config = testing_support::read_file(kSample + "/filearea-check.conf");
  RunResult r = check(s, kCheck, config);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, kSampleSummary);
  // The steps' lines, in their order; the lines of single uploads (what
  // the adapters said of each) may stand between them.
  std::vector<std::string> log;
  for (const std::string& l : lines(r.err))
    for (const char* step : {"testor: ", "runbat: ", "flagor: ", "testfils.lst, tested", "stampor: "})
      if (l.rfind(std::string("filearea-check: ") + step, 0) == 0) log.push_back(l);
  ASSERT_EQ(log.size(), 5u) << r.err;
  EXPECT_EQ(log[0], "filearea-check: testor: 3 uploads in testfils.bat");
  EXPECT_EQ(log[1], "filearea-check: runbat: the batch ran to its end: 1 damaged, 1 infected");
  EXPECT_EQ(log[2], "filearea-check: flagor: 2 list lines marked, 2 uploads deleted");
  EXPECT_TRUE(std::regex_match(log[3], std::regex("filearea-check: testfils.lst, tested, is now "
                                                  "testfils-\\d{8}-\\d{6}\\.lst \\(the last 7 are kept\\)")))
      << log[3];
  EXPECT_EQ(log[4], "filearea-check: stampor: 2 files stamped; the new list is c:\\uploads\\files.new");
  EXPECT_FALSE(s.exists("c/UPLOADS/EDITOR.ZIP"));
  EXPECT_TRUE(s.exists("c/UPLOADS/GAME.ZIP"));
  EXPECT_TRUE(has(list_line(s, "EDITOR.ZIP"), kDamaged));
  EXPECT_TRUE(has(list_line(s, "SAVE100%.ZIP"), kInfected));
  EXPECT_TRUE(has(s.read("c/UPLOADS/FILES.NEW"), "A Fine Game Of Skill"));
  EXPECT_FALSE(s.exists("run/testfils.lst"));
  const std::string aside = log[3].substr(log[3].find("testfils-"), 28);
  EXPECT_EQ(s.read("run/" + aside), testing_support::read_file(kSample + "/testfils.lst"));
  // The night's record beside it: the list as it was before the notices.
  EXPECT_EQ(s.read("run/" + aside.substr(0, 24) + ".bbs"),
            testing_support::read_file(kSample + "/FILES.BBS"));

  // The timer, then a run by hand: nothing to test, and that is no failure.
  r = check(s, kCheck, config);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "filearea-check: nothing to test: no testfils.lst in " + (s / "run") + "\n");

  // The same list once more: the deleted uploads are missing, and the
  // lines keep the notices of the first night.
  fs::copy_file(s.path() / "run" / aside, s.path() / "run/testfils.lst");
  r = check(s, kCheck, config);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.err, "flagor: 0 list lines marked, 2 kept the notice they had, 0 uploads deleted; "
                         "2 entries named uploads gone before tonight, not counted again"))
      << r.err;
  EXPECT_EQ(r.out, "filearea-check: 3 uploads tested, 0 damaged, 0 infected, 0 deleted, 0 left out "
                   "untested; 2 files stamped\n");
  EXPECT_TRUE(has(list_line(s, "SAVE100%.ZIP"), kInfected));
  EXPECT_TRUE(has(list_line(s, "EDITOR.ZIP"), kDamaged));
  EXPECT_TRUE(s.exists("c/UPLOADS/GAME.ZIP"));

  // An empty list: nothing to test either.
  s.write("run/testfils.lst", "");
  r = check(s, kCheck, config);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "filearea-check: nothing to test: testfils.lst in " + (s / "run") + " is empty\n");
}

// A scanner without signatures: the real runbat refuses the batch, no
// upload is marked or deleted, and the check quotes the scanner's own
// message and says where the whole log is.
TEST(FileareaCheck, AScannerThatCannotWorkIsNamedWithItsOwnWords) {
  SKIP_WITHOUT_ADAPTERS();
  Scratch s;
  testing_support::make_sample_area(s, kSample);
  fs::create_directories(s.path() / "nodb");
  std::string config = testing_support::read_file(kSample + "/filearea-check.conf");
  config += "FILEAREA_SCAN_DB=nodb\n";
#ifdef _WIN32
  // There scan works through clamd alone: here one that is not there.
  config += "FILEAREA_CLAMD_SOCKET=127.0.0.1:1\n";
  const std::string cause = "\"scan: clamd at 127.0.0.1:1 does not work: clamd at 127.0.0.1:1: cannot connect";
#else
  const std::string cause = "\"scan: clamscan (database " + (s / "nodb") + ") does not work: ";
#endif
  RunResult r = check(s, kCheck, config);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_TRUE(has(r.err, "filearea-check: runbat refused the batch: scan (")) << r.err;
  EXPECT_TRUE(has(r.err, "cannot work here: its self-check ended with exit code 126; its cause: " +
                         cause))
      << r.err;
#ifndef _WIN32
  // ... and the first words of the scanner it ran, where the cause is.
  EXPECT_TRUE(has(r.err, ", after the tool's \"LibClamAV Error: ")) << r.err;
#endif
  EXPECT_TRUE(has(r.err, "(the whole log is in " + at(s, "run/runbat.out") + "); nothing was tested"))
      << r.err;
  EXPECT_EQ(r.out,
            "filearea-check: 0 uploads tested, 0 damaged, 0 infected, 0 deleted, 0 left out "
            "untested; 0 files stamped; stopped at runbat\n");
  EXPECT_TRUE(s.exists("c/UPLOADS/EDITOR.ZIP"));
  EXPECT_TRUE(s.exists("run/tonight/testfils.lst"));  // to be tested the next night
  EXPECT_EQ(s.read("c/UPLOADS/FILES.BBS"), testing_support::read_file(kSample + "/FILES.BBS"));
}

// The DOS programs next to a stand-in runbat (testing/nightbat.cc) that
// writes problems.lst from PROBLEMS, the adapters' verdict lines from
// VERDICTS, appends APPEND to testfils.lst, stops once on a tool's fault
// for FAULT_ONCE, waits for a file "go" when WAIT is set, and ends with
// RUNBAT_EXIT.
struct Bench {
  Scratch s;
  std::string exe;
  Bench() {
    testing_support::make_sample_area(s, kSample);
    fs::create_directories(s.path() / "bin");
    for (const char* built : {TESTOR_EXE, FLAGOR_EXE, STAMPOR_EXE, CHECK_EXE})
      fs::copy_file(built, s.path() / "bin" / fs::path(built).filename());
    fs::copy_file(NIGHTBAT_EXE, s.path() / "bin" / ("runbat" + kExe));
    exe = s / ("bin/filearea-check" + kExe);
  }
  // The tool stand-ins in the suite's private folder, whose self-checks
  // pass.
  void adapters() const {
    fs::create_directories(s.path() / "lib/filearea");
    for (const char* name : {"pkunzip", "scan"})
      fs::copy_file(TOOLDOUBLE_EXE, s.path() / "lib/filearea" / (name + kExe));
  }
  RunResult run(const std::string& config, std::map<std::string, std::string> env = {}) const {
    return check(s, exe, config, std::move(env));
  }
};

#ifdef _WIN32
// Windows finds names without regard to case: a folder is named as the
// configuration writes it (and a drive's root with its \).
const std::string kUploadsInWork = "(@c/) holds the folder of the listed files @c/uploads";
#else
const std::string kUploadsInWork = "(@c) holds the folder of the listed files @c/UPLOADS";
#endif

TEST(FileareaCheck, ExitsWithOneWhenAStepCouldNotRun) {
  SKIP_WITHOUT_ADAPTERS();
  const std::string problems = "C:\\\\UPLOADS\\\\EDITOR.ZIP Z \\r\\n";
  const std::string nothing =
      "0 uploads tested, 0 damaged, 0 infected, 0 deleted, 0 left out untested; 0 files stamped";
  struct Case {
    std::string name, config_line, problems, runbat_exit, message, summary;
    std::function<void(const Scratch&)> prepare;
  } cases[] = {
      {"refused batch", "", "", "1", "runbat refused the batch", nothing + "; stopped at runbat",
       nullptr},
      {"stopped batch", "", problems, "2", "runbat stopped the batch part-way",
       nothing + "; stopped at runbat", nullptr},
      {"flagor failure report", "FILEAREA_TEMPDIRFILE='c:\\nofolder\\files.tmp'\n", problems, "0",
       "flagor failed: Path not found in module FLAGOR   at address ",
       "3 uploads tested, 1 damaged, 0 infected, 0 deleted, 0 left out untested; 0 files "
       "stamped; stopped at flagor",
       nullptr},
      {"stampor failure report", "FILEAREA_NEW_LIST='c:\\nofolder\\files.new'\n", problems, "0",
       "stampor failed: Path not found in module STAMPOR  at address ",
       "3 uploads tested, 1 damaged, 0 infected, 1 deleted, 0 left out untested; 0 files "
       "stamped; stopped at stampor",
       nullptr},
      {"work path refused", "FILEAREA_WORK='d:\\wo;rk'\n", "", "0",
       "testor refused: Work path refused: it holds the character ;",
       nothing + "; stopped at testor",
       [](const Scratch& s) {
         fs::create_directories(s.path() / "d/wo;rk");
         s.write("run/testfils.bat", "echo off\r\nyesterday\r\n");
       }},
      {"drive folder missing", "", "", "0",
       "the folder of drive D, @d (FILEAREA_DRIVE_D), does not exist: create it (mkdir -p '@d') "
       "or correct FILEAREA_DRIVE_D in area.conf",
       nothing + "; stopped at set-up", [](const Scratch& s) { fs::remove_all(s.path() / "d"); }},
      {"run folder missing", "", "", "0",
       "the run folder @run (FILEAREA_RUN_DIR) does not exist: create it (mkdir -p '@run'), and "
       "have the board write its list of new uploads, testfils.lst, there",
       nothing + "; stopped at set-up", [](const Scratch& s) { fs::remove_all(s.path() / "run"); }},
      {"work folder missing", "", "", "0",
       "the work folder d:\\work is @d/work, which does not exist: create it (mkdir -p '@d/work')",
       nothing + "; stopped at set-up", [](const Scratch& s) { fs::remove_all(s.path() / "d/WORK"); }},
      {"work folder holds the uploads", "FILEAREA_WORK='c:\\'\n", "", "0",
       "the work folder c:\\ " + kUploadsInWork,
       nothing + "; stopped at set-up", nullptr},
#ifndef _WIN32  // (the Windows tests find the adapters, whose self-checks pass: the record goes)
      {"fault record", "", "", "0",
       "a test tool's fault record stands, @run/toolfail.lst: \"2026-03-04 03:31:02 scan: clamd "
       "does not answer\", and the fault is not mended: the tool adapter pkunzip is neither in ",
       nothing + "; stopped at set-up",
       [](const Scratch& s) { s.write("run/toolfail.lst", "2026-03-04 03:31:02 scan: clamd does not answer\r\n"); }},
#endif
      // A list in a later layout: FLAGOR would mark none of its lines, and
      // STAMPOR would take the time for a date.
      {"list in another layout", "", problems, "0",
       "the directory list c:\\uploads\\files.bbs is not in the fixed-column layout: line 2 reads "
       "\"EDITOR.ZIP  12/15/2010 06:34 PM  10544 Bytes\"; each file's line holds its name in "
       "columns 1 to 12 and its date, MM-DD-YY, in columns 24 to 31",
       nothing + "; stopped at set-up",
       [](const Scratch& s) {
         s.write("c/UPLOADS/FILES.BBS", "Uploads\r\nEDITOR.ZIP  12/15/2010 06:34 PM  10544 Bytes\r\n"
                                        "    the SMALLEST text editor around\r\n");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    if (c.prepare) c.prepare(b.s);
    const std::string config = c.config_line.empty() ? kConfig : with(kConfig, c.config_line);
    RunResult r = b.run(config, {{"PROBLEMS", c.problems}, {"RUNBAT_EXIT", c.runbat_exit}});
    std::string message = c.message;  // "@" and the path after it: in the scratch folder
    for (size_t from; (from = message.find('@')) != std::string::npos;) {
      size_t end = std::min(message.find_first_of(" '),", from), message.size());
      message.replace(from, end - from, at(b.s, message.substr(from + 1, end - from - 1)));
    }
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(has(r.err, "filearea-check: " + message)) << r.err;
    EXPECT_TRUE(has(r.err, "the steps after it were not run"));
    EXPECT_EQ(r.out, "filearea-check: " + c.summary + "\n");
    EXPECT_FALSE(b.s.exists("run/testfils.bat") &&
                 b.s.read("run/testfils.bat") == "echo off\r\nyesterday\r\n")
        << "an old batch was left to run again";
    if (c.summary.rfind("0 uploads tested", 0) == 0) {
      EXPECT_TRUE(b.s.exists("c/UPLOADS/EDITOR.ZIP"));
    }
  }
}

TEST(FileareaCheck, PutsTheNewListInPlaceWhenAsked) {
  SKIP_WITHOUT_ADAPTERS();
  struct Case { std::string problems, summary, flagor; } cases[] = {
      {"", "3 uploads tested, 0 damaged, 0 infected, 0 deleted, 0 left out untested; 4 files stamped",
       "flagor: no problems.lst"},
      {"C:\\UPLOADS\\EDITOR.ZIP Z \r\n",
       "3 uploads tested, 1 damaged, 0 infected, 1 deleted, 0 left out untested; 3 files stamped",
       "flagor: 1 list lines marked, 1 uploads deleted"},
  };
  for (const Case& c : cases) {
    Bench b;
    // A description that reads like STAMPOR's failure report, as the list's
    // last line, is only a description.
    std::string list = b.s.read("c/UPLOADS/FILES.BBS");
    list += "NOTES.TXT         5120 01-02-92  Disk full in module STAMPOR  at address 875C:0024\r\n";
    b.s.write("c/UPLOADS/FILES.BBS", list);
    RunResult r = b.run(kConfig + "FILEAREA_REPLACE_LIST=yes\n", {{"PROBLEMS", c.problems}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "filearea-check: " + c.summary + "\n");
    EXPECT_TRUE(has(r.err, c.flagor)) << r.err;
    EXPECT_TRUE(has(r.err, "the new list is now c:\\uploads\\files.bbs")) << r.err;
    EXPECT_FALSE(b.s.exists("c/UPLOADS/FILES.NEW"));
    EXPECT_TRUE(has(b.s.read("c/UPLOADS/FILES.BBS"), "A Fine Game Of Skill"));
  }
}

// Uploads that the night did not deal with are named, counted, and end it
// with exit code 3: one TESTOR left out (R&D.ZIP: & would change the batch's
// commands), one on a drive without a folder, one named like the check's
// own working copy of the list, and one removed with no line of the list
// to mark. With the quarantine on, the untested upload of the area goes
// there too; the check's own file never does.
#ifdef _WIN32
// Where drive letters are the host's own, one a list cannot reach is one too
// long for a name (shown cut to its first 100 characters).
const std::string kUnreachable = "C:\\UPLOADS\\" + std::string(300, 'L') + ".ZIP";
const std::string kUnreachableShown = kUnreachable.substr(0, 100) + "...";
#else
const std::string kUnreachable = "E:\\UPLOADS\\OTHER.ZIP";
const std::string kUnreachableShown = kUnreachable;
#endif

TEST(FileareaCheck, UploadsNotDealtWithEndTheNightWithThree) {
  SKIP_WITHOUT_ADAPTERS();
  for (bool quarantine : {false, true}) {
    SCOPED_TRACE(quarantine ? "quarantine" : "deletion");
    Bench b;
    fs::copy_file(b.s.path() / "c/UPLOADS/SAVE100%.ZIP", b.s.path() / "c/UPLOADS/R&D.ZIP");
    fs::copy_file(b.s.path() / "c/UPLOADS/EDITOR.ZIP", b.s.path() / "c/UPLOADS/NEW.ZIP");
    b.s.write("c/UPLOADS/FILES.TMP", "");
    b.s.write("run/testfils.lst",
              "C:\\UPLOADS\\GAME.ZIP\r\nC:\\UPLOADS\\R&D.ZIP\r\n" + kUnreachable + "\r\n"
              "C:\\UPLOADS\\FILES.TMP\r\nC:\\UPLOADS\\NEW.ZIP\r\n");
    std::string config = kConfig;
    if (quarantine) {
      fs::create_directories(b.s.path() / "q");
      config += "FILEAREA_QUARANTINE=q\n";
    }
    RunResult r = b.run(config, {{"PROBLEMS", "C:\\\\UPLOADS\\\\NEW.ZIP Z \\r\\n"}});
    EXPECT_EQ(r.exit_code, 3) << r.err;
    const std::string removed = quarantine ? "1 quarantined" : "1 deleted";
    EXPECT_EQ(r.out, "filearea-check: 2 uploads tested, 1 damaged, 0 infected, " + removed +
                         " (1 with no line marked), 3 left out untested" +
                         (quarantine ? " (1 quarantined)" : "") + "; 4 files stamped\n");
    EXPECT_TRUE(has(r.err, "testor: C:\\UPLOADS\\R&D.ZIP was left out, untested: Line 2 of "
                           "testfils.lst left out: it holds the character &"))
        << r.err;
    EXPECT_TRUE(has(r.err, "testor: " + kUnreachable + " was left out, untested: Line 3 of "
                           "testfils.lst left out: " + kUnreachableShown + " cannot be reached"))
        << r.err;
    EXPECT_TRUE(has(r.err, "testor: C:\\UPLOADS\\FILES.TMP was left out, untested: Line 4 of "
                           "testfils.lst left out: C:\\UPLOADS\\FILES.TMP is one of the check's "
                           "own files (c:\\uploads\\files.tmp)"));
    EXPECT_TRUE(has(r.err, "flagor: C:\\UPLOADS\\NEW.ZIP was " +
                               std::string(quarantine ? "quarantined" : "deleted") +
                               " (damaged), but no line of the directory list names it"))
        << r.err;
    EXPECT_FALSE(b.s.exists("c/UPLOADS/NEW.ZIP"));
    EXPECT_TRUE(b.s.exists("c/UPLOADS/FILES.TMP"));
    EXPECT_EQ(b.s.exists("c/UPLOADS/R&D.ZIP"), !quarantine);
    if (quarantine) {
      // FLAGOR was given it as untested, to mark its line so.
      EXPECT_TRUE(has(b.s.read("run/problems.lst"), "\r\nC:\\UPLOADS\\R&D.ZIP U \r\n"));
      EXPECT_TRUE(has(r.err, "quarantine: C:\\UPLOADS\\R&D.ZIP, untested, is in the "
                             "quarantine as R&D.ZIP."))
          << r.err;
      std::vector<std::string> q = names_in(b.s.path() / "q");
      ASSERT_EQ(q.size(), 3u);
      EXPECT_EQ(q[0].rfind("NEW.ZIP.", 0), 0u);
      EXPECT_EQ(q[1].rfind("R&D.ZIP.", 0), 0u);
      EXPECT_EQ(q[2], "quarantine.log");
      std::string qlog = b.s.read("q/quarantine.log");
      EXPECT_TRUE(has(qlog, "\tdamaged\tC:\\UPLOADS\\NEW.ZIP\t" + q[0] + "\r\n")) << qlog;
      EXPECT_TRUE(has(qlog, "\tC:\\UPLOADS\\R&D.ZIP\t" + q[1] + "\r\n")) << qlog;
    }
  }
}

// Two checks at once: the second is refused at once with its own exit
// code and changes nothing, and the first ends as if it had been alone.
TEST(FileareaCheck, ASecondCheckWhileOneRunsIsRefused) {
  SKIP_WITHOUT_ADAPTERS();
  Bench b;
  b.s.write("area.conf", kConfig);
  RunOptions o = options(b.s, {{"PROBLEMS", "C:\\\\UPLOADS\\\\SAVE100%%.ZIP V \\r\\n"}, {"WAIT", "1"}});
  testing_support::Child first(b.exe, {"area.conf"}, o);
  for (int i = 0; i < 1000 && !b.s.exists("started"); ++i) testing_support::pause_us(10000);
  ASSERT_TRUE(b.s.exists("started"));
  RunResult second = b.run(kConfig, {{"PROBLEMS", ""}});
  EXPECT_EQ(second.exit_code, 4) << second.err;
  EXPECT_EQ(second.out, "filearea-check: refused: another check of this area is running\n");
  EXPECT_TRUE(has(second.err, "this one was refused and changed nothing"));
  EXPECT_TRUE(b.s.exists("run/problems.lst"));
  EXPECT_TRUE(b.s.exists("run/testfils.bat"));
  b.s.write("go", "");
  RunResult r = first.wait();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "filearea-check: 3 uploads tested, 0 damaged, 1 infected, 1 deleted, 0 left "
                   "out untested; 3 files stamped\n");
  EXPECT_TRUE(has(list_line(b.s, "SAVE100%.ZIP"), kInfected));
}

// What a killed run left in the work folder goes before TESTOR runs, each
// named, links removed and never followed; the night then runs as ever.
TEST(FileareaCheck, AKilledNightsLeftoversAreClearedFirst) {
  SKIP_WITHOUT_ADAPTERS();
  Scratch s;
  testing_support::make_sample_area(s, kSample);
  fs::create_directories(s.path() / "d/WORK/.pkunzip.Ab12");
  s.write("d/WORK/.pkunzip.Ab12/X.TXT", "half unpacked");
  s.write("d/WORK/COUPON.COM", "left by a killed run");
  fs::create_directories(s.path() / "outside");
  s.write("outside/KEEP.TXT", "not the check's");
#ifdef _WIN32  // (no symbolic links for a test to make)
  const std::string removed = "2 things an earlier run left in d:\\work (" + at(s, "d/work") +
                              ") removed: .pkunzip.Ab12, COUPON.COM\n";
#else
  fs::create_directory_symlink(s.path() / "outside", s.path() / "d/WORK/LINK");
  const std::string removed = "3 things an earlier run left in d:\\work (" + at(s, "d/WORK") +
                              ") removed: .pkunzip.Ab12, COUPON.COM, LINK\n";
#endif
  RunResult r = check(s, kCheck, testing_support::read_file(kSample + "/filearea-check.conf"));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, kSampleSummary);
  EXPECT_TRUE(has(r.err, "filearea-check: work folder: " + removed)) << r.err;
  EXPECT_TRUE(fs::is_empty(s.path() / "d/WORK"));
  EXPECT_EQ(s.read("outside/KEEP.TXT"), "not the check's");
}

// The quarantine on a file system of its own: every rejected upload is
// copied there, compared, and only then removed from the area.
TEST(FileareaCheck, TheQuarantineOnAnotherFileSystem) {
  SKIP_WITHOUT_ADAPTERS();
  testing_support::SmallDisk disk(1024);
  if (!disk.ready()) GTEST_SKIP() << disk.why_not();
  Scratch s;
  testing_support::make_sample_area(s, kSample);
  const std::string editor = s.read("c/UPLOADS/EDITOR.ZIP");
  std::string config = testing_support::read_file(kSample + "/filearea-check.conf");
  config += "FILEAREA_QUARANTINE=" + disk / "" + "\n";
  RunResult r = check(s, kCheck, config);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "filearea-check: 3 uploads tested, 1 damaged, 1 infected, 2 quarantined, 0 "
                   "left out untested; 2 files stamped\n");
  EXPECT_FALSE(s.exists("c/UPLOADS/EDITOR.ZIP"));
  EXPECT_FALSE(s.exists("c/UPLOADS/SAVE100%.ZIP"));
  std::vector<std::string> q = names_in(disk / "");
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0].rfind("EDITOR.ZIP.", 0), 0u);
  EXPECT_EQ(q[1].rfind("SAVE100%.ZIP.", 0), 0u);
  EXPECT_EQ(testing_support::read_file(disk / q[0]), editor);
  std::string qlog = testing_support::read_file(disk / "quarantine.log");
  EXPECT_TRUE(has(qlog, "\tinfected\tC:\\UPLOADS\\SAVE100%25.ZIP\tSAVE100%25.ZIP.")) << qlog;
  EXPECT_TRUE(has(qlog, "\tline\tC:\\UPLOADS\\EDITOR.ZIP\tEDITOR.ZIP       10544 07-01-93  the SMALLEST"))
      << qlog;
  EXPECT_TRUE(has(list_line(s, "EDITOR.ZIP"), kDamaged));
}

#ifndef _WIN32
// Whether a process is there and not only its entry, waiting to be reaped
// (where the first process of a container reaps no orphans).
bool alive(int pid) {
  if (::kill(pid, 0) != 0) return false;
  std::string stat = testing_support::read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'Z';
}

// SIGTERM, as systemd stops a service: passed on through runbat to the
// tool that runs, which ends; nothing of the batch outlives the check, and
// the next check starts at once.
TEST(FileareaCheck, AStopEndsEverythingItStarted) {
  SKIP_WITHOUT_ADAPTERS();
  Bench b;
  fs::copy_file(RUNBAT_EXE, b.s.path() / "bin/runbat", fs::copy_options::overwrite_existing);
  fs::create_directories(b.s.path() / "tools");
  auto tool = [&](const std::string& name, const std::string& body) {
    testing_support::write_file(b.s / ("tools/" + name),
                                "#!/bin/sh\n[ \"$1\" = --self-check ] && exit 0\n" + body);
    fs::permissions(b.s.path() / "tools" / name, fs::perms::owner_all);
  };
  tool("pkunzip", "echo $$ >>../pkunzip.pid\nsleep 30 &\necho $! >>../sleep.pid\nwait\nexit 0\n");
  tool("scan", "exit 0\n");
  b.s.write("area.conf", kConfig);
  RunOptions o = options(b.s, {});
  o.env["PATH"] = b.s / "tools" + ":/usr/bin:/bin";
  testing_support::Child c(b.exe, {"area.conf"}, o);
  for (int i = 0; i < 1000 && !b.s.exists("sleep.pid"); ++i) testing_support::pause_us(10000);
  ASSERT_TRUE(b.s.exists("sleep.pid"));
  c.signal(SIGTERM);
  RunResult r = c.wait();
  EXPECT_EQ(r.signal, SIGTERM) << r.exit_code;
  // The stop reaches every process of the batch before the check ends; a
  // loaded machine may take a moment to run each one to its end.
  for (const char* f : {"pkunzip.pid", "sleep.pid"}) {
    int pid = std::stoi(b.s.read(f));
    for (int i = 0; i < 500 && alive(pid); ++i) testing_support::pause_us(10000);
    EXPECT_FALSE(alive(pid)) << f << " " << pid << " outlived the check by 5 s";
  }
  EXPECT_FALSE(b.s.exists("run/problems.lst"));
  EXPECT_TRUE(b.s.exists("c/UPLOADS/EDITOR.ZIP"));
  EXPECT_TRUE(b.s.exists("run/tonight/testfils.lst"));
  tool("pkunzip", "exit 0\n");
  RunResult next = testing_support::run(b.exe, {"area.conf"}, o);
  EXPECT_EQ(next.exit_code, 0) << next.err;
}
#endif

TEST(FileareaCheck, RefusesUseItCannotServe) {
  SKIP_WITHOUT_ADAPTERS();
  struct Case { std::string name, config, message; bool alone; } cases[] = {
      {"bad line", kConfig + "FILEAREA_WORK2=x\n", "area.conf: line 9: unknown key FILEAREA_WORK2", false},
      {"programs not beside it", kConfig, "testor is not in ", true},
  };
  for (const Case& c : cases) {
    Bench b;
    std::string exe = b.exe;
    if (c.alone) {
      fs::create_directories(b.s.path() / "alone");
      exe = b.s / ("alone/filearea-check" + kExe);
      fs::copy_file(b.exe, exe);
    }
    RunResult r = check(b.s, exe, c.config, {{"PROBLEMS", ""}});
    EXPECT_NE(r.exit_code, 0) << c.name;
    EXPECT_TRUE(has(r.err, c.message)) << c.name << ": " << r.err;
    EXPECT_FALSE(b.s.exists("run/testfils.bat")) << c.name;
  }
}

// --check changes nothing and lists every problem at once, each with what
// to do; exit code 0 only when a night would run.
TEST(FileareaCheck, TheDryRunListsEveryProblemAndChangesNothing) {
  SKIP_WITHOUT_ADAPTERS();
  Scratch s;
  testing_support::make_sample_area(s, kSample);
  const std::string config = testing_support::read_file(kSample + "/filearea-check.conf");
  auto tree = [&] {
    std::vector<std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(s.path()))
      all.push_back(e.path().string() + " " +
                    (e.is_regular_file() ? std::to_string(fs::file_size(e.path())) : "-"));
    std::sort(all.begin(), all.end());
    return all;
  };
  s.write("area.conf", config);
  const auto before = tree();
  RunResult r = check(s, kCheck, config, {}, {"--check"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_FALSE(r.out.empty()) << r.exit_code << ": " << r.err;
  EXPECT_EQ(lines(r.out).back(), "filearea-check --check: no problems; a night would run") << r.out;
  EXPECT_EQ(tree(), before);

  fs::remove_all(s.path() / "d/WORK");
  fs::remove(s.path() / "c/y");
  fs::create_directories(s.path() / "nodb");
  s.write("run/toolfail.lst", "2026-03-04 03:31:02 pkunzip: no space left\r\n");
  s.write("c/UPLOADS/FILES.BBS", "GAME.ZIP  12/15/2010 06:34 PM  41213 Bytes\r\n");
  std::string broken_config = config + "FILEAREA_SCAN_DB=nodb\nFILEAREA_QUARANTINE=nofolder\n"
                                       "FILEAREA_UNPACK_MAX_BYTES=3000000000\n";
#ifdef _WIN32  // where scan works through clamd alone: one that is not there
  broken_config += "FILEAREA_CLAMD_SOCKET=127.0.0.1:1\n";
#endif
  s.write("area.conf", broken_config);
  const auto broken = tree();
  r = check(s, kCheck, broken_config, {}, {"--check"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  for (const std::string& want : std::vector<std::string>{
           "problem: a test tool's fault record stands, " + at(s, "run/toolfail.lst"),
        "problem: the work folder d:\\work is " + at(s, "d/work") + ", which does not exist: create it",
        "problem: the directory list c:\\uploads\\files.bbs is not in the fixed-column layout: line 1",
        "problem: the answer file c:\\y (" + at(s, "c/y") + ") does not exist",
        "problem: the quarantine folder " + at(s, "nofolder") + " (FILEAREA_QUARANTINE) does not exist",
        "problem: scan (",
        "problem: FILEAREA_UNPACK_MAX_BYTES=3000000000 is past the largest file the scanner reads "
        "whole (2147483645 bytes",
        "filearea-check --check: 7 problems; a night would not run"})
    EXPECT_TRUE(has(r.out, want)) << want << "\nin\n" << r.out << r.err;
  EXPECT_EQ(tree(), broken);
}

// The board's testfils.lst is taken whole at the start: an LF-only list is
// read as its lines, and an upload the board lists while the night runs
// goes into a new testfils.lst, which the next night tests.
TEST(FileareaCheck, TheBoardsListIsTakenWholeAtTheStart) {
  SKIP_WITHOUT_ADAPTERS();
  std::vector<std::string> moments = {"during the batch"};
#ifndef _WIN32
  moments.push_back("during TESTOR");
#endif
  for (const std::string& moment : moments) {
    SCOPED_TRACE(moment);
    Bench b;
    std::string list = b.s.read("run/testfils.lst");
    std::string lf;
    for (char c : list)
      if (c != '\r') lf += c;
    b.s.write("run/testfils.lst", lf);
    b.s.write("c/UPLOADS/LATE.ZIP", "a late upload");
    std::map<std::string, std::string> env = {{"PROBLEMS", "C:\\\\UPLOADS\\\\EDITOR.ZIP Z \\r\\n"}};
    if (moment == "during the batch") {
      env["APPEND"] = "C:\\\\UPLOADS\\\\LATE.ZIP\\r\\n";
    } else {
      // TESTOR's stand-in: the board's append, then the real one.
      const fs::path real = b.s.path() / "bin/testor.real";
      fs::rename(b.s.path() / "bin/testor", real);
      testing_support::write_file(b.s / "bin/testor",
                                  "#!/bin/sh\nprintf 'C:\\\\UPLOADS\\\\LATE.ZIP\\r\\n' >>'" +
                                      at(b.s, "run/testfils.lst") + "'\nexec '" + real.string() +
                                      "' \"$@\"\n");
      fs::permissions(b.s.path() / "bin/testor", fs::perms::owner_all);
    }
    RunResult r = b.run(kConfig, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "testfils.lst has LF line ends only: its lines are read as entries"))
        << r.err;
    EXPECT_TRUE(has(r.err, "testor: 3 uploads in testfils.bat")) << r.err;
    EXPECT_TRUE(has(list_line(b.s, "EDITOR.ZIP"), kDamaged));
    // The board's append made a new list: nothing of it was lost or tested.
    EXPECT_EQ(b.s.read("run/testfils.lst"), "C:\\UPLOADS\\LATE.ZIP\r\n");
    EXPECT_FALSE(b.s.exists("run/tonight/testfils.lst"));
    fs::copy_file(TESTOR_EXE, b.s.path() / "bin/testor", fs::copy_options::overwrite_existing);
    r = b.run(kConfig, {{"PROBLEMS", ""}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "testor: 1 uploads in testfils.bat")) << r.err;
    EXPECT_FALSE(b.s.exists("run/testfils.lst"));
  }
}

// A run file of an earlier night that cannot be removed stops the night
// before TESTOR, naming it: it is never read as tonight's.
TEST(FileareaCheck, ARunFileOfAnEarlierNightThatStaysStopsTheNight) {
  SKIP_WITHOUT_ADAPTERS();
  for (const char* stale : {"problems.lst", "testor.status", "testfils.bat"}) {
    SCOPED_TRACE(stale);
    Bench b;
    const std::string before = b.s.read("c/UPLOADS/FILES.BBS");
    b.s.write(std::string("run/") + stale, "C:\\UPLOADS\\GAME.ZIP Z \r\n");
    fs::permissions(b.s.path() / "run" / stale, fs::perms::owner_read);
    RunResult r = b.run(kConfig, {{"PROBLEMS", ""}});
    fs::permissions(b.s.path() / "run" / stale, fs::perms::owner_all);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(has(r.err, at(b.s, std::string("run/") + stale) +
                               ", a run file of an earlier night, cannot be removed"))
        << r.err;
    EXPECT_TRUE(r.out.ends_with("; stopped at set-up\n")) << r.out;
    EXPECT_FALSE(b.s.exists("run/testor.out"));
    EXPECT_TRUE(b.s.exists("c/UPLOADS/GAME.ZIP"));
    EXPECT_EQ(b.s.read("c/UPLOADS/FILES.BBS"), before);
    // --check says so before a night does.
    fs::permissions(b.s.path() / "run" / stale, fs::perms::owner_read);
    RunResult dry = check(b.s, b.exe, kConfig, {}, {"--check"});
    fs::permissions(b.s.path() / "run" / stale, fs::perms::owner_all);
    EXPECT_TRUE(has(dry.out, "problem: " + at(b.s, std::string("run/") + stale) +
                                 ", a run file of an earlier night, cannot be removed"))
        << dry.out;
  }
}

// Only the uploads of the area's folder are marked, moved or deleted: an
// entry that reaches the list or an older upload through `..`, or names a
// file elsewhere, is named and left alone, with the quarantine on too.
TEST(FileareaCheck, OnlyTheAreasOwnUploadsAreDealtWith) {
  SKIP_WITHOUT_ADAPTERS();
  Bench b;
  fs::create_directories(b.s.path() / "c/OTHER");
  b.s.write("c/OTHER/GAME.ZIP", "another folder's");
  fs::create_directories(b.s.path() / "q");
  const std::string before = b.s.read("c/UPLOADS/FILES.BBS");
  b.s.write("run/testfils.lst",
            "C:\\UPLOADS\\..\\UPLOADS\\FILES.BBS\r\nC:\\UPLOADS\\..\\UPLOADS\\OLDTOOL.ZIP\r\n"
            "C:\\OTHER\\GAME.ZIP\r\n");
  RunResult r = b.run(kConfig + "FILEAREA_QUARANTINE=q\n",
                      {{"PROBLEMS", "C:\\\\OTHER\\\\GAME.ZIP V \\r\\n"}});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_TRUE(has(r.err, "C:\\OTHER\\GAME.ZIP failed its test (infected), but names no upload of "
                         "the area's folder c:\\uploads: left alone"))
      << r.err;
  EXPECT_TRUE(has(r.err, "testor: C:\\UPLOADS\\..\\UPLOADS\\OLDTOOL.ZIP names no upload of the "
                         "area's folder c:\\uploads as it stands: left alone"))
      << r.err;
  EXPECT_TRUE(has(r.out, " 0 infected, 0 quarantined, 2 left out untested, 1 not of the area, "
                         "left alone; "))
      << r.out;
  for (const char* kept : {"c/UPLOADS/FILES.BBS", "c/UPLOADS/OLDTOOL.ZIP", "c/UPLOADS/GAME.ZIP",
                           "c/OTHER/GAME.ZIP"})
    EXPECT_TRUE(b.s.exists(kept)) << kept;
  EXPECT_EQ(names_in(b.s.path() / "q"), std::vector<std::string>{});
  EXPECT_EQ(b.s.read("c/UPLOADS/FILES.BBS"), before);
}

// A tool's fault stops the batch; the night says what the next one does,
// which, with the tools' self-checks passing again, removes the record
// and tests the list the fault stopped.
TEST(FileareaCheck, AFaultRecordClearsItselfOnceTheToolsWorkAgain) {
  SKIP_WITHOUT_ADAPTERS();
  struct Case { std::string what; std::function<std::map<std::string, std::string>(Bench&)> set_up; };
  std::vector<Case> cases = {
      // runbat's stand-in stops the batch once, as at a tool's fault.
      {"a batch stopped once",
       [](Bench& b) {
         b.adapters();
         return std::map<std::string, std::string>{
             {"FAULT_ONCE", "clamd does not answer"},
             {"PROBLEMS", "C:\\\\UPLOADS\\\\EDITOR.ZIP Z \\r\\n"}};
       }},
#ifndef _WIN32
      // The real runbat, and a scan whose clamd goes away once: it leaves
      // the record and ends with 126, as scan does, and works again after.
      {"a scanner gone once",
       [](Bench& b) {
         fs::copy_file(RUNBAT_EXE, b.s.path() / "bin/runbat", fs::copy_options::overwrite_existing);
         fs::create_directories(b.s.path() / "tools");
         auto tool = [&](const std::string& name, const std::string& body) {
           testing_support::write_file(b.s / ("tools/" + name),
                                       "#!/bin/sh\n[ \"$1\" = --self-check ] && exit 0\n" + body);
           fs::permissions(b.s.path() / "tools" / name, fs::perms::owner_all);
         };
         tool("pkunzip", "case \"$1\" in *EDITOR*) exit 1;; esac\nexit 0\n");
         tool("scan", "[ -e ../gone ] && exit 0\ntouch ../gone\n"
                      "printf '2026-03-04 03:31:02 scan: clamd does not answer\\r\\n' >>toolfail.lst\n"
                      "exit 126\n");
         return std::map<std::string, std::string>{{"PATH", b.s / "tools" + ":/usr/bin:/bin"}};
       }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    const std::map<std::string, std::string> env = c.set_up(b);
    RunResult r = b.run(kConfig, env);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(has(r.err, "the next night runs the tools' self-checks first and, when they pass, "
                           "removes it and tests this list again"))
        << r.err;
    EXPECT_TRUE(b.s.exists("run/toolfail.lst"));
    EXPECT_TRUE(b.s.exists("c/UPLOADS/EDITOR.ZIP"));
    r = b.run(kConfig, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "the fault record toolfail.lst (\"2026-03-04 03:31:02 scan: clamd does "
                           "not answer\") is removed: the self-checks of pkunzip and scan pass now"))
        << r.err;
    EXPECT_EQ(r.out, "filearea-check: 3 uploads tested, 1 damaged, 0 infected, 1 deleted, 0 left "
                     "out untested; 3 files stamped\n");
    EXPECT_FALSE(b.s.exists("run/toolfail.lst"));
    EXPECT_TRUE(has(list_line(b.s, "EDITOR.ZIP"), kDamaged));
  }
}

// What the adapters could not test is untested, never damaged: named with
// its format, the package that would test it and the reason, counted as
// left out; into the quarantine with its own notice, or, with the
// quarantine off, on offer and tested again the next night. A scan that
// could not read all of an upload is the same; a finding is named.
TEST(FileareaCheck, UntestedUploadsAreNamedAndNeverLeftOnOfferUnsaid) {
  SKIP_WITHOUT_ADAPTERS();
  for (bool quarantine : {true, false}) {
    SCOPED_TRACE(quarantine ? "quarantine" : "deletion");
    Bench b;
    // The adapters name an upload by the host path runbat gave them; the
    // batch line ties it to its entry (GAME.ZIP's test is line 2, the
    // sample's third upload's scan line 14).
    std::string game = at(b.s, "c/UPLOADS/GAME.ZIP"), work = at(b.s, "d/WORK");
    for (std::string* p : {&game, &work})
      for (size_t i = 0; (i = p->find('\\', i)) != std::string::npos; i += 2) p->insert(i, "\\");
    const std::string verdicts =
        "verdict\\t2\\t" + game + "\\tuntested\\tace\\t\\tunace\\tACE 2, which unace "
        "does not read\\n"
        "scanned\\t14\\t" + work + "\\tinfected\\tclamscan\\tEICAR.COM: Eicar-Test-Signature\\t"
        "clamd was not there, clamscan scanned; signatures of 2026-12-26 (9 days old), by daily.cvd\\n";
    std::string config = kConfig;
    if (quarantine) {  // (and signatures 10 days old are young enough)
      fs::create_directories(b.s.path() / "q");
      config += "FILEAREA_QUARANTINE=q\nFILEAREA_SIGNATURES_MAX_DAYS=10\n";
    }
    RunResult r = b.run(config, {{"PROBLEMS", "C:\\\\UPLOADS\\\\SAVE100%%.ZIP V \\r\\n"},
                                 {"VERDICTS", verdicts}});
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_TRUE(has(r.err, "C:\\UPLOADS\\GAME.ZIP is untested: ace: ACE 2, which unace does not "
                           "read; it "))
        << r.err;
    EXPECT_TRUE(has(r.err, "C:\\UPLOADS\\SAVE100%.ZIP is infected: EICAR.COM: "
                           "Eicar-Test-Signature (clamscan)"))
        << r.err;
    EXPECT_TRUE(has(r.err, "scan: clamd was not there, clamscan scanned; signatures of "
                           "2026-12-26 (9 days old), by daily.cvd"))
        << r.err;
    EXPECT_TRUE(has(r.out, "1 infected, 1 " + std::string(quarantine ? "quarantined" : "deleted") +
                               ", 1 left out untested" + (quarantine ? " (1 quarantined)" : "")))
        << r.out;
    EXPECT_TRUE(r.out.ends_with(
        quarantine ? "; scan: clamd was not there, clamscan scanned\n"
                   : "; scan: clamd was not there, clamscan scanned; scan: signatures of "
                     "2026-12-26 (9 days old), by daily.cvd, older than 7 days "
                     "(FILEAREA_SIGNATURES_MAX_DAYS): fetch new signatures\n"))
        << r.out;
    EXPECT_EQ(b.s.exists("c/UPLOADS/GAME.ZIP"), !quarantine);
    // The verdicts stay beside the list put aside.
    std::string ver;
    for (const std::string& n : names_in(b.s.path() / "run"))
      if (n.rfind("testfils-", 0) == 0 && n.ends_with(".ver")) ver = n;
    ASSERT_FALSE(ver.empty());
    EXPECT_TRUE(b.s.exists("run/" + ver.substr(0, ver.size() - 4) + ".lst"));
    EXPECT_TRUE(has(b.s.read("run/" + ver), "\tEICAR.COM: Eicar-Test-Signature\t")) << b.s.read("run/" + ver);
    if (quarantine) continue;
    // Named again by the next night, which tests it again.
    EXPECT_EQ(b.s.read("run/carried.lst"), "C:\\UPLOADS\\GAME.ZIP\r\n");
    RunResult dry = check(b.s, b.exe, config, {}, {"--check"});
    EXPECT_TRUE(has(dry.out, "note: 1 uploads that earlier nights could not test or remove are "
                             "still on offer: C:\\UPLOADS\\GAME.ZIP (the next night tests them again"))
        << dry.out;
    r = b.run(config, {{"PROBLEMS", ""}, {"VERDICTS", verdicts.substr(0, verdicts.find("\\n") + 2)}});
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_TRUE(has(r.err, "testor: 1 uploads in testfils.bat")) << r.err;
    EXPECT_TRUE(has(r.err, "C:\\UPLOADS\\GAME.ZIP is untested")) << r.err;
  }
}

#ifndef _WIN32
// The directory list changed by the board while the night works on it:
// a board that takes the list's lock keeps the new list out of its place
// while it writes, and one without a lock that wrote meanwhile is seen;
// either way the list keeps what the board wrote, and the night says so.
TEST(FileareaCheck, AListTheBoardWritesMeanwhileLosesNothing) {
  SKIP_WITHOUT_ADAPTERS();
  const std::string line = "LATE.ZIP          100 01-02-93  written by the board\r\n";
  struct Case { std::string name, said; bool locks; } cases[] = {
      {"a board that locks the list", "cannot be held for the replace", true},
      {"a board without a lock", "changed while stampor read it", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    // STAMPOR's stand-in: the real one, then the board's line.
    const fs::path real = b.s.path() / "bin/stampor.real";
    fs::rename(b.s.path() / "bin/stampor", real);
    std::string script = "#!/bin/sh\n'" + real.string() + "' \"$@\"\n";
    if (c.locks)
      script += "flock '" + at(b.s, "c/UPLOADS/FILES.BBS") + "' sh -c 'printf \"" + "LATE\" >>'" +
                at(b.s, "c/UPLOADS/FILES.BBS") + "'; touch ../locked; while [ ! -e ../go ]; do sleep "
                "0.05; done' &\nwhile [ ! -e ../locked ]; do sleep 0.05; done\n";
    else
      script += "printf '%s' '" + line + "' >>'" + at(b.s, "c/UPLOADS/FILES.BBS") + "'\n";
    testing_support::write_file(b.s / "bin/stampor", script);
    fs::permissions(b.s.path() / "bin/stampor", fs::perms::owner_all);
    RunResult r = b.run(kConfig + "FILEAREA_REPLACE_LIST=yes\n", {{"PROBLEMS", ""}});
    b.s.write("go", "");
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(has(r.err, c.said)) << r.err;
    EXPECT_TRUE(r.out.ends_with("; stopped at the new list\n")) << r.out;
    std::string list = b.s.read("c/UPLOADS/FILES.BBS");
    EXPECT_TRUE(list.ends_with(c.locks ? "LATE" : line)) << list;
  }
}

// A board that holds the list open, without its lock, and writes into it
// while FLAGOR puts a new list in its place: the line went into the old
// file, which the night keeps and names, and the night stops there.
TEST(FileareaCheck, ALineWrittenIntoTheOldListIsKept) {
  SKIP_WITHOUT_ADAPTERS();
  Bench b;
  const std::string line = "LATE.ZIP          100 01-02-93  written by the board\r\n";
  // The board: the list open from before the night, a line when FLAGOR is done.
  b.s.write("board.sh", "exec 3>>'" + at(b.s, "c/UPLOADS/FILES.BBS") + "'\n"
                        "while [ ! -e flagor-done ]; do sleep 0.02; done\n"
                        "printf '%s' '" + line + "' >&3\ntouch board-wrote\n");
  testing_support::Child board("/bin/sh", {"board.sh"}, options(b.s, {}));
  const fs::path real = b.s.path() / "bin/flagor.real";
  fs::rename(b.s.path() / "bin/flagor", real);
  testing_support::write_file(b.s / "bin/flagor",
                              "#!/bin/sh\n'" + real.string() + "' \"$@\"\ntouch ../flagor-done\n"
                              "while [ ! -e ../board-wrote ]; do sleep 0.02; done\n");
  fs::permissions(b.s.path() / "bin/flagor", fs::perms::owner_all);
  RunResult r = b.run(kConfig, {{"PROBLEMS", "C:\\\\UPLOADS\\\\EDITOR.ZIP Z \\r\\n"}});
  board.wait();
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_TRUE(has(r.err, "another program (the board) wrote into the directory list "
                         "c:\\uploads\\files.bbs after flagor had put a new one in its place"))
      << r.err;
  EXPECT_TRUE(r.out.ends_with("; stopped at the directory list\n")) << r.out;
  std::vector<std::string> kept;
  for (const std::string& n : names_in(b.s.path() / "run"))
    if (n.rfind("dirlist-", 0) == 0) kept.push_back(n);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(b.s.read("run/" + kept[0]).ends_with(line));
  EXPECT_TRUE(has(list_line(b.s, "EDITOR.ZIP"), kDamaged));
  EXPECT_TRUE(b.s.exists("run/tonight/testfils.lst"));  // tested again by the next night
}
#endif

// A false alarm put back: the upload under its own name, its line as it
// was before the notice, byte for byte, and nothing else changed; refused,
// changing nothing, when the list has changed so that the line cannot go
// back, when its place is taken, for a name the quarantine log does not
// hold, and the second time.
TEST(FileareaCheck, TheRestoreCommandPutsAnUploadBackOrChangesNothing) {
  SKIP_WITHOUT_ADAPTERS();
  Scratch s;
  testing_support::make_sample_area(s, kSample);
  fs::create_directories(s.path() / "q");
  const std::string config =
      testing_support::read_file(kSample + "/filearea-check.conf") + "FILEAREA_QUARANTINE=q\n";
  const std::string list = s.read("c/UPLOADS/FILES.BBS");
  const std::string editor = s.read("c/UPLOADS/EDITOR.ZIP");
  RunResult r = check(s, kCheck, config);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> q = names_in(s.path() / "q");
  ASSERT_EQ(q.size(), 3u);
  const std::string editor_as = q[0], save_as = q[1];
  auto run_restore = [&](const std::string& name) {
    s.write("area.conf", config);
    return testing_support::run(kCheck, {"--restore", "area.conf", name}, options(s, {}));
  };
  const std::string marked = s.read("c/UPLOADS/FILES.BBS");

  struct Refusal { std::string what, name, said; std::function<void()> before, after; } refusals[] = {
      {"a name the log does not hold", "GAME.ZIP", "the quarantine " + at(s, "q") +
       " holds no file GAME.ZIP", nullptr, nullptr},
      {"the log itself", "quarantine.log", "is no name of an upload in the quarantine", nullptr, nullptr},
      {"its place taken", editor_as, "its place " + at(s, "c/UPLOADS/EDITOR.ZIP") + " is taken",
       [&] { s.write("c/UPLOADS/EDITOR.ZIP", "a new upload"); },
       [&] { fs::remove(s.path() / "c/UPLOADS/EDITOR.ZIP"); }},
      {"its line gone from the list", save_as,
       "has changed: 1 of the 1 lines of C:\\UPLOADS\\SAVE100%.ZIP with the notice are not there",
       [&] {
         std::string edited;
         for (const std::string& l : lines(marked))
           if (l.rfind("SAVE100%.ZIP", 0) != 0) edited += l + "\n";
         edited.pop_back();
         s.write("c/UPLOADS/FILES.BBS", edited);
       },
       [&] { s.write("c/UPLOADS/FILES.BBS", marked); }},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.what);
    if (c.before) c.before();
    const std::string list_now = s.read("c/UPLOADS/FILES.BBS");
    RunResult refused = run_restore(c.name);
    EXPECT_EQ(refused.exit_code, 1) << refused.err;
    EXPECT_TRUE(has(refused.err, c.said)) << refused.err;
    EXPECT_TRUE(has(refused.err, "; nothing changed")) << refused.err;
    EXPECT_EQ(names_in(s.path() / "q"), q);
    EXPECT_EQ(s.read("c/UPLOADS/FILES.BBS"), list_now);
    if (c.after) c.after();
  }

  // Restored: the list is the one before the night but for the other
  // upload's line.
  r = run_restore(editor_as);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.err, "restore: C:\\UPLOADS\\EDITOR.ZIP is back as " +
                             at(s, "c/UPLOADS/EDITOR.ZIP") + ", its 1 line as before the notice"))
      << r.err;
  EXPECT_EQ(s.read("c/UPLOADS/EDITOR.ZIP"), editor);
  std::vector<std::string> was = lines(list), now = lines(s.read("c/UPLOADS/FILES.BBS"));
  ASSERT_EQ(now.size(), was.size());
  for (size_t i = 0; i < was.size(); ++i) {
    if (was[i].rfind("SAVE100%.ZIP", 0) == 0) EXPECT_TRUE(has(now[i], kInfected));
    else EXPECT_EQ(now[i], was[i]) << i;
  }
  EXPECT_EQ(names_in(s.path() / "q"), (std::vector<std::string>{save_as, "quarantine.log"}));
  EXPECT_TRUE(has(s.read("q/quarantine.log"), "\trestored\tC:\\UPLOADS\\EDITOR.ZIP\t" + editor_as + "\r\n"));
  // Twice: it is no longer there.
  r = run_restore(editor_as);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(s.read("c/UPLOADS/EDITOR.ZIP"), editor);
}

// A quarantine that cannot take an upload never leaves it on offer unsaid:
// the upload is gone (deleted instead), or the night ends with 3, names
// it, and so does the next night, which tests it again. A quarantine log
// that cannot be written stops the night before anything is marked.
TEST(FileareaCheck, AFullQuarantineLeavesNothingOnOfferUnsaid) {
  SKIP_WITHOUT_ADAPTERS();
  testing_support::SmallDisk disk(256);
  if (!disk.ready()) GTEST_SKIP() << disk.why_not();
  Bench b;
  // A damaged upload, and one TESTOR leaves out (its & would change the
  // batch's commands), which is never deleted.
  fs::copy_file(b.s.path() / "c/UPLOADS/GAME.ZIP", b.s.path() / "c/UPLOADS/R&D.ZIP");
  b.s.write("run/testfils.lst", "C:\\UPLOADS\\EDITOR.ZIP\r\nC:\\UPLOADS\\R&D.ZIP\r\n");
  const std::string config = kConfig + "FILEAREA_QUARANTINE=" + disk / "" + "\n";
  const std::map<std::string, std::string> env = {{"PROBLEMS", "C:\\\\UPLOADS\\\\EDITOR.ZIP Z \\r\\n"}};
  disk.fill(0);
  RunResult r = b.run(config, env);
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_TRUE(b.s.exists("c/UPLOADS/R&D.ZIP"));
  EXPECT_TRUE(has(r.err, "quarantine: C:\\UPLOADS\\R&D.ZIP, untested, could not be moved into the "
                         "quarantine ("))
      << r.err;
  const std::string rd = "C:\\UPLOADS\\R&D.ZIP\r\n";
  if (b.s.exists("c/UPLOADS/EDITOR.ZIP")) {
    EXPECT_TRUE(has(r.err, "flagor: C:\\UPLOADS\\EDITOR.ZIP failed its test (damaged) but could "
                           "not be removed"))
        << r.err;
    EXPECT_TRUE(has(r.out, ", 1 not removed, ")) << r.out;
    EXPECT_EQ(b.s.read("run/carried.lst"), "C:\\UPLOADS\\EDITOR.ZIP\r\n" + rd);
  } else {
    EXPECT_TRUE(has(r.err, "C:\\UPLOADS\\EDITOR.ZIP (damaged) was deleted, not quarantined"))
        << r.err;
    EXPECT_TRUE(has(r.out, "1 quarantined (1 deleted: the quarantine could not take them)")) << r.out;
    EXPECT_EQ(b.s.read("run/carried.lst"), rd);
  }
  // The next night names what is still on offer again.
  r = b.run(config, env);
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_TRUE(has(r.err, "quarantine: C:\\UPLOADS\\R&D.ZIP, untested, could not be moved")) << r.err;
  if (b.s.exists("c/UPLOADS/EDITOR.ZIP")) {
    EXPECT_TRUE(has(r.err, "C:\\UPLOADS\\EDITOR.ZIP failed its test (damaged) but could not be "
                           "removed"))
        << r.err;
  }
}

TEST(FileareaCheck, AQuarantineLogThatCannotBeWrittenStopsTheNight) {
  SKIP_WITHOUT_ADAPTERS();
  Bench b;
  fs::create_directories(b.s.path() / "q");
  b.s.write("q/quarantine.log", "");
  fs::permissions(b.s.path() / "q/quarantine.log", fs::perms::owner_read);
  const std::string before = b.s.read("c/UPLOADS/FILES.BBS");
  RunResult r = b.run(kConfig + "FILEAREA_QUARANTINE=q\n",
                      {{"PROBLEMS", "C:\\\\UPLOADS\\\\EDITOR.ZIP Z \\r\\n"}});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_TRUE(has(r.err, at(b.s, "q/quarantine.log") + " cannot be written by the user ")) << r.err;
  EXPECT_TRUE(b.s.exists("c/UPLOADS/EDITOR.ZIP"));
  EXPECT_EQ(b.s.read("c/UPLOADS/FILES.BBS"), before);
  fs::permissions(b.s.path() / "q/quarantine.log", fs::perms::owner_all);
}

// Two areas on one machine: --check refuses a second configuration beside
// this one that shares its work folder or its run folder, and takes one
// that has its own.
TEST(FileareaCheck, TheDryRunRefusesTwoAreasThatShareAFolder) {
  SKIP_WITHOUT_ADAPTERS();
  const std::string config = testing_support::read_file(kSample + "/filearea-check.conf");
  struct Case { std::string what, other, problem; } cases[] = {
      {"its own folders", with(with(config, "FILEAREA_RUN_DIR=run2\n"), "FILEAREA_WORK='d:\\work2'\n"), ""},
      {"one work folder", with(config, "FILEAREA_RUN_DIR=run2\n"), "name one work folder, "},
      {"one run folder, by another path", with(with(config, "FILEAREA_RUN_DIR=./run\n"),
                                               "FILEAREA_WORK='d:\\work2'\n"),
       "name one run folder, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    testing_support::make_sample_area(s, kSample);
    fs::create_directories(s.path() / "run2");
    fs::create_directories(s.path() / "d/WORK2");
    s.write("other.conf", c.other);
    s.write("notes.txt.conf", "not a configuration\n");
    RunResult r = check(s, kCheck, config, {}, {"--check"});
    if (c.problem.empty()) {
      EXPECT_EQ(r.exit_code, 0) << r.out;
    } else {
      EXPECT_EQ(r.exit_code, 1) << r.out;
      EXPECT_TRUE(has(r.out, "problem: area.conf and " + at(s, "other.conf") + " " + c.problem))
          << r.out;
    }
  }
}

}  // namespace
