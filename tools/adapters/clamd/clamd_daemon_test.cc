// The clamd client against a clamd of the test's own and against stand-ins
// that answer what no daemon should.
#include "tools/adapters/clamd/clamd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "host/socket.h"
#include "host/testing/testing.h"
#include "tools/adapters/clamd/testing/client_checks.h"
#include "tools/adapters/clamd/testing/eicar.h"
#include "tools/adapters/clamd/testing/fake_clamd.h"
#include "tools/adapters/clamd/testing/private_clamd.h"

namespace {

namespace fs = std::filesystem;
using clamd::Connection;
using clamd::ScanResult;
using testing_support::name;
using testing_support::printable;
using testing_support::Scratch;
using Verdict = ScanResult::Verdict;
using Mode = Connection::Mode;

using testing_support::PrivateClamd;

using testing_support::eicar;

// Six inputs go over three connections, eighteen scans in all, so that the way a file travels
// cannot change its verdict. The second half turns the same daemon into a test of plan(), first
// while its port answers and then after it is killed.
TEST(Clamd, CleanAndInfectedFilesInBothModesAndOverTcp) {
  SKIP_WITHOUT_SOCKETS();
  PrivateClamd daemon(CLAMD_PRIVATE, std::string(SAMPLE_DIR) + "/eicar.hdb", true);
  ASSERT_TRUE(daemon.ready()) << daemon.why_not();
  Scratch s;
  s.write("clean.txt", "nothing to see\r\n");
  s.write("empty.dat", "");
  s.write("big.bin", std::string(3 << 20, '\x55') + "end");  // more than one chunk
  s.write("coupon.com", eicar());
  fs::create_directory(s.path() / "folder");
  // For a find, detail is the signature's whole name; for the other verdicts it is a part of the
  // message to look for. An empty one is found at position 0 of anything, so for the clean files
  // the verdict alone is tested.
  struct Case {
    std::string file;
    Verdict verdict;
    std::string detail;
  } cases[] = {
      {"clean.txt", Verdict::kClean, ""},
      {"empty.dat", Verdict::kClean, ""},
      {"big.bin", Verdict::kClean, ""},
      {"coupon.com", Verdict::kFound, "Eicar-Test-Signature.UNOFFICIAL"},
      {"folder", Verdict::kFault, "not a plain file"},
      {"missing.txt", Verdict::kFault, "cannot open"},
  };
  Connection tcp = daemon.connection(Mode::kStream);
  // A HOST:PORT address goes with kStream only, since an open descriptor can be passed over a
  // local socket but not over TCP. Hence the copy is taken from the streaming connection and just
  // its address is changed.
  tcp.socket = daemon.tcp_address();
  for (Connection connection :
       {daemon.connection(Mode::kDescriptor), daemon.connection(Mode::kStream), tcp}) {
    for (const Case& c : cases) {
      ScanResult r = clamd::clamd_scan_file(connection, s / c.file);
      std::string label = c.file + " " + connection.socket +
                          (connection.mode == Mode::kStream ? " streamed" : " by descriptor");
      // The std::string on one side makes this a comparison of text, even if name() hands back a
      // char pointer.
      EXPECT_EQ(name(r.verdict), std::string(name(c.verdict))) << label << ": " << r.detail;
      if (c.verdict == Verdict::kFound) {
        EXPECT_EQ(r.detail, c.detail) << label;
      } else {
        EXPECT_NE(r.detail.find(c.detail), std::string::npos) << label << ": " << r.detail;
      }
    }
  }

  // A daemon configured on TCP only is used when its port answers, with
  // the files' bytes; a port where nothing listens leaves clamscan.
  const std::string conf = "TCPSocket " + tcp.socket.substr(tcp.socket.rfind(':') + 1) +
                           "\nTCPAddr 127.0.0.1\n";
  clamd::Plan p = clamd::plan(nullptr, nullptr, conf);
  EXPECT_TRUE(p.use_clamd) << p.note;
  EXPECT_EQ(p.connection.socket, tcp.socket);
  EXPECT_EQ(p.connection.mode, Mode::kStream);
  EXPECT_TRUE(clamd::reachable(p.connection));
  daemon.kill();
  // The port may go on answering for a moment after the kill. The loop gives it up to 100 pauses
  // of 50 ms, 5 s plus the time of the probes, so that the next plan() does not meet a daemon
  // still on its way out.
  for (int i = 0; i < 100 && clamd::reachable(p.connection); ++i) testing_support::pause_us(50000);
  // The plan has to be made anew: whether the port takes a connection is tried while planning, and
  // the old plan was made when it did.
  p = clamd::plan(nullptr, nullptr, conf);
  EXPECT_FALSE(p.use_clamd);
  EXPECT_NE(p.note.find("no clamd listens at " + tcp.socket), std::string::npos) << p.note;
}

TEST(Clamd, FoldersScannedWholeAndNothingUnscannablePassed) {
  SKIP_WITHOUT_SOCKETS();
  PrivateClamd daemon(CLAMD_PRIVATE, std::string(SAMPLE_DIR) + "/eicar.hdb");
  ASSERT_TRUE(daemon.ready()) << daemon.why_not();
  Scratch s;
  fs::create_directories(s.path() / "empty");
  fs::create_directories(s.path() / "clean/SUB/DEEPER");
  s.write("clean/README.TXT", "nothing to see\r\n");
  // The length is given because the bytes begin with a NUL: built from the literal alone, the
  // string would end there and the file would be empty.
  s.write("clean/SUB/DATA.BIN", std::string("\x00\x01\x02", 3));
  fs::create_directories(s.path() / "infected/DEEP/DOWN");
  s.write("infected/README.TXT", "nothing to see\r\n");
  s.write("infected/COUPON.COM", eicar());
  s.write("infected/DEEP/DOWN/AGAIN.COM", eicar());
  fs::create_directories(s.path() / "outside");
  s.write("outside/COUPON.COM", eicar());
  fs::create_directories(s.path() / "linked");
  // The link leads to an infected file on purpose. A walk that followed it would answer found, one
  // that skipped it would answer clean, and the fault expected below tells both from the right
  // behaviour. The linked folder after it does the same for folders.
  fs::create_symlink(s.path() / "outside/COUPON.COM", s.path() / "linked/COUPON.COM");
  fs::create_directories(s.path() / "linkeddir");
  fs::create_directory_symlink(s.path() / "outside", s.path() / "linkeddir/OUT");
  fs::create_directories(s.path() / "pipe");
  // Opening a pipe to read waits until someone writes to it, and nobody does here. The walk must
  // therefore refuse it by its type before trying to open it, or the scan would hang.
  ASSERT_EQ(testing_support::run("/usr/bin/mkfifo", {s / "pipe/FIFO"}).exit_code, 0);
  s.write("afile", "not a folder");
  struct Case {
    std::string dir;
    Verdict verdict;
    std::vector<std::string> found;  // files, in order of name
    std::string detail;              // a part of the fault's message
  } cases[] = {
      {"empty", Verdict::kClean, {}, ""},
      {"clean", Verdict::kClean, {}, ""},
      {"infected", Verdict::kFound, {"infected/COUPON.COM", "infected/DEEP/DOWN/AGAIN.COM"}, ""},
      {"linked", Verdict::kFault, {}, "linked/COUPON.COM: not a plain file or folder"},
      {"linkeddir", Verdict::kFault, {}, "not a plain file or folder"},
      {"pipe", Verdict::kFault, {}, "pipe/FIFO: not a plain file or folder"},
      {"missing", Verdict::kFault, {}, "cannot read the folder"},
      {"afile", Verdict::kFault, {}, "cannot read the folder"},
  };
  for (const Case& c : cases) {
    std::vector<clamd::Finding> found;
    ScanResult r = clamd::clamd_scan_folder(daemon.connection(Mode::kDescriptor), s / c.dir, found);
    EXPECT_EQ(name(r.verdict), std::string(name(c.verdict))) << c.dir << ": " << r.detail;
    std::vector<std::string> files;
    for (const clamd::Finding& f : found) {
      // Paths are cut back to the scratch folder, whose own name the table cannot know: a find
      // reads infected/COUPON.COM.
      files.push_back(fs::relative(f.file, s.path()).string());
      EXPECT_EQ(f.signature, "Eicar-Test-Signature.UNOFFICIAL") << f.file;
    }
    // The findings come in the order of the walk, and a file system lists a folder in no promised
    // order. Sorting makes them comparable with the table, which is why its lists must stay in
    // order of name.
    std::sort(files.begin(), files.end());
    // A fault has no list of finds to compare; its message, checked below, is what counts there.
    if (c.verdict != Verdict::kFault) {
      EXPECT_EQ(files, c.found) << c.dir;
    }
    EXPECT_NE(r.detail.find(c.detail), std::string::npos) << c.dir << ": " << r.detail;
  }
}

// Run as root, the private daemon is nobody: a file it may not read by its
// name is still scanned, since it gets the file itself.
TEST(Clamd, NeedsNoRightToReadTheWorkFolder) {
  SKIP_WITHOUT_SOCKETS();
  PrivateClamd daemon(CLAMD_PRIVATE, std::string(SAMPLE_DIR) + "/eicar.hdb");
  ASSERT_TRUE(daemon.ready()) << daemon.why_not();
  Scratch s;
  fs::create_directory(s.path() / "work");
  s.write("work/COUPON.COM", eicar());
  fs::permissions(s.path() / "work", fs::perms::owner_all);
  // The folder is left at 0700 and the file at 0600, so another user can neither pass through the
  // one nor read the other.
  fs::permissions(s.path() / "work/COUPON.COM", fs::perms::owner_read | fs::perms::owner_write);
  std::string path = s / "work/COUPON.COM";

  // By name, the daemon is refused the file.
  host::DaemonSocket raw;
  Connection c = daemon.connection(Mode::kDescriptor);
  ASSERT_EQ(raw.connect(c.socket, 5000), host::Code::kOk);
  // SCAN hands over a path that the daemon opens with its own rights, unlike FILDES and INSTREAM.
  // The NUL that ends a z command is added as a char, since one written inside the literal would
  // be lost when it becomes a string.
  ASSERT_EQ(raw.send(std::string("zSCAN ") + path + '\0', 5000), host::Code::kOk);
  std::string reply;
  char buf[512];
  // A reply may arrive in pieces, so reading goes on until its NUL is there or the connection ends
  // (got is 0). Starting got at 1 lets the first round run.
  for (size_t got = 1; got > 0 && reply.find('\0') == std::string::npos;) {
    ASSERT_EQ(raw.receive(buf, sizeof buf, got, 30000), host::Code::kOk);
    reply.append(buf, got);
  }
  // FOUND means the daemon could open the file by its name, so the scans below would prove nothing
  // about rights. The skip also leaves the test at this point.
  if (reply.find("FOUND") != std::string::npos)
    GTEST_SKIP() << "the private clamd runs with the test's own rights (the test is not root)";
  EXPECT_NE(reply.find("ERROR"), std::string::npos) << clamd::shown(reply);

  for (Mode mode : {Mode::kDescriptor, Mode::kStream}) {
    ScanResult r = clamd::clamd_scan_file(daemon.connection(mode), path);
    EXPECT_EQ(name(r.verdict), std::string("found")) << r.detail;
  }
}

TEST(Clamd, NoDaemonIsAFault) {
  SKIP_WITHOUT_SOCKETS();
  Scratch s;
  s.write("clean.txt", "nothing to see\r\n");
  // The three names fail in different ways: nothing at the path, a plain file where a socket
  // should be, and a name of 212 characters, more than the 108 bytes a local socket's address
  // holds on Linux. The last must be refused as a name, not cut to fit.
  struct Case {
    std::string socket;
    std::string detail;
  } cases[] = {
      {s / "missing.sock", "cannot connect"},
      {s / "clean.txt", "cannot connect"},
      {"/" + std::string(200, 'x') + "/clamd.sock", "not a usable socket name"},
  };
  for (const Case& c : cases) {
    for (Mode mode : {Mode::kDescriptor, Mode::kStream}) {
      Connection conn;
      conn.socket = c.socket;
      conn.mode = mode;
      std::string why;
      EXPECT_FALSE(clamd::reachable(conn, &why)) << c.socket;
      EXPECT_NE(why.find(c.detail), std::string::npos) << why;
      // The file scanned exists and can be read, so the fault can come from the connection alone,
      // and it must give the same reason as reachable() did.
      ScanResult r = clamd::clamd_scan_file(conn, s / "clean.txt");
      EXPECT_EQ(name(r.verdict), std::string("fault")) << c.socket;
      EXPECT_NE(r.detail.find(c.detail), std::string::npos) << r.detail;
    }
  }
}

TEST(Clamd, ADaemonKilledMidBatchFaultsEveryLaterFile) {
  SKIP_WITHOUT_SOCKETS();
  for (Mode mode : {Mode::kDescriptor, Mode::kStream}) {
    // Each mode needs a daemon of its own, because the round before has killed its one.
    PrivateClamd daemon(CLAMD_PRIVATE, std::string(SAMPLE_DIR) + "/eicar.hdb");
    ASSERT_TRUE(daemon.ready()) << daemon.why_not();
    Scratch s;
    std::vector<std::string> batch;
    for (int i = 0; i < 6; ++i) {
      batch.push_back(s / ("FILE" + std::to_string(i) + ".TXT"));
      testing_support::write_file(batch.back(), "file " + std::to_string(i) + "\r\n");
    }
    for (size_t i = 0; i < batch.size(); ++i) {
      // The kill falls between two scans: files 0 and 1 are clean, and 2 to 5 must each be a
      // fault. As each scan opens its own connection, nothing learnt from the earlier answers may
      // carry over to a later file.
      if (i == 2) daemon.kill();
      ScanResult r = clamd::clamd_scan_file(daemon.connection(mode), batch[i]);
      EXPECT_EQ(name(r.verdict), std::string(i < 2 ? "clean" : "fault")) << i << ": " << r.detail;
    }
    EXPECT_FALSE(clamd::reachable(daemon.connection(mode)));
  }
}

// Of a key set twice clamd takes the first value, as read_config does: a
// daemon whose MaxFileSize 1M stands before a MaxFileSize 2047M reports a
// file of 2 MiB as past its limit, one with the two lines the other way
// round passes it. config_problem names both lines either way.
TEST(Clamd, OfAKeySetTwiceTheDaemonTakesTheFirst) {
  SKIP_WITHOUT_SOCKETS();
  Scratch s;
  // At 2097152 bytes the file is past 1M and well within 2047M, so the verdict shows which of the
  // two lines the daemon obeyed.
  s.write("big.bin", std::string(2 << 20, 'x'));
  for (bool small_first : {true, false}) {
    const std::string small = "MaxFileSize 1M\n", large = "MaxFileSize 2047M\n";
    s.write("base.conf", "AlertExceedsMax yes\n" + (small_first ? small + large : large + small));
    PrivateClamd daemon(CLAMD_PRIVATE, std::string(SAMPLE_DIR) + "/eicar.hdb", false, s / "base.conf");
    ASSERT_TRUE(daemon.ready()) << daemon.why_not();
    std::string conf = testing_support::read_file(daemon.config());
    ScanResult r = clamd::clamd_scan_file(daemon.connection(Mode::kDescriptor), s / "big.bin");
    EXPECT_EQ(name(r.verdict), std::string(small_first ? "found" : "clean")) << r.detail;
    if (small_first) {
      EXPECT_EQ(r.detail, "Heuristics.Limits.Exceeded.MaxFileSize");
    }
    // first() points into the Config, which is a temporary here and lives until the end of this
    // statement. Keeping the pointer for a later line would leave it dangling.
    EXPECT_EQ(clamd::read_config(conf).first("MaxFileSize")->value, small_first ? "1M" : "2047M");
    // The 2 is made 64 bits wide before the shift, as 2 << 30 is one more than a 32-bit int can
    // hold.
    EXPECT_NE(clamd::config_problem(conf, uint64_t{2} << 30, 20000, 600)
                  .find("MaxFileSize is set more than once, on lines 2 and 3 (clamd takes line 2)"),
              std::string::npos);
  }
}
TEST(Clamd, MalformedOverlongOrMissingRepliesAreFaults) {
  SKIP_WITHOUT_SOCKETS();
  Scratch s;
  s.write("clean.txt", "nothing to see\r\n");
  s.write("big.bin", std::string(8 << 20, 'x'));
  const size_t fildes = 9;  // zFILDES, its NUL and the byte that carries the file
  const std::string nul(1, '\0');
  struct Case {
    std::string label;
    std::string file;
    Mode mode;
    std::string reply;
    size_t take;
    int hold_ms;
    std::string detail;
    int deadline_ms = 0;  // the deadline of the whole scan, if any
  } cases[] = {
      {"overlong", "clean.txt", Mode::kDescriptor, std::string(5000, 'A'), fildes, 0, "longer than 1024"},
      {"overlong with its end", "clean.txt", Mode::kDescriptor,
       "fd[9]: " + std::string(2000, 'A') + " FOUND" + nul, fildes, 0, "longer than 1024"},
      {"no end", "clean.txt", Mode::kDescriptor, "fd[9]: OK", fildes, 0, "cut short: fd[9]: OK"},
      {"nothing", "clean.txt", Mode::kDescriptor, "", fildes, 0, "closed without a reply"},
      {"newline form", "clean.txt", Mode::kDescriptor, "fd[9]: OK\n", fildes, 0, "cut short"},
      {"garbage", "clean.txt", Mode::kDescriptor, "\x1b]0;owned\x07 OK" + nul, fildes, 0,
       "unexpected reply: \\x1B]0;owned\\x07 OK"},
      {"other subject", "clean.txt", Mode::kStream, "fd[9]: OK" + nul, 10 + 4 + 16 + 4, 0,
       "unexpected"},
      // Clean, then a finding: the first reply is no verdict when more follows.
      {"two replies", "clean.txt", Mode::kDescriptor,
       "fd[9]: OK" + nul + "fd[9]: Eicar-Test-Signature FOUND" + nul, fildes, 0,
       "more than the one reply"},
      {"bytes after the end", "clean.txt", Mode::kStream, "stream: OK" + nul + "junk",
       10 + 4 + 16 + 4, 0, "more than the one reply"},
      {"a NUL inside", "clean.txt", Mode::kDescriptor, "fd[9]: O" + nul + "K" + nul, fildes, 0,
       "more than the one reply"},
      {"held open after the reply", "clean.txt", Mode::kDescriptor, "fd[9]: OK" + nul, fildes,
       3000, "the connection stayed open after the reply fd[9]: OK", 1000},
      {"silence", "clean.txt", Mode::kDescriptor, "", fildes, 1500, "no answer in time"},
      {"silence past the deadline", "clean.txt", Mode::kDescriptor, "", fildes, 3000,
       "no answer in time", 300},
      {"half a reply, then silence", "clean.txt", Mode::kDescriptor, "fd[9]: O", fildes, 1500,
       "no answer in time (after fd[9]: O)"},
      {"gone mid-file", "big.bin", Mode::kStream, "", 100, 0, "cannot send"},
      {"gone mid-file with a reason", "big.bin", Mode::kStream,
       "INSTREAM size limit exceeded. ERROR" + nul, 100, 0, "size limit exceeded"},
  };
  for (const Case& c : cases) {
    std::string socket = s / "fake.sock";
    ScanResult r;
    {
      testing_support::FakeClamd fake(socket, {c.reply}, c.take, c.hold_ms);
      Connection conn;
      conn.socket = socket;
      conn.mode = c.mode;
      conn.reply_timeout_ms = c.deadline_ms ? 10000 : 500;
      conn.send_timeout_ms = 500;
      auto start = std::chrono::steady_clock::now();
      if (c.deadline_ms) conn.deadline = start + std::chrono::milliseconds(c.deadline_ms);
      r = clamd::clamd_scan_file(conn, s / c.file);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << c.label;
      EXPECT_EQ(fake.scans(), 1) << c.label;
    }
    EXPECT_EQ(name(r.verdict), std::string("fault")) << c.label << ": " << r.detail;
    EXPECT_NE(r.detail.find(c.detail), std::string::npos) << c.label << ": " << r.detail;
    // The garbage row sends an escape sequence that could set a terminal's title; its control
    // bytes must come out as \x1B and \x07.
    EXPECT_TRUE(printable(r.detail)) << c.label;
  }
}

// A folder's files go to the daemon several at once, up to the
// connection's in_flight, and each reply is read on its own file's
// connection: the stand-in answers the held requests last first, naming
// each file's own number in its finding, and every finding lands on its
// file. A file past largest_file is not sent.
TEST(Clamd, SeveralFilesInFlightEachReplyToItsFile) {
  SKIP_WITHOUT_SOCKETS();
  Scratch s;
  fs::create_directories(s.path() / "tree/SUB");
  // Odd numbers go to SUB, and multiples of 3 are marked EVIL: F0 and F6 in tree, F3 in tree/SUB.
  // Finds thus come from both folders, with clean files between them.
  for (int i = 0; i < 8; ++i)
    s.write((i % 2 ? "tree/SUB/F" : "tree/F") + std::to_string(i) + ".DAT",
            (i % 3 == 0 ? "EVIL " : "clean ") + std::to_string(i));
  s.write("tree/BIG.DAT", std::string(100, 'x'));
  const std::string nul(1, '\0');
  // The answer is built from the bytes received, so a mix-up shows: "EVIL 3" gives Evil.File3,
  // which must land on F3.DAT. The order of arrival, the second argument, plays no part.
  auto by_content = [&](const std::string& bytes, int) {
    return bytes.rfind("EVIL ", 0) == 0 ? "stream: Evil.File" + bytes.substr(5) + " FOUND" + nul
                                        : "stream: OK" + nul;
  };
  for (size_t in_flight : {size_t{1}, size_t{4}}) {
    SCOPED_TRACE(in_flight);
    // One at a time, each is answered when no other comes: soon.
    testing_support::GatheringFakeClamd fake(s / "fake.sock", 4, by_content, in_flight == 1 ? 300 : 2000);
    Connection c;
    c.socket = s / "fake.sock";
    c.mode = Mode::kStream;
    c.in_flight = in_flight;
    // BIG.DAT has 100 bytes and is over this limit; the other files have 6 or 7.
    c.largest_file = 50;
    std::vector<clamd::Finding> found;
    ScanResult r = clamd::clamd_scan_folder(c, s / "tree", found);
    EXPECT_EQ(name(r.verdict), std::string("found")) << r.detail;
    std::vector<std::string> got;
    // Each entry is name, signature and size. BIG.DAT has no signature, hence the two blanks in
    // "BIG.DAT  100".
    for (const clamd::Finding& f : found)
      got.push_back(fs::path(f.file).filename().string() + " " + f.signature + " " +
                    std::to_string(f.too_large));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"BIG.DAT  100", "F0.DAT Evil.File0 0",
                                             "F3.DAT Evil.File3 0", "F6.DAT Evil.File6 0"}));
    // Eight of the nine files arrive: BIG.DAT is reported from its size without being sent.
    EXPECT_EQ(fake.scans(), 8);
    // Equality tests both sides: the client never goes over in_flight, and with 4 it really does
    // fill all four places.
    EXPECT_EQ(fake.most_held(), static_cast<int>(in_flight));
  }

  // One bad reply among files in flight is the scan's fault, naming its
  // file, and no finding is handed back.
  auto one_bad = [&](const std::string& bytes, int) {
    return bytes == "clean 4" ? "stream: OK" + nul + "stream: OK" + nul : by_content(bytes, 0);
  };
  testing_support::GatheringFakeClamd fake(s / "bad.sock", 4, one_bad);
  // largest_file keeps its default here, so BIG.DAT is sent too and answered OK.
  Connection c;
  c.socket = s / "bad.sock";
  c.mode = Mode::kStream;
  c.in_flight = 4;
  std::vector<clamd::Finding> found;
  ScanResult r = clamd::clamd_scan_folder(c, s / "tree", found);
  EXPECT_EQ(name(r.verdict), std::string("fault")) << r.detail;
  EXPECT_NE(r.detail.find("F4.DAT: more than the one reply"), std::string::npos) << r.detail;
  // The tree still holds three EVIL files, yet the list must be empty: a caller must not take part
  // of a failed scan for its result.
  EXPECT_TRUE(found.empty());
}

}  // namespace
