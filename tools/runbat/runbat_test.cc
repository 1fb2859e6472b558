#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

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

// On every host, Windows too: a batch as TESTOR writes it, run with the
// tool stand-in built for this host (tools/runbat/testing/tooldouble.cc) found
// along PATH, drives mapped by FILEAREA_DRIVE_X.
TEST(Runbat, RunsATestBatchWithToolsOfThisHost) {
  Scratch s;
  fs::create_directories(s.path() / "e" / "UP");
  fs::create_directories(s.path() / "d" / "WORK");
  fs::create_directories(s.path() / "c");
  s.write("c/y", "y\r\n");
  std::string batch;
  for (const char* u : {"GOOD.ZIP", "BAD1.ZIP", "50%%BAD.ZIP", "VIRUS.ZIP"}) {
    std::string name = u;
    std::string plain = name.find("%%") == std::string::npos ? name : "50%BAD.ZIP";
    s.write("e/UP/" + plain, "data of " + plain);
    batch += "pkunzip E:\\UP\\" + name + " D:\\WORK\r\n"
             "if errorlevel 1 echo E:\\UP\\" + name + " Z >>problems.lst\r\n"
             "scan D:\\WORK\r\n"
             "if errorlevel 1 echo E:\\UP\\" + name + " V >>problems.lst\r\n"
             "del D:\\WORK\\*.* <c:\\y\r\n";
  }
  s.write("testfils.bat", "echo off\r\n" + batch);
  testing_support::RunOptions o;
  o.cwd = s.path();
  o.env["PATH"] = DOUBLES_DIR;
  o.env["FILEAREA_DRIVE_C"] = s / "c";
  o.env["FILEAREA_DRIVE_D"] = s / "d";
  o.env["FILEAREA_DRIVE_E"] = s / "e";
  RunResult r = testing_support::run(RUNBAT_EXE, {"testfils.bat"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(s.read("problems.lst"),
            "E:\\UP\\BAD1.ZIP Z \r\nE:\\UP\\50%BAD.ZIP Z \r\nE:\\UP\\VIRUS.ZIP V \r\n");
  EXPECT_TRUE(fs::is_empty(s.path() / "d" / "WORK"));
  EXPECT_EQ(s.read("e/UP/GOOD.ZIP"), "data of GOOD.ZIP");
}

// Kills the process `pid` from outside, as an operator or the system
// would: on Windows by TerminateProcess with the exit code `how` (taskkill
// /F leaves 1, Wine's taskkill 0), elsewhere by the signal `how`.
bool kill_from_outside(unsigned long pid, int how) {
#ifdef _WIN32
  HANDLE p = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  if (!p) return false;
  bool ok = ::TerminateProcess(p, static_cast<UINT>(how));
  ::CloseHandle(p);
  return ok;
#else
  return ::kill(static_cast<pid_t>(pid), how) == 0;
#endif
}

// On every host: a program of the batch killed part-way gave no verdict,
// whatever exit code the kill left it with, so the batch stops there; the
// lines before it stand, the upload it tested and every later one are
// neither marked nor touched.
TEST(Runbat, AProgramKilledPartWayStopsTheBatch) {
#ifdef _WIN32
  const int kills[] = {1, 0};
#else
  const int kills[] = {SIGKILL, SIGTERM};
#endif
  for (int how : kills) {
    SCOPED_TRACE("killed with " + std::to_string(how));
    Scratch s;
    fs::create_directories(s.path() / "e" / "UP");
    fs::create_directories(s.path() / "d" / "WORK");
    fs::create_directories(s.path() / "c");
    s.write("c/y", "y\r\n");
    std::string batch = "echo off\r\n";
    for (const char* u : {"BAD1.ZIP", "HANG.ZIP", "BAD2.ZIP"}) {
      s.write(std::string("e/UP/") + u, "data");
      batch += std::string("pkunzip E:\\UP\\") + u + " D:\\WORK\r\n" +
               "if errorlevel 1 echo E:\\UP\\" + u + " Z >>problems.lst\r\n" +
               "del D:\\WORK\\*.* <c:\\y\r\n";
    }
    s.write("testfils.bat", batch);
    testing_support::RunOptions o;
    o.cwd = s.path();
    o.env["PATH"] = DOUBLES_DIR;
    o.env["FILEAREA_DRIVE_C"] = s / "c";
    o.env["FILEAREA_DRIVE_D"] = s / "d";
    o.env["FILEAREA_DRIVE_E"] = s / "e";
    RunResult r;
    std::thread batch_run([&] { r = testing_support::run(RUNBAT_EXE, {"testfils.bat"}, o); });
    unsigned long pid = 0;
    for (int tries = 0; tries < 600 && pid == 0; ++tries) {
      std::ifstream(s.path() / "hang.pid") >> pid;
      if (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    bool killed = pid != 0 && kill_from_outside(pid, how);
    batch_run.join();
    ASSERT_TRUE(killed) << "the stand-in never hung: " << r.err;
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("line 5: pkunzip was killed"), std::string::npos) << r.err;
    EXPECT_EQ(s.read("problems.lst"), "E:\\UP\\BAD1.ZIP Z \r\n");
    for (const char* u : {"BAD1.ZIP", "HANG.ZIP", "BAD2.ZIP"})
      EXPECT_EQ(s.read(std::string("e/UP/") + u), "data");
  }
}

TEST(Runbat, RunsEveryCommandForm) {
  SKIP_WITH_SH_STAND_INS();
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

// Each program learns the number of the batch line it runs for (blank lines
// and echo off counted), and its self-check none.
TEST(Runbat, TellsEachProgramItsBatchLine) {
  SKIP_WITH_SH_STAND_INS();
  Area a;
  a.tool("where", "echo \"$FILEAREA_BATCH_LINE\" >>lines.txt\n",
         "echo \"check ${FILEAREA_BATCH_LINE:-none}\" >>lines.txt; exit 0");
  RunResult r = a.run("where\r\necho off\r\n\r\nwhere x\r\nif errorlevel 1 where y\r\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(a.s.read("lines.txt"), "check none\n1\n4\n");
}

// A runbat in PREFIX/bin takes the adapters from PREFIX/lib/filearea before
// PATH; anywhere else it has PATH only.
TEST(Runbat, AnInstalledRunbatTakesTheAdaptersFromItsPrivateFolder) {
  SKIP_WITH_SH_STAND_INS();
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
  SKIP_WITH_SH_STAND_INS();
  Area a;
  a.s.write("problems.lst", "A.ZIP Z \r\n");
  RunResult r = a.run("echo off\r\necho B.ZIP V >>problems.lst\r\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(a.s.read("problems.lst"), "A.ZIP Z \r\nB.ZIP V \r\n");
}

TEST(Runbat, AnAnswerThatBeginsWithYDeletes) {
  SKIP_WITH_SH_STAND_INS();
  for (std::string answer : {"y\r\n", "Yes"}) {
    Area a;
    a.s.write("c/y", answer);
    a.s.write("d/work/a.txt", "x");
    RunResult r = a.run("echo off\r\ndel D:\\WORK\\*.* <c:\\y\r\necho done >>ran.txt\r\n");
    EXPECT_EQ(r.exit_code, 0) << answer;
    EXPECT_EQ(r.out, "echo off\nAll files in directory will be deleted!\nAre you sure (Y/N)?" +
                         answer.substr(0, 1) + "\n");
    EXPECT_FALSE(a.s.exists("d/work/a.txt")) << answer;
    EXPECT_EQ(a.s.read("ran.txt"), "done \r\n") << answer;
  }
}

// A work folder that cannot be emptied stops the batch at its del line:
// the next upload would be tested together with what is left.
TEST(Runbat, AWorkFolderThatCannotBeEmptiedStopsTheBatch) {
  SKIP_WITH_SH_STAND_INS();
  const std::string prompt = "All files in directory will be deleted!\nAre you sure (Y/N)?";
  struct Case {
    std::string name, change, out, message;
  } cases[] = {
      {"answer file gone", "rm -f c/y\n", "File not found - c:\\y\n",
       "the answer file c:\\y cannot be read any more, so D:\\WORK\\ cannot be emptied"},
      {"answer changed", "printf n >c/y\n", prompt + "n\n",
       "the answer file c:\\y no longer begins with Y or y, so D:\\WORK\\ cannot be emptied"},
      // The file's name is shown without its control byte.
      {"read-only file", "chmod a-w d/work/locked*\n",
       prompt + "y\nCannot delete D:\\WORK\\locked?[2J.txt (Path/File access error)\n",
       "D:\\WORK\\ could not be emptied"},
  };
  for (const Case& c : cases) {
    Area a;
    a.tool("change", c.change);
    a.s.write("d/work/locked\x1b[2J.txt", "x");
    a.s.write("d/work/other.txt", "x");
    RunResult r =
        a.run("echo off\r\nchange\r\ndel D:\\WORK\\*.* <c:\\y\r\necho after >>ran.txt\r\n");
    EXPECT_EQ(r.exit_code, 2) << c.name;
    EXPECT_EQ(r.out, "echo off\n" + c.out) << c.name;
    EXPECT_NE(r.err.find("testfils.bat line 3: " + c.message), std::string::npos)
        << c.name << ": " << r.err;
    EXPECT_NE(r.err.find("stopped at line 3"), std::string::npos) << c.name;
    EXPECT_FALSE(a.s.exists("ran.txt")) << c.name;
  }
}

// A refused batch runs nothing: not even its lines before the fault.
TEST(Runbat, RefusesABatchItCannotRunWhole) {
  SKIP_WITH_SH_STAND_INS();
  struct Case {
    std::string name, line3, message;
  } cases[] = {
      {"unknown command", "copy a b", "line 3: the program copy is not on PATH: copy a b"},
      {"unknown form", "echo hello", "line 3: only \"echo off\""},
      {"missing tool", "scan D:\\WORK", "line 3: the program scan is not on PATH"},
      {"unmapped answer", "del D:\\WORK\\*.* <q:\\y", "the answer file q:\\y cannot be reached"},
      // Without it the work folder would never be emptied between uploads.
      {"missing answer", "del D:\\WORK\\*.* <c:\\n", "line 3: the answer file c:\\n does not exist"},
      {"answer no", "del D:\\WORK\\*.* <c:\\no",
       "line 3: the answer file c:\\no does not begin with Y or y, so del would delete nothing"},
      {"answer blank y", "del D:\\WORK\\*.* <c:\\blank", "c:\\blank does not begin with Y or y"},
      {"empty answer", "del D:\\WORK\\*.* <c:\\empty", "c:\\empty does not begin with Y or y"},
      // The folder is locked for the run, so it must be there.
      {"missing work folder", "del D:\\NOPE\\*.* <c:\\y",
       "line 3: the work folder D:\\NOPE\\ is @d/NOPE, which does not exist; create it"},
      {"work folder a file", "del D:\\WORK\\A.TXT\\*.* <c:\\y",
       "line 3: the work folder D:\\WORK\\A.TXT\\ (@d/work/a.txt) cannot be locked (Path not found)"},
      {"tool that cannot work", "broken D:\\WORK", "/bin/broken) cannot work here"},
  };
  for (const Case& c : cases) {
    Area a;
    a.tool("broken", "exit 0\n", "echo 'no signatures' >&2; exit 126");
    a.s.write("d/work/a.txt", "x");
    a.s.write("c/no", "n\r\n");
    a.s.write("c/blank", " y\r\n");
    a.s.write("c/empty", "");
    RunResult r = a.run("echo off\r\nlevel 0\r\n" + c.line3 + "\r\ndel D:\\WORK\\*.* <c:\\y\r\n");
    EXPECT_EQ(r.exit_code, 1) << c.name;
    std::string message = c.message;  // "@" stands for the scratch folder
    if (size_t at = message.find('@'); at != std::string::npos) message.replace(at, 1, a.s / "");
    EXPECT_NE(r.err.find(message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find("nothing was run"), std::string::npos) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_FALSE(a.s.exists("log.txt")) << c.name;
    EXPECT_TRUE(a.s.exists("d/work/a.txt")) << c.name;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << c.name;
  }
}

// An argument that cannot be reached fails its own line: the program is
// not run, the error level is 1, and the batch goes on with the rest. No
// control byte of the name reaches the message.
TEST(Runbat, AnArgumentThatCannotBeReachedFailsItsLineAlone) {
  SKIP_WITH_SH_STAND_INS();
  Area a;
  RunResult r = a.run(
      "echo off\r\n"
      "level 0 Q:\\X\r\n"
      "if errorlevel 1 echo Q:\\X Z >>c:\\log.txt\r\n"
      "level 0 C:\\UP\\\x1b[2J.ZIP\r\n"
      "if errorlevel 1 echo ESC Z >>c:\\log.txt\r\n"
      "level 0 D:\\WORK\r\n"
      "if errorlevel 1 echo D:\\WORK Z >>c:\\log.txt\r\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(a.s.read("c/log.txt"), "Q:\\X Z \r\nESC Z \r\n");
  EXPECT_EQ(a.s.read("log.txt"), "0 " + (a.s / "d/work") + "\n");
  EXPECT_NE(r.err.find("testfils.bat line 2: the argument Q:\\X cannot be reached ("),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("): level was not run, and the line counts as failed (error level 1)"),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the argument C:\\UP\\?[2J.ZIP cannot be reached"), std::string::npos);
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
}

TEST(Runbat, NamesTheSelfCheckThatFailed) {
  SKIP_WITH_SH_STAND_INS();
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
  SKIP_WITH_SH_STAND_INS();
  Area a;
  testing_support::RunOptions o;
  o.cwd = a.s.path();
  RunResult r = testing_support::run(RUNBAT_EXE, {"nothere.bat"}, o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("cannot open nothere.bat (File not found)"), std::string::npos) << r.err;
  r = testing_support::run(RUNBAT_EXE, {}, o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("usage: runbat FILE"), std::string::npos);
}

TEST(Runbat, HelpAndVersionChangeNothing) {
  SKIP_WITH_SH_STAND_INS();
  Area a;
  a.s.write("testfils.bat", "echo X Z >>problems.lst\r\n");
  testing_support::RunOptions o;
  o.cwd = a.s.path();
  RunResult r = testing_support::run(RUNBAT_EXE, {"--help"}, o);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind("usage: runbat FILE\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("a second batch on a work folder in use is refused"), std::string::npos)
      << r.out;
  // Where it takes the programs from: this runbat lies in no bin folder.
  EXPECT_NE(r.out.find("taken from the suite's private folder when it is\nthere "
                       "(PREFIX/lib/filearea for a runbat in PREFIX/bin; here: none, this "
                       "runbat lies in no bin folder),\notherwise from PATH."),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, "");
  r = testing_support::run(RUNBAT_EXE, {"--version"}, o);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind("runbat ", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(a.s.exists("problems.lst"));
}

// Names reach programs as host paths that no program takes for an option,
// and reach the console without their control bytes.
TEST(Runbat, NamesAreNeverOptionsNorScreenCodes) {
  SKIP_WITH_SH_STAND_INS();
  Area a;
  RunResult r = a.run("level 0 -X.ZIP --self-check\r\necho \x1b]0;title\x07 >>log.txt\r\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "level 0 -X.ZIP --self-check\necho ?]0;title? >>log.txt\n");
  EXPECT_EQ(a.s.read("log.txt"), "0 ./-X.ZIP ./--self-check\n\x1b]0;title\x07 \r\n");
}

// One batch on a work folder at a time, whatever the spelling: a second is
// refused before its first line, and the first goes on unharmed.
TEST(Runbat, ASecondBatchOnAWorkFolderInUseIsRefused) {
  SKIP_WITH_SH_STAND_INS();
  Area a;
  // `hold` stays until the file go appears, so that the batch is running.
  a.tool("hold", "touch started\nwhile [ ! -e go ]; do sleep 0.01; done\n");
  a.s.write("testfils.bat",
            "echo off\r\nhold\r\necho first >>ran.txt\r\ndel D:\\WORK\\*.* <c:\\y\r\n"
            "del " + a.s / "d/WORK" + "\\*.* <c:\\y\r\n");  // the same folder again
  a.s.write("d/work/a.txt", "x");
  testing_support::RunOptions o;
  o.cwd = a.s.path();
  o.env["PATH"] = (a.s.path() / "bin").string() + ":/usr/bin:/bin";
  o.env["FILEAREA_DRIVE_C"] = (a.s.path() / "c").string();
  o.env["FILEAREA_DRIVE_D"] = (a.s.path() / "d").string();
  testing_support::Child first(RUNBAT_EXE, {"testfils.bat"}, o);
  for (int i = 0; i < 1000 && !a.s.exists("started"); ++i) testing_support::pause_us(10000);
  ASSERT_TRUE(a.s.exists("started"));

  Scratch other;  // another batch in another folder, on the same work folder
  other.write("second.bat",
              "echo off\r\necho second >>ran.txt\r\ndel " + a.s / "d/work/" + "*.* <c:\\y\r\n");
  o.cwd = other.path();
  RunResult r = testing_support::run(RUNBAT_EXE, {"second.bat"}, o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("second.bat line 3: the work folder " + a.s / "d/work/" +
                       " is in use by another batch (runbat runs one batch on a work folder at "
                       "a time and refuses the others)"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(other.exists("ran.txt"));
  EXPECT_TRUE(a.s.exists("d/work/a.txt"));

  a.s.write("go", "");
  RunResult done = first.wait();
  EXPECT_EQ(done.exit_code, 0);
  EXPECT_EQ(a.s.read("ran.txt"), "first \r\n");
  EXPECT_FALSE(a.s.exists("d/work/a.txt"));
  // Once the first has ended, the folder is free again.
  r = testing_support::run(RUNBAT_EXE, {"second.bat"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(other.read("ran.txt"), "second \r\n");
}

// A program that never did its work stops the batch at its line: the lines
// before it ran, none after it runs, so no upload passes or fails on a test
// that did not happen.
TEST(Runbat, StopsAtAProgramThatDidNotRun) {
  SKIP_WITH_SH_STAND_INS();
  struct Case {
    std::string name, body, message;
  } cases[] = {
      {"killed by a signal", "kill -KILL $$\n", "late was killed (signal 9)"},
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
  SKIP_WITH_SH_STAND_INS();
  Area a;
  a.s.write("problems.lst", "");
  testing_support::set_read_only(a.s.path() / "problems.lst", true);
  RunResult r = a.run("echo off\r\necho A.ZIP Z >>problems.lst\r\necho after >>ran.txt\r\n");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("line 2: cannot append to problems.lst (Path/File access error)"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(a.s.exists("ran.txt"));
}

// The real scanner adapter with no signature database: the batch is refused
// before any upload is tested, so none can be marked infected.
TEST(Runbat, RefusesAScannerWithoutSignatures) {
#ifdef _WIN32
  GTEST_SKIP() << "tests clamscan without signatures, and no Windows build of clamscan is made here";
#endif
  SKIP_WITHOUT_ADAPTERS();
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
