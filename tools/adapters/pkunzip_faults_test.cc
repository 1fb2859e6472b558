// The adapters' bounds and the machine's faults: bombs and bounds, a work
// or temporary folder that takes nothing, tools that are missing, hang, are
// killed or end without their words, and a host call that fails.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#endif

#include "host/testing/testing.h"
#include "tools/adapters/testing/adapter_run.h"
#include "tools/adapters/clamd/testing/eicar.h"

namespace {

using namespace adapter_testing;
using testing_support::eicar;

// An xz of three blocks of 1 GiB of zeros, each declaring its size, which a
// multi-threaded 7zz fills a buffer for before it writes a byte: rejected
// at once by what it declares, and, with the byte bounds raised, by the
// memory bound within seconds, never the machine's memory exhausted.
void expect_bomb_rejected(const Env& env, const std::string& message) {
  AdapterRun a;
  auto started = std::chrono::steady_clock::now();
  RunResult r = a.pkunzip("memory-bomb.xz", env);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  EXPECT_LT(took, 20.0);
  EXPECT_TRUE(a.work_empty());
}

TEST(Pkunzip, AMemoryBombIsRejectedByItsDeclaredSize) {
  SKIP_WITHOUT_ADAPTERS();
  expect_bomb_rejected({}, "unpacks to 3221225472 bytes, more than the bound");
}

TEST(Pkunzip, AMemoryBombIsRejectedWithinSecondsByTheMemoryBound) {
  SKIP_WITHOUT_ADAPTERS();
  if (testing_support::under_wine())
    GTEST_SKIP() << "Wine keeps no job's memory limit (JOB_OBJECT_LIMIT_PROCESS_MEMORY: a child "
                    "limited to 256 MiB commits 1 GiB), so 7zz.exe unpacks all 3 GiB";
  expect_bomb_rejected({{"FILEAREA_UNPACK_MAX_BYTES", "8000000000"},
                        {"FILEAREA_UNPACK_MAX_RATIO", "100000"},
                        {"FILEAREA_UNPACK_MAX_MEMORY", "268435456"}},
                       "within the memory bound of 268435456 bytes, FILEAREA_UNPACK_MAX_MEMORY");
}

// A format or method whose tool is not installed is untested (0, the upload
// kept whole for the scanner, naming where the tool comes from), never
// passed as unpacked; only the lack of both zip tools (unzip, or 7zz in its
// place), which nearly every upload needs, is a fault of the machine.
TEST(Pkunzip, AMissingToolRejectsWhatOnlyItCouldTest) {
  SKIP_WITHOUT_ADAPTERS();
  AdapterRun a;
  std::string no_7zz = only(a.scratch(), {"unzip"}), no_unzip = only(a.scratch(), {"7zz"});
  struct Case { std::string archive; std::string path; int code; std::string message; } cases[] = {
      {"lzma.zip", no_7zz, 0, "untested: zip archive: its member A.TXT is packed with lzma, which only 7zz " + kFrom7zip + " unpacks here"},
      {"good.7z", no_7zz, 0, "untested: 7z archive: no tool installed here opens it (package 7zip would test it)"},
      {"good.arj", no_7zz, 0, "untested: arj archive"},
      {"good.lzh", no_7zz, 0, "untested: lzh archive: no tool installed here opens it (package lhasa would test it)"},
      {"good.zip", no_7zz, 0, ""},
      {"bzip2.zip", no_unzip, 0, ""},  // 7zz stands in for unzip
      // Deflated and shrunk members are unpacked here; bzip2 needs a tool.
      {"good.zip", a / "no-tools", 0, ""},
      {"shrunk.zip", a / "no-tools", 0, ""},
      {"bzip2.zip", a / "no-tools", 126,
       "neither unzip " + kFromUnzip + " nor 7zz " + kFrom7zip + " is installed"},
  };
  for (const Case& c : cases) {
    RunResult r = a.pkunzip(c.archive, {{"PATH", c.path}});
    EXPECT_EQ(r.exit_code, c.code) << c.archive << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.archive << ": " << r.err;
    if (c.message.starts_with("untested")) {
      EXPECT_EQ(a.files(), std::vector<std::string>{c.archive});
      EXPECT_EQ(a.read("work/" + c.archive), testing_support::read_file(corpus() / c.archive));
    }
  }
}

// A 4 MB zip that unpacks to 4000 MiB is stopped by the default bounds in
// seconds, before anything is written when its directory says so, after
// the bytes it declares when it lies. Each bound can be changed.
TEST(Pkunzip, UnpackBoundsStopABombWithinSeconds) {
  SKIP_WITHOUT_ADAPTERS();
  AdapterRun a;
  struct Case { std::string archive; Env env; int code; std::string message; } cases[] = {
      {"bomb.zip", {}, 1, "unpacks to 4194304000 bytes, more than the bound"},
      // Its sizes lie: the tools that open it fail it, and unar, which
      // writes what it finds whatever the sizes say, runs into the bound.
      {"bomb-lying.zip", {}, 1, "unpacks to more than the bound of"},
      {"good.7z", {{"FILEAREA_UNPACK_MAX_BYTES", "1000"}}, 1, "FILEAREA_UNPACK_MAX_BYTES"},
      {"good.zip", {{"FILEAREA_UNPACK_MAX_BYTES", "1000"}}, 1, "FILEAREA_UNPACK_MAX_BYTES"},
      {"good.tar", {{"FILEAREA_UNPACK_MAX_BYTES", "1000"}}, 1, "FILEAREA_UNPACK_MAX_BYTES"},
      {"good.zip", {{"FILEAREA_UNPACK_MAX_MEMBERS", "1"}}, 1, "FILEAREA_UNPACK_MAX_MEMBERS"},
      {"good.tar", {{"FILEAREA_UNPACK_MAX_MEMBERS", "2"}}, 1, "FILEAREA_UNPACK_MAX_MEMBERS"},
      {"good.tar", {{"FILEAREA_UNPACK_MAX_MEMBERS", "3"}}, 0, ""},
      {"bomb.zip", {{"FILEAREA_UNPACK_MAX_RATIO", "1"}, {"FILEAREA_UNPACK_MAX_BYTES", "70000000"}}, 1, "bound of 67108864 bytes"},
      {"good.zip", {{"FILEAREA_UNPACK_MAX_DEPTH", "-1"}}, 126, "FILEAREA_UNPACK_MAX_DEPTH must be a whole number"},
      {"good.zip", {{"FILEAREA_UNPACK_MAX_MEMORY", "1G"}}, 126, "FILEAREA_UNPACK_MAX_MEMORY must be a whole number"},
      {"good.zip", {{"FILEAREA_UNPACK_MAX_RATIO", "many"}}, 126, "FILEAREA_UNPACK_MAX_RATIO must be a whole number"},
      {"good.zip", {{"FILEAREA_UNPACK_MAX_BYTES", "0"}}, 126, "FILEAREA_UNPACK_MAX_BYTES must be a whole number"},
  };
  for (const Case& c : cases) {
    auto start = std::chrono::steady_clock::now();
    RunResult r = a.pkunzip(c.archive, c.env);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.exit_code, c.code) << c.archive << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.archive << ": " << r.err;
    EXPECT_LT(seconds, 20) << c.archive;
    if (c.code != 0) {
      EXPECT_TRUE(a.work_empty()) << c.archive;
    }
  }
}

// Anything in the work folder would be tested with this upload, so a
// folder that is not empty (or not there) stops the batch (126) and is
// left as it is; the message shows no control byte of a name.
TEST(Pkunzip, AWorkFolderThatIsNotEmptyStopsTheBatch) {
  SKIP_WITHOUT_ADAPTERS();
  struct Case { std::string what; std::string left; bool folder; std::string message; } cases[] = {
      {"a file", "LEFT.TXT", false, "is not empty: it holds LEFT.TXT"},
      {"a folder of a killed run", ".pkunzip.x7Yz", true, "it holds .pkunzip.x7Yz"},
      {"a name with ESC", "A\x1b[2J.TXT", false, "it holds A?[2J.TXT"},
      {"no folder", "", false, "there is no work folder"},
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    if (c.left.find('\x1b') != std::string::npos) continue;  // no Windows name holds ESC
#endif
    AdapterRun a;
    if (c.left.empty()) fs::remove(a.work());
    else if (c.folder) a.put("work/" + c.left + "/UNPACKED.TXT", "old");
    else a.put("work/" + c.left, "old");
    RunResult r = a.run("pkunzip", {(corpus() / "good.zip").string(), a.work()});
    EXPECT_EQ(r.exit_code, 126) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(has_control_byte(r.err)) << c.what;
    if (!c.left.empty()) {  // left as it was
      EXPECT_EQ(a.read("work/" + c.left + (c.folder ? "/UNPACKED.TXT" : "")), "old") << c.what;
    }
  }
}

// A disk under the work folder or the temporary folder that takes no
// file (full, or read-only) is the machine's fault (126), never the
// upload's; nothing is left behind. (A tool unpacks in the temporary
// folder: a 7z here; zip members are written straight into the work
// folder.)
TEST(Pkunzip, ADiskThatTakesNoFileIsAFaultOfTheMachine) {
  SKIP_WITHOUT_ADAPTERS();
  struct Case { std::string what; bool on_disk_work; bool full; std::string message; } cases[] = {
      {"full work disk", true, true, "No space left on device"},
      {"full temporary disk", false, true, "into the temporary folder"},
      {"read-only work disk", true, false, "Read-only file system"},
      {"read-only temporary disk", false, false, "Read-only file system"},
  };
  for (const Case& c : cases) {
    testing_support::SmallDisk disk(256);
    if (!disk.ready()) GTEST_SKIP() << disk.why_not();
    AdapterRun a;
    std::string work = c.on_disk_work ? disk / "work" : a.work();
    std::string tmp = c.on_disk_work ? a.tmp() : disk / "tmp";
    fs::create_directories(work);
    fs::create_directories(tmp);
    if (c.full) disk.fill(2048);
    else ASSERT_TRUE(disk.make_read_only()) << c.what;
    std::string archive = c.on_disk_work ? "stored.zip" : "good.7z";
    RunResult r = a.run("pkunzip", {(corpus() / archive).string(), work}, {{"TMPDIR", tmp}});
    EXPECT_EQ(r.exit_code, 126) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_TRUE(fs::is_empty(work)) << c.what;
    EXPECT_TRUE(fs::is_empty(tmp)) << c.what;
  }
}

// A damaged upload on a small temporary disk that has room is damaged, not
// a fault of the machine: the disk need not hold all the bounds allow.
TEST(Pkunzip, ASmallDiskWithRoomLeavesTheVerdictToTheUpload) {
  SKIP_WITHOUT_ADAPTERS();
  testing_support::SmallDisk disk(2048);
  if (!disk.ready()) GTEST_SKIP() << disk.why_not();
  AdapterRun a;
  fs::create_directory(disk / "tmp");
  RunResult r = a.run("pkunzip", {(corpus() / "7z-flipped.7z").string(), a.work()}, {{"TMPDIR", disk / "tmp"}});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("is damaged"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(disk / "tmp"));
}

// Ctrl-C, a hang-up or a polite kill while a tool unpacks: the tool is
// ended, the temporary folder removed, the work folder left empty, and
// pkunzip ends by that signal. The unpacker here is a stand-in that
// writes one file and waits.
TEST(Pkunzip, AStopSignalLeavesNothingBehind) {
  SKIP_WITH_SH_STAND_INS();
  SKIP_WITHOUT_ADAPTERS();
  for (int sig : {SIGINT, SIGTERM, kHangUp}) {
    AdapterRun a;
    a.stand_in("7zz", seven_stand_in("exec /bin/sleep 30\n"));
    testing_support::Child c(kTools + "/pkunzip", {(corpus() / "good.7z").string(), a.work()},
                             a.options({{"PATH", a.bin()}}));
    bool unpacking = wait_until([&] {
      for (const auto& e : fs::recursive_directory_iterator(a.tmp()))
        if (e.path().filename() == "A.TXT") return true;
      return false;
    });
    ASSERT_TRUE(unpacking) << "the stand-in never ran";
    c.signal(sig);
    RunResult r = c.wait();
    EXPECT_EQ(r.signal, sig);
    EXPECT_TRUE(a.tmp_empty()) << sig;
    EXPECT_TRUE(a.work_empty()) << sig;
  }
}

// A tool killed part-way by another process (the operator, the system's
// memory killer) said nothing about the upload: whatever the signal, the
// adapter cannot work (126, recorded), and the upload is neither damaged
// nor clean. The stand-ins note their process id and wait to be killed.
#ifndef _WIN32
TEST(Adapters, AToolKilledPartWayIsAFaultOfTheMachine) {
  SKIP_WITHOUT_ADAPTERS();
  const std::string note_and_wait = "echo $$ >\"$PIDFILE.new\"; /bin/mv \"$PIDFILE.new\" \"$PIDFILE\"\n"
                                    "exec /bin/sleep 30\n";
  for (const char* adapter : {"pkunzip", "scan"}) {
    for (int sig : {SIGKILL, SIGTERM}) {
      SCOPED_TRACE(std::string(adapter) + " with signal " + std::to_string(sig));
      AdapterRun a;
      bool pkunzip = std::string(adapter) == "pkunzip";
      a.stand_in(pkunzip ? "7zz" : "clamscan", pkunzip ? seven_stand_in(note_and_wait) : note_and_wait);
      std::vector<std::string> args = {a.work()};
      if (pkunzip) args.insert(args.begin(), (corpus() / "good.7z").string());
      else a.put("work/A.TXT", "unpacked\n");
      bool killed = false;
      RunResult r = a.run_while(adapter, args, {{"PATH", a.bin()}, {"PIDFILE", a / "tool.pid"}}, [&] {
        std::string pid = wait_for_file(a / "tool.pid");
        killed = !pid.empty() && ::kill(std::stoi(pid), sig) == 0;
      });
      ASSERT_TRUE(killed) << "the stand-in never ran: " << r.err;
      EXPECT_EQ(r.exit_code, 126) << r.err;
      EXPECT_NE(r.err.find("was killed (signal " + std::to_string(sig) + ")"), std::string::npos)
          << r.err;
      EXPECT_TRUE(a.recorded());
      EXPECT_TRUE(a.tmp_empty());
    }
  }
}
#endif

// A tool that hangs on an upload (a stand-in that never ends its listing,
// or its unpacking) must not stop the batch: past the time bound the upload
// is rejected as not testable, and nothing is left behind.
TEST(Pkunzip, AToolThatHangsIsEndedAtTheTimeBound) {
  SKIP_WITH_SH_STAND_INS();
  SKIP_WITHOUT_ADAPTERS();
  struct Case { const char* where; std::string script; } cases[] = {
      {"listing", "#!/bin/sh\nexec /bin/sleep 30\n"},
      {"unpacking", seven_stand_in("exec /bin/sleep 30\n")},
  };
  for (const Case& c : cases) {
    AdapterRun a;
    a.stand_in("7zz", c.script);
    auto started = std::chrono::steady_clock::now();
    RunResult r = a.pkunzip("good.7z", {{"PATH", a.bin()}, {"FILEAREA_UNPACK_MAX_SECONDS", "1"}});
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(r.exit_code, 1) << c.where << ": " << r.err;
    EXPECT_NE(r.err.find("took longer than the bound of 1 seconds"), std::string::npos) << r.err;
    EXPECT_LT(took, 10.0) << c.where;
    EXPECT_TRUE(a.work_empty()) << c.where;
  }
}

// An exit code alone is no verdict: whatever ended a tool may have left
// any code (on Windows TerminateProcess leaves the one its caller chose, 1
// from taskkill /F, 0 from Wine's). A tool that ends with 0 or 1 without
// its own words for that result did not finish: the adapter cannot work
// (126, recorded), and the upload is neither passed nor rejected. First
// stand-ins that just end so; then stand-ins whose work (a process of
// theirs) another process kills part-way, after which they end with 0 or
// 1 as a killed Windows tool would.
#ifndef _WIN32
TEST(Adapters, AToolThatEndsWithoutItsWordsDidNotFinish) {
  SKIP_WITHOUT_ADAPTERS();
  const std::string summary = "printf '\\n----------- SCAN SUMMARY -----------\\nScanned files: 1\\nInfected files: %s\\n' ";
  const std::string dir = "for a; do dir=$a; done\n";
  const std::string killed = "/bin/sleep 30 & echo $! >\"$PIDFILE.new\"; /bin/mv \"$PIDFILE.new\" \"$PIDFILE\"; wait\n";
  struct Case { std::string what, tool, upload, script, message; bool kill; } cases[] = {
      {"7zz unpacks and ends with 0 without its words", "7zz", "good.7z",
       seven_stand_in("exit 0\n"), "7zz ended with 0 without its \"Everything is Ok\"", false},
      {"7zz unpacks and ends with 1 without a reason", "7zz", "good.7z",
       seven_stand_in("exit 1\n"), "7zz ended with 1 without a word of why it failed", false},
      {"7zz's listing ends part-way", "7zz", "good.7z",
       "case $1 in l) printf -- '--\\nPath = x\\n\\n----------\\nPath = A.T'; exit 0;; esac\n",
       "7zz ended with 0 without its \"Everything is Ok\"", false},
      {"unzip ends with 0 naming no member", "unzip", "bzip2.zip", "exit 0\n",
       "unzip ended with 0 without naming every member it wrote", false},
      {"unzip ends with 1 without a reason", "unzip", "bzip2.zip", "exit 1\n",
       "unzip ended with 1 without a word of why it failed", false},
      {"lhasa ends with 0 saying nothing", "lhasa", "good.lzh", "exit 0\n",
       "lhasa ended with 0 without saying of every member that it was written", false},
      {"lhasa ends with 1 without a reason", "lhasa", "good.lzh", "exit 1\n",
       "lhasa ended with 1 without a word of why it failed", false},
      {"clamscan ends with 0 without its summary", "clamscan", "", "exit 0\n",
       "clamscan ended with 0 without its summary, so it did not finish", false},
      {"clamscan finds, without its summary", "clamscan", "",
       dir + "echo \"$dir/A.TXT: Eicar-Test-Signature FOUND\"\nexit 1\n",
       "clamscan ended with 1 without its summary", false},
      {"clamscan's summary counts no finding", "clamscan", "",
       dir + "echo \"$dir/A.TXT: Eicar-Test-Signature FOUND\"\n" + summary + "0\nexit 1\n",
       "a summary of 1 scanned and 0 infected files, where it reported 1 found in 1 files", false},
      {"clamscan's summary counts too few files", "clamscan", "",
       "printf '\\n----------- SCAN SUMMARY -----------\\nScanned files: 0\\nInfected files: 0\\n'\nexit 0\n",
       "a summary of 0 scanned and 0 infected files, where it reported 0 found in 1 files", false},
      {"7zz killed part-way, left with 0", "7zz", "good.7z", seven_stand_in(killed + "exit 0\n"),
       "7zz ended with 0 without its \"Everything is Ok\"", true},
      {"7zz killed part-way, left with 1", "7zz", "good.7z", seven_stand_in(killed + "exit 1\n"),
       "7zz ended with 1 without a word of why it failed", true},
      {"clamscan killed part-way, left with 0", "clamscan", "", killed + "exit 0\n",
       "clamscan ended with 0 without its summary", true},
      {"clamscan killed part-way, left with 1", "clamscan", "", killed + "exit 1\n",
       "clamscan ended with 1 without its summary", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdapterRun a;
    a.stand_in(c.tool, c.script);
    std::string adapter = c.tool == "clamscan" ? "scan" : "pkunzip";
    std::vector<std::string> args = {a.work()};
    if (adapter == "pkunzip") args.insert(args.begin(), (corpus() / c.upload).string());
    else a.put("work/A.TXT", "nothing to see\r\n");
    RunResult r = a.run_while(adapter, args,
                              {{"PATH", a.bin()}, {"PIDFILE", a / "work.pid"}, {"FILEAREA_SCAN_DB", kSignatures}},
                              [&] {
                                if (!c.kill) return;
                                std::string pid = wait_for_file(a / "work.pid");
                                EXPECT_TRUE(!pid.empty() && ::kill(std::stoi(pid), SIGKILL) == 0)
                                    << "the stand-in's work never ran";
                              });
    EXPECT_EQ(r.exit_code, 126) << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(a.recorded());
    EXPECT_TRUE(a.tmp_empty());
    if (adapter == "pkunzip") {
      EXPECT_TRUE(a.work_empty());
    }
  }
}
#endif

// A fault of the machine is the adapter's to report, never the upload's:
// with one call of the host made to fail (through faultrun, the adapter's
// own code with the tests' host double), each ends with 126, names the
// fault, leaves it in toolfail.lst and nothing in the work folder.
TEST(AdapterFaults, AFaultOfTheMachineEndsWith126AndIsRecorded) {
  SKIP_WITH_SH_STAND_INS();
  SKIP_WITHOUT_ADAPTERS();
  installed("7zz", "7zip");
  AdapterRun a;
  a.stand_in("clamscan", "exit 0\n");  // a scanner that can be found
  const std::string zip = (corpus() / "good.zip").string(), seven = (corpus() / "good.7z").string();
  struct Case { std::string what, fault, tool; std::vector<std::string> args; std::string said; } cases[] = {
      {"a full disk while a member is written", "write:1:disk-full", "pkunzip", {zip, a.work()},
       "cannot write " + host::join_path(a.work(), "A.TXT") + ": Disk full"},
      {"an upload that cannot be read", "read-at:1:read-fault", "pkunzip", {zip, a.work()},
       "cannot read " + zip + ": Read fault"},
      {"a tool that cannot be started", "run:1:file-not-found", "pkunzip", {seven, a.work()},
       "cannot start "},
      {"no temporary folder", "make-temp-dir:1:access-denied", "pkunzip", {seven, a.work()},
       "cannot make a temporary folder: Access denied"},
      {"a scanner that cannot be started", "run:1:file-not-found", "scan", {a.work()},
       "cannot start " + a / "bin/clamscan: File not found"},
      {"a full disk for the scanner's own files", "write-new:1:disk-full", "scan", {a.work()},
       "cannot write into the temporary folder "},
  };
  for (const Case& c : cases) {
    a.reset();
    std::vector<std::string> args = {c.fault, c.tool};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = a.run(FAULTRUN_EXE, args, {{"PATH", a.bin() + ":/usr/bin:/bin"}, {"FILEAREA_SCAN_DB", kSignatures}});
    EXPECT_EQ(r.exit_code, 126) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.tool + ": " + c.said), std::string::npos) << c.what << ": " << r.err;
    EXPECT_TRUE(a.work_empty()) << c.what;
    ASSERT_TRUE(a.recorded()) << c.what;
    EXPECT_NE(a.fault_record().find(" " + c.tool + ": " + c.said), std::string::npos)
        << c.what << ": " << a.fault_record();
  }
}

// What the adapters decide before any outside tool runs, the same on every
// host: with no tool on PATH an upload that needs one is untested (0, the
// upload kept whole for the scanner, naming the package), a plain file is
// passed on whole, and a scan cannot work (126).
TEST(Adapters, WithoutTheirToolsTheySayWhatIsMissing) {
  AdapterRun s;
  fs::create_directories(s / "empty-bin");
  s.put("full/LEFT.TXT", "old");
  s.put("plain.txt", "no archive");
  s.put("a.gz", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + std::string(20, '\0'));
  s.put("a.lzh", std::string("\x20\x00-lh5-", 7) + std::string(40, '\0'));
  s.put("infected/COUPON.COM", eicar());
  Env no_tools = {{"PATH", s / "empty-bin"}};
  struct Case { std::string name; std::vector<std::string> args; int code; std::string message;
               std::vector<std::string> files; } cases[] = {
      {"pkunzip", {s / "a.gz", s / "full"}, 126, "is not empty: it holds LEFT.TXT", {}},
      {"pkunzip", {s / "missing.zip", s / "work"}, 1, "missing.zip does not exist", {}},
      {"pkunzip", {s / "plain.txt", s / "work"}, 0, "", {"plain.txt"}},
      {"pkunzip", {s / "a.gz", s / "work"}, 0, "untested: gzip archive: no tool installed here opens it (package 7zip", {"a.gz"}},
      {"pkunzip", {s / "a.lzh", s / "work"}, 0, "untested: lzh archive: no tool installed here opens it (package lhasa", {"a.lzh"}},
      {"scan", {s / "infected"}, 126, "clamscan is not installed", {}},
  };
  for (const Case& c : cases) {
    s.reset();
    RunResult r = s.run(c.name, c.args, no_tools);
    EXPECT_EQ(r.exit_code, c.code) << c.message << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(s.files(), c.files) << c.message;
  }
  EXPECT_EQ(s.read("full/LEFT.TXT"), "old");
}

#ifdef _WIN32
// The children of process `parent`.
std::vector<DWORD> children_of(DWORD parent) {
  std::vector<DWORD> ids;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return ids;
  PROCESSENTRY32W e;
  e.dwSize = sizeof e;
  for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e))
    if (e.th32ParentProcessID == parent) ids.push_back(e.th32ProcessID);
  CloseHandle(snap);
  return ids;
}

// On Windows a tool killed from outside (TerminateProcess, taskkill /F) is
// left with the exit code its killer chose, here 0 and 1: the stand-in
// (through its cmd.exe) is ended part-way, after it wrote its file, and
// pkunzip, which has no word of 7zz's for the result, ends with 126.
TEST(Adapters, AToolTerminatedPartWayIsAFaultOfTheMachine) {
  for (UINT code : {0u, 1u}) {
    SCOPED_TRACE("exit code " + std::to_string(code));
    AdapterRun a;
    a.put("bin/7zz.cmd", seven_cmd_stand_in("echo waiting>\"" + (a / "waiting") + "\"\r\n"
                                            "%SystemRoot%\\system32\\ping.exe -n 60 127.0.0.1 >nul\r\n"));
    a.put("a.gz", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + std::string(20, '\0'));
    RunResult r = a.run_while("pkunzip", {a / "a.gz", a.work()}, {{"PATH", a.bin()}}, [&] {
      EXPECT_FALSE(wait_for_file(a / "waiting", std::chrono::seconds(50)).empty()) << "the stand-in never ran";
      // The cmd.exe that pkunzip.exe (the one child of this test) started.
      int ended = 0;
      for (DWORD adapter : children_of(GetCurrentProcessId()))
        for (DWORD tool : children_of(adapter)) {
          HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, tool);
          if (h && TerminateProcess(h, code)) ++ended;
          if (h) CloseHandle(h);
        }
      EXPECT_EQ(ended, 1);
    });
    EXPECT_EQ(r.exit_code, 126) << r.err;
    EXPECT_NE(r.err.find(code == 0 ? "7zz ended with 0 without its \"Everything is Ok\""
                                   : "7zz ended with 1 without a word of why it failed"),
              std::string::npos) << r.err;
    EXPECT_TRUE(a.work_empty());
    EXPECT_TRUE(a.tmp_empty());
    EXPECT_TRUE(a.recorded());
  }
}
#endif

}  // namespace
