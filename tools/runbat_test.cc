#include <gtest/gtest.h>

#include <filesystem>

#include "host/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunResult;
using testing_support::Scratch;

// A file area in a scratch folder: drive C: (the answer file y, uploads),
// drive D: (the work folder), a folder of stand-in tools on PATH, and the
// batch in the scratch folder itself.
struct Area {
  Scratch s;
  Area() {
    fs::create_directories(s.path() / "c" / "up");
    fs::create_directories(s.path() / "d" / "work" / "keep");
    fs::create_directories(s.path() / "bin");
    s.write("c/y", "y\r\n");
    // `level N ARGS...` notes its arguments in log.txt and ends with N.
    tool("level", "echo \"$*\" >>log.txt\nexit \"$1\"\n");
  }
  // A stand-in tool: its self-check answers 0, the rest is `body`.
  void tool(const std::string& name, const std::string& body,
            const std::string& self_check = "exit 0") const {
    std::string path = s / ("bin/" + name);
    testing_support::write_file(path, "#!/bin/sh\nif [ \"$1\" = --self-check ]; then " +
                                          self_check + "; fi\n" + body);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  }
  RunResult run(const std::string& batch, const std::string& extra_path = "",
                const std::string& exe = RUNBAT_EXE) const {
    s.write("testfils.bat", batch);
    testing_support::RunOptions o;
    o.cwd = s.path();
    o.env["PATH"] = (s.path() / "bin").string() + extra_path + ":/usr/bin:/bin";
    o.env["FILEAREA_DRIVE_C"] = (s.path() / "c").string();
    o.env["FILEAREA_DRIVE_D"] = (s.path() / "d").string();
    return testing_support::run(exe, {"testfils.bat"}, o);
  }
};

TEST(Runbat, RunsEveryCommandForm) {
  Area a;
  a.s.write("d/work/game.zip", "x");
  a.s.write("d/work/README", "x");
  RunResult r = a.run(
      "level 2 D:\\WORK\\GAME.ZIP c:\\up\\new.zip\r\n"
      "echo off\r\n"
      "if errorlevel 3 echo never >>problems.lst\r\n"
      "if errorlevel 2 echo C:\\UP\\100%%.ZIP Z >>problems.lst\r\n"
      "IF ERRORLEVEL 1 ECHO   two blanks  V >>PROBLEMS.LST\r\n"
      "\r\n"
      "level 0\r\n"
      "if errorlevel 1 echo never >>problems.lst\r\n"
      "del D:\\WORK\\*.* <c:\\y\r\n"
      "level 1\r\n"
      "if errorlevel 1 echo last line without a line end >>c:\\up\\other.lst"
      "\x1a" "after the end of the file: never read\r\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Lines are shown until echo off, which is shown itself.
  EXPECT_EQ(r.out,
            "level 2 D:\\WORK\\GAME.ZIP c:\\up\\new.zip\n"
            "echo off\n"
            "All files in directory will be deleted!\n"
            "Are you sure (Y/N)?y\n");
  // Program arguments arrive as host paths, letter case resolved.
  EXPECT_EQ(a.s.read("log.txt"), "2 " + a.s / "d/work/game.zip" + " " + a.s / "c/up/new.zip" +
                                     "\n0\n1\n");
  // The text is what stood between "echo " and ">>": the blank before >>
  // included, %% read as %.
  EXPECT_EQ(a.s.read("problems.lst"), "C:\\UP\\100%.ZIP Z \r\n  two blanks  V \r\n");
  EXPECT_EQ(a.s.read("c/up/other.lst"), "last line without a line end \r\n");
  // Every file of the work folder is gone; its folders stay.
  EXPECT_FALSE(a.s.exists("d/work/game.zip"));
  EXPECT_FALSE(a.s.exists("d/work/README"));
  EXPECT_TRUE(fs::is_directory(a.s.path() / "d/work/keep"));
}

// A runbat in PREFIX/bin takes the adapters from PREFIX/lib/filearea before
// PATH; anywhere else it has PATH only.
TEST(Runbat, AnInstalledRunbatTakesTheAdaptersFromItsPrivateFolder) {
  struct Case { const char* folder; const char* used; } cases[] = {
      {"inst/bin", "private"},
      {"inst/tools", "path"},
  };
  for (const Case& c : cases) {
    Area a;
    a.tool("scan", "echo path >>log.txt\n");
    fs::create_directories(a.s.path() / c.folder);
    fs::create_directories(a.s.path() / "inst/lib/filearea");
    const std::string runbat = a.s / (std::string(c.folder) + "/runbat");
    fs::copy_file(RUNBAT_EXE, runbat);
    testing_support::write_file(a.s / "inst/lib/filearea/scan",
                                "#!/bin/sh\n[ \"$1\" = --self-check ] && exit 0\n"
                                "echo private >>log.txt\n");
    fs::permissions(a.s / "inst/lib/filearea/scan", fs::perms::owner_all);
    RunResult r = a.run("echo off\r\nscan D:\\WORK\r\n", "", runbat);
    EXPECT_EQ(r.exit_code, 0) << c.folder << ": " << r.err;
    EXPECT_EQ(a.s.read("log.txt"), std::string(c.used) + "\n") << c.folder;
  }
}

TEST(Runbat, AppendsToWhatIsThere) {
  Area a;
  a.s.write("problems.lst", "A.ZIP Z \r\n");
  RunResult r = a.run("echo off\r\necho B.ZIP V >>problems.lst\r\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(a.s.read("problems.lst"), "A.ZIP Z \r\nB.ZIP V \r\n");
}

TEST(Runbat, TheAnswerFileDecidesTheDelete) {
  const std::string prompt = "All files in directory will be deleted!\nAre you sure (Y/N)?";
  struct Case {
    const char* answer;  // nullptr: the file is gone by the time del runs
    bool deleted;
    std::string out;
  } cases[] = {
      {"y\r\n", true, prompt + "y\n"},
      {"Yes", true, prompt + "Y\n"},
      {"n\r\n", false, prompt + "n\n"},
      {" y", false, prompt + " \n"},
      {"", false, prompt + "\n"},
      {nullptr, false, "File not found - c:\\y\nNothing deleted in D:\\WORK\\\n"},
  };
  for (const Case& c : cases) {
    Area a;
    a.s.write("c/y", c.answer ? c.answer : "y\r\n");
    a.tool("takeaway", c.answer ? "exit 0\n" : "rm -f c/y\n");
    a.s.write("d/work/a.txt", "x");
    // The batch goes on after the delete, whatever the answer.
    RunResult r = a.run("echo off\r\ntakeaway\r\ndel D:\\WORK\\*.* <c:\\y\r\necho done >>ran.txt\r\n");
    std::string label = c.answer ? testing::PrintToString(std::string(c.answer)) : "no file";
    EXPECT_EQ(r.exit_code, 0) << label;
    EXPECT_EQ(r.out, "echo off\n" + c.out) << label;
    EXPECT_EQ(a.s.exists("d/work/a.txt"), !c.deleted) << label;
    EXPECT_EQ(a.s.read("ran.txt"), "done \r\n") << label;
  }
}

TEST(Runbat, ReadOnlyFilesSurviveTheDeleteAndAreNamed) {
  Area a;
  a.s.write("d/work/locked.txt", "x");
  a.s.write("d/work/other.txt", "x");
  testing_support::set_read_only(a.s.path() / "d/work/locked.txt", true);
  RunResult r = a.run("echo off\r\ndel D:\\WORK\\*.* <c:\\y\r\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Cannot delete D:\\WORK\\locked.txt (access denied)"), std::string::npos)
      << r.out;
  EXPECT_TRUE(a.s.exists("d/work/locked.txt"));
  EXPECT_FALSE(a.s.exists("d/work/other.txt"));
}

// A refused batch runs nothing: not even its lines before the fault.
TEST(Runbat, RefusesABatchItCannotRunWhole) {
  struct Case {
    std::string name, line3, message;
  } cases[] = {
      {"unknown command", "copy a b", "line 3: the program copy is not on PATH: copy a b"},
      {"unknown form", "echo hello", "line 3: only \"echo off\""},
      {"missing tool", "scan D:\\WORK", "line 3: the program scan is not on PATH"},
      {"unmapped drive", "level 0 Q:\\X", "line 3: the argument Q:\\X cannot be reached"},
      {"unmapped answer", "del D:\\WORK\\*.* <q:\\y", "the answer file q:\\y cannot be reached"},
      // Without it the work folder would never be emptied between uploads.
      {"missing answer", "del D:\\WORK\\*.* <c:\\n", "line 3: the answer file c:\\n does not exist"},
      {"tool that cannot work", "broken D:\\WORK", "/bin/broken) cannot work here"},
  };
  for (const Case& c : cases) {
    Area a;
    a.tool("broken", "exit 0\n", "echo 'no signatures' >&2; exit 126");
    a.s.write("d/work/a.txt", "x");
    RunResult r = a.run("echo off\r\nlevel 0\r\n" + c.line3 + "\r\ndel D:\\WORK\\*.* <c:\\y\r\n");
    EXPECT_EQ(r.exit_code, 1) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find("nothing was run"), std::string::npos) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_FALSE(a.s.exists("log.txt")) << c.name;
    EXPECT_TRUE(a.s.exists("d/work/a.txt")) << c.name;
  }
}

TEST(Runbat, NamesTheSelfCheckThatFailed) {
  Area a;
  a.tool("scan", "exit 0\n", "echo 'scan: no signatures' >&2; exit 126");
  RunResult r = a.run("echo off\r\nscan D:\\WORK\r\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("scan: no signatures"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("cannot work here: its self-check ended with exit code 126"),
            std::string::npos)
      << r.err;
}

TEST(Runbat, MissingOrUnreadableBatch) {
  Area a;
  testing_support::RunOptions o;
  o.cwd = a.s.path();
  RunResult r = testing_support::run(RUNBAT_EXE, {"nothere.bat"}, o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("cannot open nothere.bat (file not found)"), std::string::npos) << r.err;
  r = testing_support::run(RUNBAT_EXE, {}, o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("usage: runbat FILE"), std::string::npos);
}

// A program that never did its work stops the batch at its line: the lines
// before it ran, none after it runs, so no upload passes or fails on a test
// that did not happen.
TEST(Runbat, StopsAtAProgramThatDidNotRun) {
  struct Case {
    std::string name, body, message;
  } cases[] = {
      {"killed by a signal", "kill -KILL $$\n", "late was ended by signal 9"},
      {"cannot work", "echo 'late: no database' >&2; exit 126\n",
       "late reported that it cannot work"},
      {"cannot start", "", "could not be started"},
  };
  for (const Case& c : cases) {
    Area a;
    if (c.body.empty()) {
      // Passes its self-check, then breaks before its turn comes.
      a.tool("late", "exit 0\n");
      a.tool("breaker", "printf '#!/nonexistent/shell\\n' >\"$(dirname \"$0\")/late\"\n");
    } else {
      a.tool("late", c.body);
      a.tool("breaker", "exit 0\n");
    }
    RunResult r = a.run(
        "echo off\r\necho before >>ran.txt\r\nbreaker\r\nlate D:\\WORK\r\n"
        "if errorlevel 1 echo X V >>problems.lst\r\necho after >>ran.txt\r\n");
    EXPECT_EQ(r.exit_code, 2) << c.name;
    EXPECT_NE(r.err.find("testfils.bat line 4: "), std::string::npos) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find("stopped at line 4"), std::string::npos) << c.name;
    EXPECT_EQ(a.s.read("ran.txt"), "before \r\n") << c.name;
    EXPECT_FALSE(a.s.exists("problems.lst")) << c.name;
  }
}

TEST(Runbat, AnAppendThatFailsStopsTheBatch) {
  Area a;
  a.s.write("problems.lst", "");
  testing_support::set_read_only(a.s.path() / "problems.lst", true);
  RunResult r = a.run("echo off\r\necho A.ZIP Z >>problems.lst\r\necho after >>ran.txt\r\n");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("line 2: cannot append to problems.lst (access denied)"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(a.s.exists("ran.txt"));
}

// The real scanner adapter with no signature database: the batch is refused
// before any upload is tested, so none can be marked infected.
TEST(Runbat, RefusesAScannerWithoutSignatures) {
  ASSERT_FALSE(testing_support::run("/bin/sh", {"-c", "command -v clamscan"}).out.empty())
      << "clamscan is not installed (Debian package clamav; scripts/test.sh installs it)";
  Area a;
  fs::create_directories(a.s.path() / "nodb");
  testing_support::RunOptions o;
  a.s.write("testfils.bat", "echo off\r\nscan D:\\WORK\r\nif errorlevel 1 echo X V >>problems.lst\r\n");
  o.cwd = a.s.path();
  o.env["PATH"] = std::string(TOOLS_DIR) + ":/usr/bin:/bin";
  o.env["FILEAREA_DRIVE_D"] = (a.s.path() / "d").string();
  o.env["FILEAREA_SCAN_DB"] = (a.s.path() / "nodb").string();
  RunResult r = testing_support::run(RUNBAT_EXE, {"testfils.bat"}, o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("scan: clamscan"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("cannot work here"), std::string::npos) << r.err;
  EXPECT_FALSE(a.s.exists("problems.lst"));
}

}  // namespace
