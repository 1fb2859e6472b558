// The adapters' usage, and the self-checks that runbat runs once a batch.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/testing/testing.h"
#include "tools/adapters/testing/adapter_run.h"

namespace {

using namespace adapter_testing;

TEST(Pkunzip, UsageAndSelfCheck) {
  EXPECT_EQ(tool("pkunzip", {}).exit_code, 2);
  EXPECT_EQ(tool("pkunzip", {"only-one"}).exit_code, 2);
  for (std::string name : {"pkunzip", "scan"}) {
    RunResult help = tool(name, {"--help"}), version = tool(name, {"--version"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("usage: " + name), std::string::npos) << help.out;
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out.rfind(name + " (file area tools) ", 0), 0u) << version.out;
  }
  SKIP_WITHOUT_ADAPTERS();
  // The self-check and the probe it unpacks are no uploads: no verdict
  // line for the night.
  Scratch s;
  RunResult r = tool("pkunzip", {"--self-check"}, {{"FILEAREA_VERDICT_FILE", s / "verdict.txt"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(s.exists("verdict.txt"));
  r = tool("pkunzip", {"--self-check"}, {{"PATH", "/nonexistent"}});
  EXPECT_EQ(r.exit_code, 126);
  EXPECT_NE(r.err.find("neither unzip " + kFromUnzip + " nor 7zz " + kFrom7zip + " is installed"),
            std::string::npos)
      << r.err;
}

// The self-checks, which runbat runs once a batch, leave no temporary
// folder behind, and say nothing that reads as a finding in the batch's
// log: scan's own test file found is no virus of the batch.
TEST(SelfChecks, LeaveNothingBehindAndShowNoFinding) {
  AdapterRun a;
  Env env = {{"TMP", a.tmp()}, {"TEMP", a.tmp()}};
  std::vector<std::string> programs = {"pkunzip"};
#ifdef _WIN32
  // The Windows builds of the outside tools (scripts/windows-tools.sh);
  // scan's needs clamd over TCP, which this test does not start.
  const std::string windows_tools = WINDOWS_TOOLS_DIR;
  if (!fs::exists(fs::path(windows_tools) / "unzip.exe"))
    GTEST_SKIP() << "no Windows build of unzip in " << windows_tools
                 << " (bash scripts/windows-tools.sh builds it)";
  const char* path = std::getenv("PATH");
  env["PATH"] = windows_tools + ";" + (path ? path : "");
#else
  installed("clamscan", "clamav");
  env["FILEAREA_SCAN_DB"] = kSignatures;
  programs.push_back("scan");
#endif
  for (const std::string& program : programs) {
    for (int round = 0; round < 2; ++round) {
      RunResult r = a.run(program, {"--self-check"}, env);
      EXPECT_EQ(r.exit_code, 0) << program << ": " << r.out << r.err;
      EXPECT_EQ(listing(a.tmp()), std::vector<std::string>{}) << program;
      for (const std::string& said : {r.out, r.err}) {
        EXPECT_EQ(said.find("FOUND"), std::string::npos) << program << ": " << said;
        EXPECT_EQ(said.find("Eicar"), std::string::npos) << program << ": " << said;
      }
    }
  }
}

}  // namespace
