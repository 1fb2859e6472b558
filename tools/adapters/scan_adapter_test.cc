// scan with the real scanners (clamscan, a clamd of the test's own) and
// with stand-ins that fail, hang or answer out of form.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>

#include "host/testing/testing.h"
#include "tools/adapters/testing/adapter_run.h"
#include "tools/adapters/clamd/testing/eicar.h"
#include "tools/adapters/clamd/testing/fake_clamd.h"
#include "tools/adapters/clamd/testing/private_clamd.h"

namespace {

using namespace adapter_testing;
using testing_support::eicar;

// The folders the scan tests scan: clean/ (a file and a subfolder),
// infected/ (the test file deep down, beside a clean one) and empty/.
void put_scan_folders(const AdapterRun& a) {
  a.put("clean/README.TXT", "nothing to see\r\n");
  a.put("clean/SUB/DATA.BIN", std::string("\x00\x01\x02", 3));
  a.put("infected/README.TXT", "nothing to see\r\n");
  a.put("infected/DEEP/DOWN/COUPON.COM", eicar());
  fs::create_directory(a.path() / "empty");
}

TEST(Scan, FindsTheTestFileAndPassesCleanFolders) {
  SKIP_WITHOUT_CLAMSCAN();
  SKIP_WITHOUT_ADAPTERS();
  installed("clamscan", "clamav");
  AdapterRun a;
  put_scan_folders(a);
  Env db = {{"FILEAREA_SCAN_DB", kSignatures}};
  EXPECT_EQ(a.run("scan", {a / "clean"}, db).exit_code, 0);
  EXPECT_EQ(a.run("scan", {a / "empty"}, db).exit_code, 0);
  RunResult r = a.run("scan", {a / "infected"}, db);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.out.find("COUPON.COM: Eicar-Test-Signature"), std::string::npos) << r.out;
  EXPECT_EQ(a.run("scan", {"--self-check"}, db).exit_code, 0);
}

// A program whose header says it has no sections: what the scanner's
// broken-executable alert calls broken.
std::string broken_program() {
  std::string broken(0x40, '\0');
  broken[0] = 'M';
  broken[1] = 'Z';
  broken[0x3C] = 0x40;
  broken += std::string("PE\0\0\x4C\x01\0\0", 8) + std::string(12, '\0') +
            std::string("\xE0\0\x02\x01\x0B\x01", 6) + std::string(0x4DE, '\0');
  return broken;
}

// The first line of a file the test's stand-ins write.
std::string first_line(const AdapterRun& a, const std::string& name) {
  if (!a.exists(name)) return "";
  std::string text = a.read(name);
  return text.substr(0, text.find('\n'));
}

// What the scanner could not look at counts as found, with a message why:
// a signature far into a large file (past the scanner's own default
// limits, which scan raises to the unpack bounds), an encrypted archive. A
// name's control bytes are never shown. (A file past the scanner's limits
// is too large to scan, no finding: clamd/scan_test.cc.)
TEST(Scan, WhatTheScannerCannotLookAtCountsAsFound) {
  SKIP_WITHOUT_CLAMSCAN();
  SKIP_WITHOUT_ADAPTERS();
  installed("clamscan", "clamav");
  AdapterRun a;
  // A body signature of the test string, so that it is found inside any
  // file (the sample database holds the hash of the test file alone).
  std::string hex;
  for (unsigned char c : eicar()) {
    const char* digits = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  a.put("db/eicar.hdb", testing_support::read_file(kSignatures));
  a.put("db/body.ndb", "Test-String-Anywhere:0:*:" + hex + "\n");
  struct Case { std::string what; std::string file; std::string bytes; uint64_t zeros; Env env; std::string out; std::string why; } cases[] = {
      {"after 110 MB of zeros", "BIG.DAT", eicar(), 110u << 20, {}, "BIG.DAT: Test-String-Anywhere", ""},
      {"an encrypted archive", "SECRET.ZIP", testing_support::read_file(corpus() / "encrypted.zip"), 0, {}, "Heuristics.Encrypted", "is encrypted"},
      {"a name with ESC", "X\x1b[31m.COM", eicar(), 0, {}, "X?[31m.COM: ", ""},
      {"20 folders down", "1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17/18/19/20/DEEP.COM", eicar(), 0, {}, "DEEP.COM: ", ""},
      // No DOS or Windows name holds a line end, and the scanner's report,
      // a line per finding, cannot be read for such a name.
      {"a name with a line feed", "A\nB: Eicar-Test-Signature FOUND", "clean", 0, {}, "",
       "A?B: Eicar-Test-Signature FOUND counts as found: its name holds a line end"},
  };
  for (const Case& c : cases) {
    Scratch dir;
    {
      fs::create_directories((dir.path() / c.file).parent_path());
      std::ofstream f(dir.path() / c.file, std::ios::binary);
      f.seekp(static_cast<std::streamoff>(c.zeros));  // a sparse file: no disk spent
      f << c.bytes;
    }
    Env env = c.env;
    env["FILEAREA_SCAN_DB"] = a / "db";
    RunResult r = a.run("scan", {dir.path().string()}, env);
    EXPECT_EQ(r.exit_code, 1) << c.what << ": " << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << c.what << ": " << r.out;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(has_control_byte(r.out + r.err)) << c.what;
  }
}

// A scanner that cannot work answers 126, never 1: a 1 would mark every
// upload as infected and have it deleted.
TEST(Scan, AScannerThatCannotWorkNeverReportsAVirus) {
  SKIP_WITHOUT_CLAMSCAN();
  SKIP_WITHOUT_ADAPTERS();
  installed("clamscan", "clamav");
  AdapterRun a;
  a.put("infected/COUPON.COM", eicar());
  fs::create_directory(a.path() / "nodb");
  a.put("bad.hdb", "this is not a signature\n");
  fs::create_directory(a.path() / "piped");
  ASSERT_EQ(testing_support::run("/usr/bin/mkfifo", {a / "piped/FIFO"}).exit_code, 0);
  struct Case { std::string name; std::vector<std::string> args; Env env; std::string message; } cases[] = {
      {"no signatures", {a / "infected"}, {{"FILEAREA_SCAN_DB", a / "nodb"}}, "clamscan ended with 2"},
      {"broken database", {a / "infected"}, {{"FILEAREA_SCAN_DB", a / "bad.hdb"}}, "clamscan ended with"},
      {"missing folder", {a / "nothere"}, {{"FILEAREA_SCAN_DB", kSignatures}}, "no folder"},
      {"a pipe in the folder", {a / "piped"}, {{"FILEAREA_SCAN_DB", kSignatures}},
       "piped/FIFO: not a plain file or folder, so it cannot be scanned"},
      {"no clamscan", {a / "infected"}, {{"PATH", "/nonexistent"}, {"FILEAREA_SCAN_DB", kSignatures}}, "clamscan is not installed"},
      {"self-check, no signatures", {"--self-check"}, {{"FILEAREA_SCAN_DB", a / "nodb"}}, "does not work"},
      {"self-check, no clamscan", {"--self-check"}, {{"PATH", "/nonexistent"}, {"FILEAREA_SCAN_DB", kSignatures}}, "clamscan is not installed"},
  };
  for (const Case& c : cases) {
    RunResult r = a.run("scan", c.args, c.env);
    EXPECT_EQ(r.exit_code, 126) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
  }
  EXPECT_EQ(a.run("scan", {}).exit_code, 2);
}

// A program the scanner calls broken finds no virus: old file areas are
// full of packed programs without the headers it expects. Neither scanner
// reports one.
TEST(Scan, ABrokenExecutableIsNoFinding) {
  SKIP_WITHOUT_CLAMSCAN();
  SKIP_WITHOUT_ADAPTERS();
  installed("clamscan", "clamav");
  AdapterRun a;
  a.put("upload/BROKEN.EXE", broken_program());
  RunResult r = a.run("scan", {a / "upload"}, {{"FILEAREA_SCAN_DB", kSignatures}});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  testing_support::PrivateClamd daemon(CLAMD_PRIVATE, kSignatures);
  ASSERT_TRUE(daemon.ready()) << daemon.why_not();
  r = a.run("scan", {a / "upload"}, {{"FILEAREA_CLAMD_SOCKET", daemon.socket()},
                                    {"FILEAREA_CLAMD_CONF", daemon.config()}});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

// clamscan's temporary files go into a folder of scan's own, made and
// tried under TMPDIR, and gone afterwards. Where none can be made, or it
// takes no file, the scan cannot work (126): clamscan itself would say
// "Can't create temporary directory", skip the inner archive it cannot
// unpack and end with 0, so that this upload would pass as clean.
TEST(Scan, ClamscanWorksInATemporaryFolderOfScansOwn) {
  SKIP_WITHOUT_CLAMSCAN();
  SKIP_WITHOUT_ADAPTERS();
  installed("clamscan", "clamav");
  AdapterRun a;
  a.put("src/inner/COUPON.COM", eicar());
  pack(a / "src/INNER.ZIP", a.path() / "src/inner", {"COUPON.COM"});
  fs::create_directory(a.path() / "upload");
  pack(a / "upload/OUTER.ZIP", a.path() / "src", {"INNER.ZIP"});
  RunResult r = a.run("scan", {a / "upload"}, {{"FILEAREA_SCAN_DB", kSignatures}, {"TMPDIR", a.tmp()}});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("OUTER.ZIP: Eicar-Test-Signature"), std::string::npos) << r.out;
  EXPECT_TRUE(a.tmp_empty());

  testing_support::SmallDisk disk(256);
  struct Case { std::string what, tmpdir, message; } cases[] = {
      {"no such folder", a / "nothere", "cannot make a temporary folder (TMPDIR)"},
      {"a full disk", disk / "tmp", "cannot write into the temporary folder"},  // last: may be skipped
  };
  for (const Case& c : cases) {
    if (c.what == "a full disk") {
      if (!disk.ready()) GTEST_SKIP() << disk.why_not();
      fs::create_directory(c.tmpdir);
      disk.fill(1024);
    }
    r = a.run("scan", {a / "upload"}, {{"FILEAREA_SCAN_DB", kSignatures}, {"TMPDIR", c.tmpdir}});
    EXPECT_EQ(r.exit_code, 126) << c.what << ": " << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
  }
}

// Whatever its exit code, a clamscan that says something went wrong has
// not scanned everything: 126, never 0 (clean) nor 1 (deleted). The
// stand-ins are what clamscan writes when it fails part-way; a warning is
// no error.
TEST(Scan, AnErrorOfClamscansIsAFaultWhateverItsExitCode) {
  SKIP_WITH_SH_STAND_INS();
  SKIP_WITHOUT_ADAPTERS();
  const std::string dir = "for a; do dir=$a; done\n";
  struct Case { std::string what, script; int code; std::string message; } cases[] = {
      {"no temporary folder",
       "echo \"LibClamAV Error: Can't create temporary directory for scan: /tmp/x\" >&2\nexit 0\n",
       126, "clamscan ended with 0 and said: LibClamAV Error: Can't create temporary directory"},
      {"its own error", "echo \"ERROR: Can't open file or directory\" >&2\nexit 0\n", 126,
       "and said: ERROR: Can't open file or directory"},
      {"a file's error", dir + "echo \"$dir/A.TXT: Can't read file ERROR\"\nexit 0\n", 126,
       "A.TXT: Can't read file ERROR"},
      {"an error beside a finding",
       dir + "echo \"$dir/A.TXT: Eicar-Test-Signature FOUND\"\n"
             "echo 'LibClamAV Error: cli_scanzip: Zip entry could not be read' >&2\nexit 1\n",
       126, "clamscan ended with 1 and said: LibClamAV Error: cli_scanzip"},
      {"a line it never writes", "echo 'Scanning is done'\nexit 0\n", 126, "and said: Scanning is done"},
      {"a warning",
       "echo 'LibClamAV Warning: This version of the ClamAV engine is outdated.' >&2\n"
       "printf '\\n----------- SCAN SUMMARY -----------\\nScanned files: 1\\nInfected files: 0\\n'\nexit 0\n",
       0, "LibClamAV Warning"},
  };
  for (const Case& c : cases) {
    AdapterRun a;
    a.put("upload/A.TXT", "nothing to see\r\n");
    a.stand_in("clamscan", c.script);
    RunResult r = a.run("scan", {a / "upload"}, {{"PATH", a.bin()}, {"FILEAREA_SCAN_DB", kSignatures}});
    EXPECT_EQ(r.exit_code, c.code) << c.what << ": " << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
  }
}

// A scanner that never ends holds no batch: past the time for one scan
// (FILEAREA_SCAN_MAX_SECONDS, here 1) scan stops it and ends with 126,
// and nothing of it is left, neither the process nor its temporary
// folder. A clamd that never answers is given up on at the same time.
TEST(Scan, AScannerThatHangsIsStoppedAtTheDeadline) {
  SKIP_WITH_SH_STAND_INS();
  SKIP_WITHOUT_ADAPTERS();
  for (std::string arg : {"upload", "--self-check"}) {
    for (bool daemon : {false, true}) {
      std::string label = arg + (daemon ? ", clamd" : ", clamscan");
      AdapterRun a;
      a.put("upload/A.TXT", "nothing to see\r\n");
      a.stand_in("clamscan",
                 "echo $$ >" + (a / "pid") + "\nfor a; do case $a in --tempdir=*) echo \"${a#--tempdir=}\" >" +
                     (a / "tempdir") + ";; esac; done\nexec /bin/sleep 60\n");
      a.put("clamd.conf", testing_support::kFitClamdConfig);
      Env env = {{"PATH", a.bin()}, {"FILEAREA_SCAN_DB", kSignatures}, {"FILEAREA_SCAN_MAX_SECONDS", "1"}};
      std::unique_ptr<testing_support::FakeClamd> fake;
      if (daemon) {
        fake = std::make_unique<testing_support::FakeClamd>(a / "clamd.sock", std::vector<std::string>{""}, 9, 30000);
        env["FILEAREA_CLAMD_SOCKET"] = a / "clamd.sock";
        env["FILEAREA_CLAMD_CONF"] = a / "clamd.conf";
      }
      auto started = std::chrono::steady_clock::now();
      RunResult r = a.run("scan", {arg == "upload" ? a / "upload" : arg}, env);
      double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      EXPECT_EQ(r.exit_code, 126) << label << ": " << r.err;
      EXPECT_NE(r.err.find("did not end within 1 seconds (FILEAREA_SCAN_MAX_SECONDS); the scanner was stopped"),
                std::string::npos) << label << ": " << r.err;
      EXPECT_LT(took, 10.0) << label;
      EXPECT_TRUE(a.tmp_empty()) << label;
      if (!daemon) {
        std::string pid = first_line(a, "pid");
        ASSERT_FALSE(pid.empty()) << label << ": the stand-in never ran";
        EXPECT_FALSE(fs::exists("/proc/" + pid)) << label << ": the stand-in still runs";
        EXPECT_EQ(first_line(a, "tempdir").rfind(a.tmp() + "/scan.", 0), 0u) << first_line(a, "tempdir");
      }
    }
  }
  RunResult r = tool("scan", {"/"}, {{"FILEAREA_SCAN_MAX_SECONDS", "soon"}});
  EXPECT_EQ(r.exit_code, 126);
  EXPECT_NE(r.err.find("FILEAREA_SCAN_MAX_SECONDS must be a whole number"), std::string::npos) << r.err;
}

// Ctrl-C, a hang-up or a polite kill end scan at once, also while it waits
// for clamd's verdict: what it started is ended, its temporary folder
// removed, and it ends by that signal.
TEST(Scan, AStopSignalEndsItAtOnce) {
  SKIP_WITH_SH_STAND_INS();
  SKIP_WITHOUT_ADAPTERS();
  for (int sig : {SIGINT, SIGTERM, kHangUp}) {
    for (bool daemon : {false, true}) {
      std::string label = std::to_string(sig) + (daemon ? ", waiting for clamd" : ", clamscan running");
      AdapterRun a;
      a.put("upload/A.TXT", "nothing to see\r\n");
      a.stand_in("clamscan", "echo $$ >" + (a / "pid") + "\nexec /bin/sleep 60\n");
      a.put("clamd.conf", testing_support::kFitClamdConfig);
      RunOptions o = a.options({{"PATH", a.bin()}, {"FILEAREA_SCAN_DB", kSignatures}});
      std::unique_ptr<testing_support::FakeClamd> fake;
      if (daemon) {
        fake = std::make_unique<testing_support::FakeClamd>(a / "clamd.sock", std::vector<std::string>{""}, 9, 30000);
        o.env["FILEAREA_CLAMD_SOCKET"] = a / "clamd.sock";
        o.env["FILEAREA_CLAMD_CONF"] = a / "clamd.conf";
      }
      testing_support::Child c(kTools + "/scan", {a / "upload"}, o);
      bool waiting = daemon ? wait_until([&] { return fake->scans() > 0; })
                            : !wait_for_file(a / "pid").empty();
      ASSERT_TRUE(waiting) << label << ": the scan never began";
      auto signalled = std::chrono::steady_clock::now();
      c.signal(sig);
      RunResult r = c.wait();
      double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
      EXPECT_EQ(r.signal, sig) << label;
      EXPECT_LT(took, 5.0) << label;
      EXPECT_TRUE(a.tmp_empty()) << label;
      if (!daemon) {
        EXPECT_FALSE(fs::exists("/proc/" + first_line(a, "pid"))) << label << ": the stand-in still runs";
      }
    }
  }
}

// A clamd's answer is one reply, ended by its NUL, and then the end of the
// connection. Anything else, a clean reply followed by a finding too, is
// the daemon's fault (126): never clean, never infected.
TEST(Scan, AClamdReplyOutOfFormStopsTheBatch) {
#ifdef _WIN32
  GTEST_SKIP() << "its stand-in clamd listens on a Unix domain socket, which Windows has not";
#endif
  SKIP_WITHOUT_ADAPTERS();
  const std::string nul(1, '\0');
  struct Case { std::string what, reply, message; } cases[] = {
      {"two replies", "fd[5]: OK" + nul + "fd[5]: Eicar-Test-Signature FOUND" + nul, "more than the one reply"},
      {"a finding, then more", "fd[5]: Eicar-Test-Signature FOUND" + nul + "fd[5]: OK" + nul, "more than the one reply"},
      {"bytes after the end", "fd[5]: OK" + nul + "\r\n", "more than the one reply"},
      {"a NUL inside", "fd[5]: O" + nul + "K" + nul, "more than the one reply"},
      {"no end", "fd[5]: OK", "the reply was cut short"},
  };
  for (const Case& c : cases) {
    AdapterRun a;
    a.put("upload/A.TXT", "nothing to see\r\n");
    a.put("clamd.conf", testing_support::kFitClamdConfig);
    testing_support::FakeClamd fake(a / "clamd.sock", {c.reply}, 9);
    RunResult r = a.run("scan", {a / "upload"}, {{"FILEAREA_CLAMD_SOCKET", a / "clamd.sock"},
                                                {"FILEAREA_CLAMD_CONF", a / "clamd.conf"}});
    EXPECT_EQ(r.exit_code, 126) << c.what << ": " << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(fake.scans(), 1) << c.what;
  }
}


// With a clamd named, scan uses it and nothing else (here no clamscan is
// on PATH), and the daemon reads the files it is handed, not the folder.
TEST(Scan, ThroughTheNamedClamd) {
  SKIP_WITHOUT_ADAPTERS();
  testing_support::PrivateClamd daemon(CLAMD_PRIVATE, kSignatures);
  ASSERT_TRUE(daemon.ready()) << daemon.why_not();
  AdapterRun a;
  put_scan_folders(a);
  fs::permissions(a.path() / "infected", fs::perms::owner_all);
  Env env = {{"FILEAREA_CLAMD_SOCKET", daemon.socket()},
                                            {"FILEAREA_CLAMD_CONF", daemon.config()},
                                            {"PATH", "/nonexistent"}};
  RunResult r = a.run("scan", {a / "clean"}, env);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(a.run("scan", {a / "empty"}, env).exit_code, 0);
  r = a.run("scan", {a / "infected"}, env);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out, (a.path() / "infected" / "DEEP" / "DOWN" / "COUPON.COM").string() +
                       ": Eicar-Test-Signature.UNOFFICIAL FOUND\n");
  r = a.run("scan", {"--self-check"}, env);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// A clamd that is named but not there, or goes away part-way through a
// batch, ends scan with 126: never a verdict, never clamscan instead.
TEST(Scan, AClamdThatFailsStopsTheBatch) {
  SKIP_WITHOUT_ADAPTERS();
  AdapterRun a;
  a.put("first/README.TXT", "nothing to see\r\n");
  a.put("second/COUPON.COM", eicar());
#ifdef _WIN32
  const std::string none = "127.0.0.1:1";  // no sockets by path here: a port nothing listens on
#else
  const std::string none = a / "none.sock";
#endif
  Env env = {{"FILEAREA_CLAMD_SOCKET", none},
                                            {"FILEAREA_SCAN_DB", kSignatures}};
  for (const std::string& arg : {a / "second", std::string("--self-check")}) {
    RunResult r = a.run("scan", {arg}, env);
    EXPECT_EQ(r.exit_code, 126) << arg << ": " << r.out << r.err;
    EXPECT_NE(r.err.find("clamd at " + none + ": cannot connect"), std::string::npos) << r.err;
  }

  testing_support::PrivateClamd daemon(CLAMD_PRIVATE, kSignatures);
  ASSERT_TRUE(daemon.ready()) << daemon.why_not();
  env["FILEAREA_CLAMD_SOCKET"] = daemon.socket();
  env["FILEAREA_CLAMD_CONF"] = daemon.config();
  EXPECT_EQ(a.run("scan", {"--self-check"}, env).exit_code, 0);
  EXPECT_EQ(a.run("scan", {a / "first"}, env).exit_code, 0);
  daemon.kill();
  for (const std::string& arg : {a / "second", std::string("--self-check")}) {
    RunResult r = a.run("scan", {arg}, env);
    EXPECT_EQ(r.exit_code, 126) << arg << ": " << r.out << r.err;
    EXPECT_NE(r.err.find("clamd at " + daemon.socket()), std::string::npos) << r.err;
  }
}

// A clamd whose configuration would pass what it has not looked at (no
// alert on limits, limits below the unpack bounds), or whose configuration
// cannot be read, is no scanner for uploads: 126, saying what to change.
TEST(Scan, AClamdThatWouldPassUnscannedFilesStopsTheBatch) {
  SKIP_WITHOUT_ADAPTERS();
  testing_support::PrivateClamd daemon(CLAMD_PRIVATE, kSignatures);
  ASSERT_TRUE(daemon.ready()) << daemon.why_not();
  AdapterRun a;
  a.put("upload/COUPON.COM", eicar());
  std::string own = testing_support::read_file(daemon.config());
  // The daemon's own configuration with every line of `key` replaced by one.
  auto with = [&](const std::string& key, const std::string& value) {
    std::string out;
    for (size_t at = 0; at < own.size();) {
      size_t end = own.find('\n', at);
      std::string line = own.substr(at, end - at);
      if (line.rfind(key + " ", 0) != 0) out += line + "\n";
      at = end == std::string::npos ? own.size() : end + 1;
    }
    return out + key + " " + value + "\n";
  };
  struct Case { std::string what, conf, said; } cases[] = {
      {"no alert on limits", with("AlertExceedsMax", "no"), "AlertExceedsMax must be yes"},
      {"Debian's file size limit", with("MaxFileSize", "25M"), "MaxFileSize must be at least"},
      // Appended below the daemon's own line, a raised limit does not count.
      {"a limit set twice", own + "MaxFileSize 4000M\n", "MaxFileSize is set more than once, on lines "},
      {"the broken-executable alert", with("AlertBrokenExecutables", "yes"),
       "AlertBrokenExecutables must be no"},
      {"no such file", "", "cannot read clamd's configuration"},
  };
  for (const Case& c : cases) {
    std::string conf = a / "clamd.conf";
    fs::remove(conf);
    if (!c.conf.empty()) a.put("clamd.conf", c.conf);
    RunResult r = a.run("scan", {a / "upload"}, {{"FILEAREA_CLAMD_SOCKET", daemon.socket()},
                                                {"FILEAREA_CLAMD_CONF", conf}});
    EXPECT_EQ(r.exit_code, 126) << c.what << ": " << r.out << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(conf), std::string::npos) << c.what << ": " << r.err;
  }
}

}  // namespace
