// The Windows build of scan against a real clamd: the test run starts a
// clamd of its own on a TCP port of this machine (scripts/clamd-private.sh,
// a fixture of the Windows tests run under Wine), and scan.exe, given that
// HOST:PORT, sends it the files' bytes as it would ClamAV's daemon on
// Windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/testing/testing.h"
#include "tools/adapters/clamd/testing/eicar.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::Scratch;

using testing_support::eicar;

TEST(ScanOverTcp, FindsWhatTheDaemonFindsAndPassesTheRest) {
  std::ifstream in(CLAMD_TCP_DIR "/tcp-address");
  std::string address;
  std::getline(in, address);
  if (address.empty())
    GTEST_SKIP() << "no clamd of the test run's own listens on TCP (is clamav-daemon "
                    "installed? see " CLAMD_TCP_DIR "/clamd.log)";
  Scratch s;
  fs::create_directories(s.path() / "CLEAN");
  fs::create_directories(s.path() / "INFECTED/DEEP");
  s.write("CLEAN/README.TXT", "nothing to see\r\n");
  s.write("INFECTED/README.TXT", "nothing to see\r\n");
  s.write("INFECTED/DEEP/COUPON.COM", eicar());
  RunOptions o;
  o.env["FILEAREA_CLAMD_SOCKET"] = address;
  o.env["FILEAREA_CLAMD_CONF"] = CLAMD_TCP_DIR "/clamd.conf";
  const std::string scan = std::string(TOOLS_DIR) + "/scan.exe";

  RunResult r = testing_support::run(scan, {(s / "INFECTED")}, o);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.out.find("COUPON.COM: Eicar-Test-Signature.UNOFFICIAL FOUND"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("README.TXT"), std::string::npos) << r.out;

  r = testing_support::run(scan, {(s / "CLEAN")}, o);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  r = testing_support::run(scan, {"--self-check"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;

  // A daemon whose stream limit is below the unpack bound would refuse a
  // large file as an error: the scan stops before it sends anything.
  o.env["FILEAREA_UNPACK_MAX_BYTES"] = std::to_string(uint64_t{5} << 30);
  r = testing_support::run(scan, {(s / "CLEAN")}, o);
  EXPECT_EQ(r.exit_code, 126) << r.out << r.err;
  EXPECT_NE(r.err.find("StreamMaxLength must be at least"), std::string::npos) << r.err;
}

}  // namespace
