// filearea-check: the four steps from one configuration, one log line per
// step, the summary line, and exit code 1 whenever a step could not run.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/testing/testing.h"
#include "tools/testing/sample_area.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::Scratch;

const std::string kSample = SAMPLE_DIR;

// Folder names are relative to the scratch folder that check() runs in. Each of the eight lines
// ends in \n, which the tests rely on: they append a key as a ninth line, or swap one line for
// another by searching for its key.
const std::string kConfig =
    "FILEAREA_DRIVE_C=c\n"
    "FILEAREA_DRIVE_D=d\n"
    "FILEAREA_RUN_DIR=run\n"
    "FILEAREA_WORK='d:\\work'\n"
    "FILEAREA_DIRFILE='c:\\uploads\\files.bbs'\n"
    "FILEAREA_DIRPATH='c:\\uploads'\n"
    "FILEAREA_TEMPDIRFILE='c:\\uploads\\files.tmp'\n"
    "FILEAREA_NEW_LIST='c:\\uploads\\files.new'\n";


// Writes config as area.conf and runs exe in the scratch folder, so that the relative folders in
// the configuration resolve there. PATH and FILEAREA_SCAN_DB are set after env is moved in, so
// they replace whatever the caller gave for them.
RunResult check(const Scratch& s, const std::string& exe, const std::string& config,
                std::map<std::string, std::string> env = {}) {
  s.write("area.conf", config);
  RunOptions o;
  o.cwd = s.path();
  o.env = std::move(env);
  o.env["PATH"] = "/usr/bin:/bin";
  o.env["FILEAREA_SCAN_DB"] = kSample + "/eicar.hdb";
  return testing_support::run(exe, {"area.conf"}, o);
}

// Splits at \n without an empty last element: "a\nb\n" gives a and b. When the closing \n is
// missing, end is npos and substr cuts the far too large count down to the text that is left.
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

// The real programs and adapters, as the build lays them out in bin/ and
// lib/filearea/, over the sample area with its own configuration.
TEST(FileareaCheck, RunsTheSampleAreaFromItsConfiguration) {
  SKIP_WITHOUT_ADAPTERS();
  Scratch s;
  testing_support::make_sample_area(s, kSample);
  std::string config = testing_support::read_file(kSample + "/filearea-check.conf");
  RunResult r = check(s, BIN_DIR "/filearea-check", config);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The stamped count falls with each deletion: PutsTheNewListInPlaceWhenAsked expects 4 with
  // nothing deleted and 3 after one deletion, so two deletions leave 2 here.
  EXPECT_EQ(r.out,
            "filearea-check: 3 uploads tested, 1 damaged, 1 infected, 2 deleted; 2 files stamped\n");
  std::vector<std::string> log = lines(r.err);
  // ASSERT and not EXPECT, because log[0] to log[3] below would read past the end of a shorter
  // log.
  ASSERT_EQ(log.size(), 4u) << r.err;
  EXPECT_EQ(log[0], "filearea-check: testor: 3 uploads in testfils.bat");
  EXPECT_EQ(log[1], "filearea-check: runbat: the batch ran to its end: 1 damaged, 1 infected");
  EXPECT_EQ(log[2], "filearea-check: flagor: 2 list lines marked, 2 uploads deleted");
  EXPECT_EQ(log[3], "filearea-check: stampor: 2 files stamped; the new list is c:\\uploads\\files.new");
  EXPECT_FALSE(s.exists("c/UPLOADS/EDITOR.ZIP"));
  EXPECT_TRUE(s.exists("c/UPLOADS/GAME.ZIP"));
  EXPECT_NE(s.read("c/UPLOADS/FILES.BBS").find("DAMAGED UPLOAD: DELETED"), std::string::npos);
  EXPECT_NE(s.read("c/UPLOADS/FILES.NEW").find("A Fine Game Of Skill"), std::string::npos);
  EXPECT_NE(s.read("run/stampor.out").find("Reconciling file dates for;"), std::string::npos);
}

// A scanner without signatures: the real runbat refuses the batch, and no
// upload is marked or deleted.
TEST(FileareaCheck, AScannerThatCannotWorkStopsTheCheck) {
  SKIP_WITHOUT_ADAPTERS();
  Scratch s;
  testing_support::make_sample_area(s, kSample);
  fs::create_directories(s.path() / "nodb");
  std::string config = testing_support::read_file(kSample + "/filearea-check.conf");
  // nodb is the empty folder made above, named relative to the working folder. The test needs this
  // line to win over the FILEAREA_SCAN_DB that check() puts in the environment, which names the
  // sample's signatures.
  config += "FILEAREA_SCAN_DB=nodb\n";
  RunResult r = check(s, BIN_DIR "/filearea-check", config);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("filearea-check: runbat refused the batch (runbat: scan ("),
            std::string::npos) << r.err;
  // The sample has three uploads, yet none counts as tested, because the batch was refused.
  EXPECT_EQ(r.out,
            "filearea-check: 0 uploads tested, 0 damaged, 0 infected, 0 deleted; 0 files stamped\n");
  EXPECT_TRUE(s.exists("c/UPLOADS/EDITOR.ZIP"));
  // The list must equal the sample's byte for byte, so even a single mark by flagor would fail
  // here.
  EXPECT_EQ(s.read("c/UPLOADS/FILES.BBS"), testing_support::read_file(kSample + "/FILES.BBS"));
}

// The DOS programs next to a stand-in runbat that writes problems.lst from
// PROBLEMS and ends with RUNBAT_EXIT.
struct Bench {
  // exe is a path inside this scratch folder, so the Bench has to live as long as its programs are
  // run.
  Scratch s;
  std::string exe;
  Bench() {
    testing_support::make_sample_area(s, kSample);
    fs::create_directories(s.path() / "bin");
    // filearea-check looks for the other programs in its own folder, so all four are copied side
    // by side under their built names.
    for (const char* built : {TESTOR_EXE, FLAGOR_EXE, STAMPOR_EXE, CHECK_EXE})
      fs::copy_file(built, s.path() / "bin" / fs::path(built).filename());
    const std::string runbat = s / "bin/runbat";
    // PROBLEMS is the format string of printf, so its escapes are expanded by the shell's printf
    // and not passed through. An empty PROBLEMS makes an empty file, which the [ -s ] test then
    // removes, so that case ends with no problems.lst at all.
    testing_support::write_file(runbat,
                                "#!/bin/sh\nprintf \"$PROBLEMS\" >problems.lst\n"
                                "[ -s problems.lst ] || rm problems.lst\nexit $RUNBAT_EXIT\n");
    // The script was written as an ordinary file and needs the execute bit before it can be
    // started as a program.
    fs::permissions(runbat, fs::perms::owner_all);
    exe = s / "bin/filearea-check";
  }
};

TEST(FileareaCheck, ExitsWithOneWhenAStepCouldNotRun) {
  SKIP_WITHOUT_ADAPTERS();
  const std::string problems = "C:\\\\UPLOADS\\\\EDITOR.ZIP Z \\r\\n";
  // The summaries show that counts from finished steps survive a later failure: when flagor fails
  // the batch's 3 tested and 1 damaged stay, and when stampor fails flagor's 1 deleted stays too.
  // message is the text right after "filearea-check: ", and prepare may be null.
  struct Case {
    std::string name, config_extra, problems, runbat_exit, message, summary;
    std::function<void(const Scratch&)> prepare;
  } cases[] = {
      {"refused batch", "", "", "1", "runbat refused the batch",
       "0 uploads tested, 0 damaged, 0 infected, 0 deleted; 0 files stamped", nullptr},
      {"stopped batch", "", problems, "2", "runbat stopped the batch part-way",
       "0 uploads tested, 0 damaged, 0 infected, 0 deleted; 0 files stamped", nullptr},
      {"flagor failure report", "FILEAREA_DIRFILE='c:\\uploads\\gone.bbs'\n", problems, "0",
       "flagor failed: File not found in module FLAGOR   at address ",
       "3 uploads tested, 1 damaged, 0 infected, 0 deleted; 0 files stamped", nullptr},
      {"stampor failure report", "FILEAREA_NEW_LIST='c:\\nofolder\\files.new'\n", problems, "0",
       "stampor failed: Path not found in module STAMPOR  at address ",
       "3 uploads tested, 1 damaged, 0 infected, 1 deleted; 0 files stamped", nullptr},
      {"work path refused", "FILEAREA_WORK='d:\\wo|rk'\n", "", "0",
       "testor wrote no testfils.bat: ",
       "0 uploads tested, 0 damaged, 0 infected, 0 deleted; 0 files stamped",
       [](const Scratch& s) { s.write("run/testfils.bat", "echo off\r\nyesterday\r\n"); }},
      {"no upload list", "", "", "0", "there is no testfils.lst in ",
       "0 uploads tested, 0 damaged, 0 infected, 0 deleted; 0 files stamped",
       [](const Scratch& s) { fs::remove(s.path() / "run/testfils.lst"); }},
      {"drive folder missing", "", "", "0", "the folder of drive D, ",
       "0 uploads tested, 0 damaged, 0 infected, 0 deleted; 0 files stamped",
       [](const Scratch& s) { fs::remove_all(s.path() / "d"); }},
  };
  for (const Case& c : cases) {
    // A run can delete uploads and rewrite lists, so each case gets its own area and cannot see
    // the leftovers of the one before.
    Bench b;
    if (c.prepare) c.prepare(b.s);
    std::string config = kConfig;
    if (!c.config_extra.empty()) {
      // The extra line replaces the line of its key.
      std::string key = c.config_extra.substr(0, c.config_extra.find('=') + 1);
      // The key is searched with its "=", so FILEAREA_WORK= cannot match a longer key. It has to
      // be present in kConfig, or replace throws on npos. The old line goes with its \n, and
      // config_extra brings its own.
      size_t at = config.find(key);
      config.replace(at, config.find('\n', at) + 1 - at, c.config_extra);
    }
    RunResult r = check(b.s, b.exe, config, {{"PROBLEMS", c.problems}, {"RUNBAT_EXIT", c.runbat_exit}});
    EXPECT_EQ(r.exit_code, 1) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find("filearea-check: " + c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find("the steps after it were not run"), std::string::npos) << c.name;
    EXPECT_EQ(r.out, "filearea-check: " + c.summary + "\n") << c.name;
    // Has teeth in the "work path refused" case, whose prepare plants this old batch. The && keeps
    // read() from being called on a file that is not there.
    EXPECT_FALSE(b.s.exists("run/testfils.bat") &&
                 b.s.read("run/testfils.bat") == "echo off\r\nyesterday\r\n")
        << c.name << ": an old batch was left to run again";
  }
}

TEST(FileareaCheck, PutsTheNewListInPlaceWhenAsked) {
  SKIP_WITHOUT_ADAPTERS();
  struct Case { std::string problems, summary, flagor; } cases[] = {
      {"", "3 uploads tested, 0 damaged, 0 infected, 0 deleted; 4 files stamped",
       "flagor: no problems.lst"},
      {"C:\\UPLOADS\\EDITOR.ZIP Z \r\n",
       "3 uploads tested, 1 damaged, 0 infected, 1 deleted; 3 files stamped",
       "flagor: 1 list lines marked, 1 uploads deleted"},
  };
  for (const Case& c : cases) {
    Bench b;
    // The key is appended and not swapped in, since kConfig has no such line.
    RunResult r = check(b.s, b.exe, kConfig + "FILEAREA_REPLACE_LIST=yes\n",
                        {{"PROBLEMS", c.problems}, {"RUNBAT_EXIT", "0"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "filearea-check: " + c.summary + "\n");
    EXPECT_NE(r.err.find(c.flagor), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the new list is now c:\\uploads\\files.bbs"), std::string::npos) << r.err;
    // FILES.NEW must be gone and its text found under FILES.BBS: the new list takes the old one's
    // place and is not merely copied there.
    EXPECT_FALSE(b.s.exists("c/UPLOADS/FILES.NEW"));
    EXPECT_NE(b.s.read("c/UPLOADS/FILES.BBS").find("A Fine Game Of Skill"), std::string::npos);
  }
}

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
      exe = b.s / "alone/filearea-check";
      fs::copy_file(b.exe, exe);
    }
    RunResult r = check(b.s, exe, c.config, {{"PROBLEMS", ""}, {"RUNBAT_EXIT", "0"}});
    EXPECT_NE(r.exit_code, 0) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    // The sample area starts without a testfils.bat, so finding one would mean that testor ran
    // before the refusal.
    EXPECT_FALSE(b.s.exists("run/testfils.bat")) << c.name;
  }
}

}  // namespace
