// What every command answers to --help and --version: a short text on
// standard output, exit code 0, and no file touched.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/ascii.h"
#include "host/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunResult;
using testing_support::Scratch;

// The DOS programs also take -H, /? and any letter case; the tool
// adapters, which a batch starts with its own arguments, only --help and
// --version alone.
enum class Kind { kDos, kCommand, kAdapter };

struct Command {
  const char* name;
  const char* exe;
  Kind kind;
};

const Command kCommands[] = {
    {"testor", TESTOR_EXE, Kind::kDos},
    {"flagor", FLAGOR_EXE, Kind::kDos},
    {"stampor", STAMPOR_EXE, Kind::kDos},
    {"filearea-check", CHECK_EXE, Kind::kCommand},
    {"runbat", RUNBAT_EXE, Kind::kCommand},
    {"pkunzip", PKUNZIP_EXE, Kind::kAdapter},
    {"scan", SCAN_EXE, Kind::kAdapter},
};

// The files a real run would read, write or delete, as they were.
void seed(const Scratch& s) {
  s.write("testfils.lst", "C:\\UP\\A.ZIP\r\n");
  s.write("problems.lst", "C:\\UP\\A.ZIP Z\r\n");
  s.write("FILES.BBS", "A.ZIP          100 01-02-93  an upload\r\n");
  fs::create_directories(s.path() / "c" / "UP");
  s.write("c/UP/A.ZIP", "zip");
}

TEST(Commands, AnswerHelpAndVersionAndChangeNothing) {
  for (const Command& c : kCommands) {
    ASSERT_NE(std::string(c.exe), "") << c.name << " is not part of this build";
    std::vector<std::vector<std::string>> calls = {{"--help"}, {"--version"}};
    if (c.kind != Kind::kAdapter) calls.insert(calls.end(), {{"-h"}, {"--help", "FILES.BBS", ".", "FILES.NEW"}});
    if (c.kind == Kind::kDos) calls.insert(calls.end(), {{"-H"}, {"/?"}, {"--HELP"}, {"--VERSION"}});
    for (const auto& args : calls) {
      Scratch s;
      seed(s);
      testing_support::RunOptions o;
      o.cwd = s.path();
      o.env["FILEAREA_DRIVE_C"] = (s.path() / "c").string();
      RunResult r = testing_support::run(c.exe, args, o);
      EXPECT_EQ(r.exit_code, 0) << c.name << " " << args[0];
      EXPECT_EQ(r.err, "") << c.name << " " << args[0];
      if (ascii::equal_ignoring_case(args[0], "--version"))
        EXPECT_EQ(r.out, std::string(c.name) + " (file area tools) " + FILEAREA_VERSION + "\n");
      else
        EXPECT_EQ(r.out.rfind(std::string("usage: ") + c.name + " ", 0), 0u)
            << c.name << " " << args[0] << ": " << r.out;
      EXPECT_EQ(r.out.find("in module"), std::string::npos) << r.out;
      std::vector<std::string> names;
      for (const auto& e : fs::recursive_directory_iterator(s.path()))
        names.push_back(fs::relative(e.path(), s.path()).generic_string());
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"FILES.BBS", "c", "c/UP", "c/UP/A.ZIP",
                                                 "problems.lst", "testfils.lst"}))
          << c.name << " " << args[0];
      EXPECT_EQ(s.read("problems.lst"), "C:\\UP\\A.ZIP Z\r\n");
      EXPECT_EQ(s.read("FILES.BBS"), "A.ZIP          100 01-02-93  an upload\r\n");
    }
  }
}

}  // namespace
