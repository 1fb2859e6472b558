// The scan adapter as the batch runs it, against a clamd of the test's own,
// stand-ins of clamd and clamscan: the scanned line it leaves for the
// night, a file too large to scan, the fallback to clamscan, the
// signatures' age, and several files in flight to the daemon.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>

#include "host/testing/testing.h"
#include "records/records.h"
#include "records/verdicts.h"
#include "tools/adapters/clamd/testing/eicar.h"
#include "tools/adapters/clamd/testing/fake_clamd.h"
#include "tools/adapters/clamd/testing/private_clamd.h"

// These run scan against daemons on Unix domain sockets and clamscan,
// neither of which the Windows tests have (clamdtcp_test scans over TCP).
#ifdef _WIN32
#define SKIP_ON_WINDOWS() \
  GTEST_SKIP() << "needs Unix domain sockets and clamscan, which the Windows tests have not"
#else
#define SKIP_ON_WINDOWS() (void)0
#endif

namespace {

namespace fs = std::filesystem;
using testing_support::PrivateClamd;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::Scratch;
using testing_support::eicar;
using Env = std::map<std::string, std::string>;

const std::string kSignatures = std::string(SAMPLE_DIR) + "/eicar.hdb";

void put(const Scratch& s, const std::string& name, const std::string& bytes) {
  fs::create_directories((s.path() / name).parent_path());
  s.write(name, bytes);
}

RunResult scan(const std::vector<std::string>& args, Env env) {
  static const Scratch here;  // where the fault records of exit code 126 go
  RunOptions o;
  o.cwd = here.path();
  o.env = std::move(env);
  return testing_support::run(std::string(TOOLS_DIR) + "/scan", args, o);
}

// The scanned lines of a verdict file, each read back as the night reads it.
std::vector<records::Scanned> scanned_lines(const std::string& file) {
  std::vector<records::Scanned> out;
  if (!fs::exists(file)) return out;
  std::string text = testing_support::read_file(file);
  records::Fields fields;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    records::decode_line(std::string_view(text).substr(at, end - at), fields);
    records::Scanned r;
    EXPECT_TRUE(records::read(fields, r)) << text.substr(at, end - at);
    out.push_back(r);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each scan of a folder leaves one scanned line: the batch line as given,
// the folder, the outcome, the scanner, the findings within the folder and
// the signatures' age. A file the scanner did not read whole for its
// limits (here 1000 bytes, the unpack bound) is too large to scan: exit 0,
// no FOUND line in the batch's log, the outcome unscanned; a virus beside
// it still makes the folder infected. The same with clamd and clamscan.
TEST(ScanRecord, CleanInfectedAndUnscannedWithEitherScanner) {
  SKIP_ON_WINDOWS();
  SKIP_WITHOUT_ADAPTERS();
  Scratch s;
  put(s, "base.conf", "AlertExceedsMax yes\nAlertEncrypted yes\nMaxFileSize 1000\nMaxScanSize 1000\n"
                      "MaxFiles 100000\nMaxScanTime 600000\n");
  PrivateClamd daemon(CLAMD_PRIVATE, kSignatures, false, s / "base.conf");
  ASSERT_TRUE(daemon.ready()) << daemon.why_not();
  put(s, "clean/README.TXT", "nothing to see\r\n");
  put(s, "infected/README.TXT", "nothing to see\r\n");
  put(s, "infected/DEEP/COUPON.COM", eicar());
  put(s, "large/BIG.DAT", std::string(5000, 'x'));
  put(s, "mixed/BIG.DAT", std::string(5000, 'x'));
  put(s, "mixed/COUPON.COM", eicar());
  // An archive the scanner opens itself, whose first member is past its
  // limit and whose second is the test file: the virus is what counts.
  put(s, "inside/COUPON.COM", eicar());
  fs::create_directories(s.path() / "archive");
  RunResult zipped = testing_support::run_linux(
      testing_support::linux_program("python3"),
      {"-c", "import sys, zipfile\n"
             "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
             "    z.writestr('BIG.DAT', b'x' * 5000)\n"
             "    z.write(sys.argv[2], 'COUPON.COM')\n",
       s / "archive/INNER.ZIP", s / "inside/COUPON.COM"});
  ASSERT_EQ(zipped.exit_code, 0) << zipped.err;
  struct Case {
    std::string folder;
    int exit_code;
    std::string outcome;
    std::string findings;  // with the signatures named as each scanner names them
  } cases[] = {
      {"clean", 0, "clean", ""},
      {"infected", 1, "infected", "DEEP/COUPON.COM: Eicar-Test-Signature"},
      {"large", 0, "unscanned", "BIG.DAT: Heuristics.Limits.Exceeded.MaxFileSize"},
      {"mixed", 1, "infected",
       "BIG.DAT: Heuristics.Limits.Exceeded.MaxFileSize; COUPON.COM: Eicar-Test-Signature"},
      {"archive", 1, "infected", "INNER.ZIP: Eicar-Test-Signature"},
  };
  const Env with_clamd = {{"FILEAREA_CLAMD_SOCKET", daemon.socket()},
                          {"FILEAREA_CLAMD_CONF", daemon.config()}};
  const Env with_clamscan = {{"FILEAREA_SCAN_DB", kSignatures}};
  for (const auto& [scanner, base] : {std::pair{"clamd", with_clamd}, std::pair{"clamscan", with_clamscan}}) {
    for (const Case& c : cases) {
      std::string label = std::string(scanner) + " " + c.folder;
      std::string verdicts = s / (std::string(scanner) + "-" + c.folder + ".verdicts");
      Env env = base;
      env["FILEAREA_UNPACK_MAX_BYTES"] = "1000";
      env["FILEAREA_VERDICT_FILE"] = verdicts;
      env["FILEAREA_BATCH_LINE"] = "17";
      RunResult r = scan({s / c.folder}, env);
      EXPECT_EQ(r.exit_code, c.exit_code) << label << ": " << r.out << r.err;
      std::vector<records::Scanned> lines = scanned_lines(verdicts);
      ASSERT_EQ(lines.size(), 1u) << label;
      const records::Scanned& l = lines[0];
      EXPECT_EQ(l.line, "17") << label;
      EXPECT_EQ(l.folder, s / c.folder) << label;
      EXPECT_EQ(l.outcome, c.outcome) << label;
      EXPECT_EQ(l.scanner, scanner) << label;
      // clamd names the sample's signature with .UNOFFICIAL, clamscan as well.
      std::string findings = l.findings;
      for (size_t at; (at = findings.find(".UNOFFICIAL")) != std::string::npos;) findings.erase(at, 11);
      EXPECT_EQ(findings, c.findings) << label;
      EXPECT_TRUE(has(l.note, "signatures of ")) << label << ": " << l.note;
      EXPECT_EQ(has(r.out, "Heuristics.Limits"), false) << label << ": " << r.out;
      EXPECT_EQ(has(r.err, "BIG.DAT is too large to scan: the scanner did not read it whole "
                           "(Heuristics.Limits.Exceeded.MaxFileSize); the upload counts as "
                           "untested, not as infected"),
                c.folder == "large" || c.folder == "mixed")
          << label << ": " << r.err;
    }
  }
  // Without FILEAREA_VERDICT_FILE nothing is written anywhere; one that
  // cannot be written is a fault, never a verdict without its line.
  RunResult r = scan({s / "infected"}, {{"FILEAREA_SCAN_DB", kSignatures},
                                        {"FILEAREA_VERDICT_FILE", s / "no/such/folder/verdicts"}});
  EXPECT_EQ(r.exit_code, 126) << r.err;
  EXPECT_TRUE(has(r.err, "cannot append the scan's record to " + (s / "no/such/folder/verdicts")))
      << r.err;
}

// A configured clamd whose socket is gone (the daemon stopped) leaves
// clamscan, and the scanned line says which clamd was looked for and why it
// was not used; the self-check says it too. A clamd named by
// FILEAREA_CLAMD_SOCKET is never replaced.
TEST(ScanRecord, AFallbackFromAClamdThatIsGoneIsNamed) {
  SKIP_ON_WINDOWS();
  SKIP_WITHOUT_ADAPTERS();
  Scratch s;
  PrivateClamd daemon(CLAMD_PRIVATE, kSignatures);
  ASSERT_TRUE(daemon.ready()) << daemon.why_not();
  put(s, "upload/COUPON.COM", eicar());
  // clamscan along PATH, with the sample's signature as its database.
  std::string real = testing_support::linux_program("clamscan");
  ASSERT_FALSE(real.empty()) << "clamscan is not installed (Debian package clamav)";
  put(s, "bin/clamscan", "#!/bin/sh\nexec " + real + " --database=" + kSignatures + " \"$@\"\n");
  fs::permissions(s.path() / "bin/clamscan", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  Env env = {{"FILEAREA_CLAMD_CONF", daemon.config()},
             {"FILEAREA_VERDICT_FILE", s / "verdicts"},
             {"PATH", (s / "bin") + ":" + (path ? path : "")}};
  RunResult r = scan({s / "upload"}, env);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  daemon.stop();
  r = scan({s / "upload"}, env);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  std::vector<records::Scanned> lines = scanned_lines(s / "verdicts");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].scanner, "clamd");
  EXPECT_FALSE(has(lines[0].note, "clamscan instead")) << lines[0].note;
  EXPECT_EQ(lines[1].scanner, "clamscan");
  EXPECT_EQ(lines[1].outcome, "infected");
  EXPECT_TRUE(has(lines[1].note, "clamscan instead of clamd: no clamd listens at " + daemon.socket() +
                                     " (the LocalSocket of " + daemon.config() + ", where no socket is)"))
      << lines[1].note;
  r = scan({"--self-check"}, env);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.err, "no clamd listens at " + daemon.socket())) << r.err;

  Env named = env;
  named["FILEAREA_CLAMD_SOCKET"] = daemon.socket();
  r = scan({s / "upload"}, named);
  EXPECT_EQ(r.exit_code, 126) << r.err;
  EXPECT_EQ(scanned_lines(s / "verdicts").size(), 2u);
}

// The signatures' date and age, in the scanned line and in the self-check's
// last line (which the nightly check quotes): the build time of a .cvd in
// clamd's signature folder (a header made here: clamd has only the
// sample's .hdb loaded, so its VERSION reply names no daily database), and
// for clamscan's own .hdb the file's date.
TEST(ScanRecord, TheSignaturesDateAndAge) {
  SKIP_ON_WINDOWS();
  SKIP_WITHOUT_ADAPTERS();
  Scratch s;
  put(s, "upload/README.TXT", "nothing to see\r\n");
  const int64_t now = std::time(nullptr);
  const int64_t today = now / 86400;
  PrivateClamd daemon(CLAMD_PRIVATE, kSignatures);
  ASSERT_TRUE(daemon.ready()) << daemon.why_not();
  std::string header =
      "ClamAV-VDB:01 Jan 2027 08-00 +0000:27500:2068829:90:0:0:builder:" + std::to_string(now - 5 * 86400);
  header.append(512 - header.size(), ' ');
  testing_support::write_file(fs::path(daemon.database()) / "daily.cvd", header);
  put(s, "db/own.hdb", testing_support::read_file(kSignatures));
  testing_support::set_mtime(s.path() / "db/own.hdb", now - 3 * 86400);
  // The day `days` before today, as the line writes it.
  auto date = [&](int64_t days) {
    std::time_t t = static_cast<std::time_t>((today - days) * 86400);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", std::gmtime(&t));
    return std::string(text);
  };
  struct Case {
    std::string scanner;
    Env env;
    std::string age;
  } cases[] = {
      {"clamd", {{"FILEAREA_CLAMD_SOCKET", daemon.socket()}, {"FILEAREA_CLAMD_CONF", daemon.config()}},
       "signatures of " + date(5) + " (5 days old), by the header of " + daemon.database() + "/daily.cvd"},
      {"clamscan", {{"FILEAREA_SCAN_DB", s / "db"}},
       "signatures of " + date(3) + " (3 days old), by the date of " + (s / "db/own.hdb")},
  };
  for (Case& c : cases) {
    c.env["FILEAREA_VERDICT_FILE"] = s / (c.scanner + ".verdicts");
    RunResult r = scan({s / "upload"}, c.env);
    EXPECT_EQ(r.exit_code, 0) << c.scanner << ": " << r.err;
    std::vector<records::Scanned> lines = scanned_lines(s / (c.scanner + ".verdicts"));
    ASSERT_EQ(lines.size(), 1u) << c.scanner;
    EXPECT_EQ(lines[0].note, c.age) << c.scanner;
    r = scan({"--self-check"}, c.env);
    EXPECT_EQ(r.exit_code, 0) << c.scanner << ": " << r.err;
    std::string last = r.out.substr(0, r.out.size() - (r.out.ends_with("\n") ? 1 : 0));
    last = last.substr(last.rfind('\n') + 1);
    EXPECT_EQ(last, (c.scanner == "clamd" ? "clamd at " + daemon.socket()
                                          : "clamscan (database " + (s / "db") + ")") +
                        " works; " + c.age)
        << r.out;
  }
}

// Through scan, a folder's files go to the daemon as many at once as its
// MaxThreads: the stand-in holds four before it answers them, last first.
// One bad reply among them stops the batch (126) and nothing is written
// as found.
TEST(ScanInFlight, AsManyFilesAsTheDaemonsThreadsAndOneBadReplyStopsTheBatch) {
  SKIP_ON_WINDOWS();
  SKIP_WITHOUT_ADAPTERS();
  const std::string nul(1, '\0');
  for (int bad : {-1, 5}) {
    SCOPED_TRACE(bad);
    Scratch s;
    for (int i = 0; i < 8; ++i) put(s, "upload/F" + std::to_string(i) + ".TXT", "file " + std::to_string(i));
    put(s, "clamd.conf", testing_support::kFitClamdConfig + "MaxThreads 4\n");
    testing_support::GatheringFakeClamd fake(s / "clamd.sock", 4, [&](const std::string&, int nth) {
      return nth == bad ? "fd[5]: OK" + nul + "fd[5]: Eicar-Test-Signature FOUND" + nul : "fd[5]: OK" + nul;
    });
    RunResult r = scan({s / "upload"}, {{"FILEAREA_CLAMD_SOCKET", s / "clamd.sock"},
                                        {"FILEAREA_CLAMD_CONF", s / "clamd.conf"},
                                        {"FILEAREA_VERDICT_FILE", s / "verdicts"}});
    EXPECT_EQ(fake.most_held(), 4);
    EXPECT_EQ(r.out, "");
    if (bad < 0) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(fake.scans(), 8);
      ASSERT_EQ(scanned_lines(s / "verdicts").size(), 1u);
      EXPECT_EQ(scanned_lines(s / "verdicts")[0].outcome, "clean");
    } else {
      EXPECT_EQ(r.exit_code, 126) << r.err;
      EXPECT_TRUE(has(r.err, "more than the one reply")) << r.err;
      EXPECT_FALSE(fs::exists(s.path() / "verdicts"));
    }
  }
}

}  // namespace
