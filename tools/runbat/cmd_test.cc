// The test batch run twice on the same uploads: by runbat, and by the real
// command processor of Windows as Wine gives it (cmd.exe), each with the
// tool stand-in built for its host. Both must leave the same problems.lst,
// byte for byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::Scratch;

// Points a drive letter of the Wine prefix at a folder.
void map_drive(const fs::path& prefix, char letter, const fs::path& folder) {
  fs::path link = prefix / "dosdevices" / (std::string(1, letter) + ":");
  std::error_code ec;
  fs::remove(link, ec);
  fs::create_directory_symlink(folder, link);
}

TEST(CommandProcessor, WritesTheProblemsListRunbatWrites) {
#ifdef _WIN32
  GTEST_SKIP() << "a test of the Linux build: it starts Wine's cmd.exe itself (its Windows side "
                  "is runbat.exe's own test, Runbat.RunsATestBatchWithToolsOfThisHost)";
#endif
  if (std::string(WINE_EXE).empty())
    GTEST_SKIP() << "Wine or mingw-w64 is missing (Debian packages wine64, mingw-w64): "
                    "the batch cannot be run by cmd.exe here";
  ASSERT_NE(std::string(TESTOR_EXE), "") << "testor is not part of this build";

  Scratch s;
  const std::string uploads[] = {"GOOD.ZIP", "BAD1.ZIP", "50%BAD.ZIP", "VIRUS.ZIP", "LAST.ZIP"};
  std::string list;
  fs::create_directories(s.path() / "e" / "UP");
  for (const std::string& u : uploads) {
    s.write("e/UP/" + u, "data of " + u);
    list += "E:\\UP\\" + u + "\r\n";
  }
  fs::create_directories(s.path() / "d" / "WORK");
  fs::create_directories(s.path() / "c");
  s.write("c/y", "y\r\n");
  fs::create_directories(s.path() / "unix");
  s.write("unix/testfils.lst", list);

  RunOptions o;
  o.cwd = s.path() / "unix";
  o.env = {{"FILEAREA_DRIVE_C", s / "c"},
           {"FILEAREA_DRIVE_D", s / "d"},
           {"FILEAREA_DRIVE_E", s / "e"},
           {"PATH", DOUBLES_DIR}};
  RunResult made = testing_support::run(TESTOR_EXE, {"D:\\WORK"}, o);
  ASSERT_EQ(made.exit_code, 0) << made.out;
  const std::string batch = s.read("unix/testfils.bat");
  ASSERT_NE(batch.find("50%%BAD.ZIP"), std::string::npos) << batch;

  RunResult r = testing_support::run(RUNBAT_EXE, {"testfils.bat"}, o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string from_runbat = s.read("unix/problems.lst");
  EXPECT_EQ(from_runbat,
            "E:\\UP\\BAD1.ZIP Z \r\nE:\\UP\\50%BAD.ZIP Z \r\nE:\\UP\\VIRUS.ZIP V \r\n");
  EXPECT_TRUE(fs::is_empty(s.path() / "d" / "WORK"));

  // The same batch in a folder of its own, the stand-ins for Windows beside
  // it (cmd.exe looks in the current folder first); c:\y is the prefix's.
  fs::create_directories(s.path() / "win");
  s.write("win/testfils.bat", batch);
  for (const char* tool : {"pkunzip.exe", "scan.exe"})
    fs::copy_file(fs::path(WINDOWS_DOUBLES_DIR) / tool, s.path() / "win" / tool);
  const fs::path prefix = WINE_PREFIX;
  RunOptions w;
  w.cwd = s.path() / "win";
  w.env = {{"WINEPREFIX", prefix.string()}, {"WINEDEBUG", "-all"}};
  if (!fs::exists(prefix / "dosdevices")) {
    RunResult init = testing_support::run(WINE_EXE, {"cmd", "/c", "exit"}, w);
    ASSERT_TRUE(fs::exists(prefix / "dosdevices")) << init.err;
  }
  map_drive(prefix, 'd', s.path() / "d");
  map_drive(prefix, 'e', s.path() / "e");
  testing_support::write_file(prefix / "drive_c" / "y", "y\r\n");
  RunResult c = testing_support::run(WINE_EXE, {"cmd", "/c", "testfils.bat"}, w);
  ASSERT_EQ(c.exit_code, 0) << c.out << c.err;
  EXPECT_EQ(s.read("win/problems.lst"), from_runbat) << c.out;
  EXPECT_TRUE(fs::is_empty(s.path() / "d" / "WORK")) << c.out;
  for (const std::string& u : uploads) EXPECT_EQ(s.read("e/UP/" + u), "data of " + u);
}

}  // namespace
