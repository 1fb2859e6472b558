// The clamd client against a clamd of the test's own and against stand-ins
// that answer what no daemon should.
#include "tools/clamd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "host/socket.h"
#include "host/testing/testing.h"
#include "tools/testing/eicar.h"
#include "tools/private_clamd.h"

// The daemon's tests need Unix domain sockets and a clamd started here,
// which only the POSIX host has; on Windows, clamdtcp_test scans over TCP.
#ifdef _WIN32
#define SKIP_WITHOUT_SOCKETS() \
  GTEST_SKIP() << "this host has no Unix domain sockets, and starts no clamd of its own "  \
                  "(clamdtcp_test scans through one on TCP)"
#else
// A no-op that still needs the semicolon written at each use, so a test reads the same on both
// hosts. On Windows GTEST_SKIP returns from the test body, so this stands first, before a daemon
// or socket is made.
#define SKIP_WITHOUT_SOCKETS() (void)0
#endif

namespace {

namespace fs = std::filesystem;
using clamd::Connection;
using clamd::ScanResult;
using testing_support::RunResult;
using testing_support::Scratch;
using Verdict = ScanResult::Verdict;
using Mode = Connection::Mode;

using testing_support::PrivateClamd;

using testing_support::eicar;

// A verdict as a word, so that a failed comparison prints text. Callers wrap one side in
// std::string, because EXPECT_EQ on two `const char*` would compare the pointers and not the
// letters.
const char* name(Verdict v) {
  switch (v) {
    case Verdict::kClean: return "clean";
    case Verdict::kFound: return "found";
    case Verdict::kFault: return "fault";
  }
  return "?";
}

// Accepts 0x20 to 0x7E and nothing else: the escape byte 0x1B fails, and so does 0xC3, the first
// byte of an accented letter in UTF-8. An empty string passes.
bool printable(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
  return true;
}

TEST(ClamdReply, ParsedStrictly) {
  struct Case {
    std::string reply;
    // Which subject the parser is to expect: true for "fd[N]", false for "stream". The same reply
    // can pass under one and be a fault under the other, as "stream: OK" does in the table.
    bool descriptor;
    Verdict verdict;
    std::string detail;  // the name, or a part of the fault's message
  } cases[] = {
      {"stream: OK", false, Verdict::kClean, ""},
      {"fd[9]: OK", true, Verdict::kClean, ""},
      {"fd[123]: Eicar-Test-Signature FOUND", true, Verdict::kFound, "Eicar-Test-Signature"},
      {"stream: Heuristics.Limits.Exceeded.MaxFileSize FOUND", false, Verdict::kFound,
       "Heuristics.Limits.Exceeded.MaxFileSize"},
      {"stream: Win.Test(44d88612fea8a8f36de82e1278abb02f:68) FOUND", false, Verdict::kFound,
       "Win.Test(44d88612fea8a8f36de82e1278abb02f:68)"},
      {"INSTREAM size limit exceeded. ERROR", false, Verdict::kFault, "StreamMaxLength"},
      {"fd[9]: Not a regular file. ERROR", true, Verdict::kFault, "reports an error"},
      {"UNKNOWN COMMAND", true, Verdict::kFault, "unexpected reply: UNKNOWN COMMAND"},
      {"COMMAND READ TIMED OUT", false, Verdict::kFault, "unexpected"},
      {"", false, Verdict::kFault, "unexpected"},
      // The subject of the other mode, or none.
      {"stream: OK", true, Verdict::kFault, "unexpected"},
      {"fd[9]: OK", false, Verdict::kFault, "unexpected"},
      {"OK", false, Verdict::kFault, "unexpected"},
      {"fd[]: OK", true, Verdict::kFault, "unexpected"},
      {"fd[x]: OK", true, Verdict::kFault, "unexpected"},
      {"fd[99999999999999]: OK", true, Verdict::kFault, "unexpected"},
      // OK must be all there is.
      {"stream: OK ", false, Verdict::kFault, "unexpected"},
      {"stream: OKAY", false, Verdict::kFault, "unexpected"},
      {"stream:  OK", false, Verdict::kFault, "unexpected"},
      // A name must be one printable word of a sane length.
      {"stream:  FOUND", false, Verdict::kFault, "unexpected"},
      {"stream: FOUND", false, Verdict::kFault, "unexpected"},
      {"stream: Two Words FOUND", false, Verdict::kFault, "unexpected"},
      {"stream: \x1b[2JBad FOUND", false, Verdict::kFault, "\\x1B[2JBad"},
      {"stream: Caf\xc3\xa9 FOUND", false, Verdict::kFault, "Caf\\xC3\\xA9"},
      {"stream: " + std::string(300, 'N') + " FOUND", false, Verdict::kFault, "..."},
      {"stream: Eicar FOUNDX", false, Verdict::kFault, "unexpected"},
  };
  for (const Case& c : cases) {
    ScanResult r = clamd::parse_reply(c.reply, c.descriptor);
    // The label goes through shown(), since some rows hold raw escape bytes that would otherwise
    // reach the terminal of whoever runs the test.
    EXPECT_EQ(name(r.verdict), std::string(name(c.verdict))) << clamd::shown(c.reply);
    // A signature's name must come back whole and unchanged. For the other verdicts a part is
    // enough; a clean row's empty detail is found in any text, so there the verdict alone decides.
    if (c.verdict == Verdict::kFound) {
      EXPECT_EQ(r.detail, c.detail);
    } else {
      EXPECT_NE(r.detail.find(c.detail), std::string::npos) << r.detail;
    }
    EXPECT_TRUE(printable(r.detail)) << r.detail;
  }
}

TEST(ClamdSocket, FromTheEnvironmentTheConfigurationOrDebiansDefault) {
  Scratch s;
  // Each line tries one rule of the reader: a comment is passed over, LocalSocketMode is not taken
  // for LocalSocket though it begins with it, blanks around the value and the carriage return are
  // dropped, and the first LocalSocket wins over the second. TCPSocket stands earlier in the file
  // and still loses to the local socket.
  s.write("plain.conf", "# LocalSocket /commented/out\nUser clamav\nLocalSocketMode 666\n"
                        "TCPSocket 3310\n"
                        "  LocalSocket   /run/own/clamd.sock  \r\nLocalSocket /second\n");
  s.write("tcp.conf", "LocalSocketGroup clamav\nTCPSocket 3310\nTCPAddr 10.0.0.7\nTCPAddr 10.0.0.8\n");
  // No TCPAddr means the daemon listens on every address, and the client then uses this machine's
  // own, 127.0.0.1.
  s.write("any.conf", "TCPSocket 3311\n");
  // An IPv6 address has colons of its own, so the result carries brackets, [::1]:3312, to keep the
  // port apart from it.
  s.write("v6.conf", "TCPSocket 3312\r\nTCPAddr ::1\n");
  s.write("none.conf", "LocalSocketGroup clamav\n# TCPSocket 3310\n");
#ifdef _WIN32
  const std::string fallback;  // no daemon unless one is configured
#else
  const std::string fallback = "/var/run/clamav/clamd.ctl";
#endif
  struct Case {
    // nullptr is a variable that is not set, "" one that is set to nothing. Both must lead on to
    // the configuration file.
    const char* env;
    std::string config;
    std::string socket;
  } cases[] = {
      {"/env/clamd.sock", s / "plain.conf", "/env/clamd.sock"},
      {"127.0.0.1:3399", s / "plain.conf", "127.0.0.1:3399"},
      {"", s / "plain.conf", "/run/own/clamd.sock"},  // the local socket before TCP
      {nullptr, s / "plain.conf", "/run/own/clamd.sock"},
      {nullptr, s / "tcp.conf", "10.0.0.7:3310"},
      {nullptr, s / "any.conf", "127.0.0.1:3311"},
      {nullptr, s / "v6.conf", "[::1]:3312"},
      {nullptr, s / "none.conf", fallback},
      {nullptr, s / "missing.conf", fallback},
  };
  // The label swaps a null `env` for a dash, because streaming a null `const char*` is undefined.
  for (const Case& c : cases)
    EXPECT_EQ(clamd::default_socket(c.env, c.config), c.socket) << (c.env ? c.env : "-") << " " << c.config;
}

// What a daemon's configuration must say before uploads are scanned by it:
// the alerts on, the limits at least the unpack bounds (here 2 GiB, 20000
// members, 600 s), 0 meaning no limit; clamd's defaults where it is silent.
TEST(ClamdSocket, TcpAddressesAreToldFromPaths) {
  struct Case {
    std::string address;
    bool tcp;
    // Compared only when `tcp` is true. The host is expected without its brackets, "::1" for
    // "[::1]:65535", and the port as text within 1 to 65535, so that 0 and 65536 are both refused.
    std::string host, port;
  } cases[] = {
      {"127.0.0.1:3310", true, "127.0.0.1", "3310"},
      {"localhost:1", true, "localhost", "1"},
      {"[::1]:65535", true, "::1", "65535"},
      {"clamd.example-area.net:3310", true, "clamd.example-area.net", "3310"},
      {"/var/run/clamav/clamd.ctl", false, "", ""},
      {"C:\\ClamAV\\clamd.sock", false, "", ""},
      {"/run/a:3310", false, "", ""},
      {"host:0", false, "", ""},
      {"host:65536", false, "", ""},
      {"host:33x", false, "", ""},
      {":3310", false, "", ""},
      {"host:", false, "", ""},
      {"[::1:3310", false, "", ""},
      {"ho st:3310", false, "", ""},
  };
  for (const Case& c : cases) {
    // Made anew for each row, so that no value left from the row before can satisfy a check. The
    // variable `host` hides the namespace of that name, yet `host::tcp_address` still resolves,
    // since a lookup before `::` passes over variables.
    std::string host, port;
    EXPECT_EQ(host::tcp_address(c.address, host, port), c.tcp) << c.address;
    if (c.tcp) {
      EXPECT_EQ(host, c.host) << c.address;
      EXPECT_EQ(port, c.port) << c.address;
    }
  }
}

TEST(ClamdLimits, AlertsOnAndLimitsAtLeastTheUnpackBounds) {
  // The three alerts that must be on. Rows leave this string out, or add a later "no" line, to see
  // each one reported.
  const std::string alerts = "AlertExceedsMax yes\nAlertEncrypted yes\nAlertBrokenExecutables yes\n";
  // Values that just meet the bounds or exceed them. 2047M is 2047 * 1048576 = 2146435072, the
  // very figure the MaxFileSize message asks for, 1 MiB under the 2 GiB bound; MaxScanSize is held
  // to the full 2147483648. The 600 seconds become 600000 ms.
  const std::string limits = "MaxFileSize 2047M\nMaxScanSize 4000M\nMaxFiles 20000\nMaxScanTime 600000\n";
  // `problem` is compared as a whole, so wording, order and the "; " between problems all count. A
  // line added after `limits` overrides the earlier one with its key, the reverse of LocalSocket,
  // where the first wins. A key that is absent is judged by its default, such as 100M for
  // MaxFileSize.
  struct Case { std::string conf, problem; } cases[] = {
      {alerts + limits, ""},
      {"# a comment\n\t" + alerts + limits + "MaxFileSize 0\nMaxScanSize 0\r\n", ""},
      {alerts + "MaxFileSize 2G\nMaxScanSize 4g\nMaxFiles 0\nMaxScanTime 0\n", ""},
      {limits, "AlertExceedsMax must be yes; AlertEncrypted must be yes; "
               "AlertBrokenExecutables must be yes"},
      {alerts + limits + "AlertEncrypted no\n", "AlertEncrypted must be yes"},  // the last one counts
      {alerts, "MaxFileSize must be at least 2146435072 bytes (or 0, no limit), not 100M; "
               "MaxScanSize must be at least 2147483648 bytes (or 0, no limit), not 400M; "
               "MaxFiles must be at least 20000 (or 0, no limit), not 10000; "
               "MaxScanTime must be at least 600000 ms (or 0, no limit), not 120000"},
      {alerts + limits + "MaxFileSize 25M\n", "MaxFileSize must be at least 2146435072 bytes (or 0, no limit), not 25M"},
      {alerts + limits + "MaxFiles lots\n", "MaxFiles is no number: lots"},
      {alerts + limits + "MaxFiles 1\x1b\n", "MaxFiles is no number: 1\\x1B"},
  };
  // The bound is built as uint64_t because 2 << 30 is 2147483648, one more than a 32-bit int can
  // hold.
  for (const Case& c : cases)
    EXPECT_EQ(clamd::limits_problem(c.conf, uint64_t{2} << 30, 20000, 600), c.problem) << c.conf;
  // A daemon sent the files' bytes must take a file as long as the bound;
  // clamd's default is 100M.
  EXPECT_EQ(clamd::limits_problem(alerts + limits, uint64_t{2} << 30, 20000, 600, true),
            "StreamMaxLength must be at least 2147483648 bytes (or 0, no limit), not 100M");
  // 4000M is 4194304000 bytes, above the 2147483648 asked for, so the one problem that streaming
  // added is gone.
  EXPECT_EQ(clamd::limits_problem(alerts + limits + "StreamMaxLength 4000M\n", uint64_t{2} << 30,
                                  20000, 600, true), "");
  // Smaller bounds ask less of the daemon.
  EXPECT_EQ(clamd::limits_problem(alerts + "MaxFileSize 25M\nMaxScanSize 25M\nMaxFiles 100\n"
                                  "MaxScanTime 10000\n", 25u << 20, 100, 10), "");
}

TEST(ClamdPlan, TheDaemonWhenOneIsNamedOrThereElseClamscanWithANote) {
  SKIP_WITHOUT_SOCKETS();
  Scratch s;
  host::LocalListener listening;
  // The listener stays in scope for the whole table, which keeps the socket in place. Nothing here
  // accepts a connection or answers PING, so the rows that pick there.sock show that plan() goes
  // by the socket being there and not by an answer.
  ASSERT_EQ(listening.listen(s / "there.sock"), "");
  s.write("there.conf", "LocalSocket " + (s / "there.sock") + "\n");
  s.write("gone.conf", "LocalSocket " + (s / "gone.sock") + "\n");
  struct Case {
    const char* env_socket;
    const char* env_db;
    std::string config;
    bool use_clamd;
    // Expected even where clamscan is chosen: the plan still carries the socket it worked out,
    // such as gone.sock.
    std::string socket;
    // A note is due in one case only: nothing was named in the environment and the configured
    // daemon is not there. Choosing clamscan by naming a database gives none.
    bool note;
  } cases[] = {
      // Named: that daemon, whether it is there or not.
      {"/named.sock", nullptr, s / "there.conf", true, "/named.sock", false},
      {"/named.sock", "/db/eicar.hdb", s / "there.conf", true, "/named.sock", false},
      // A database named for clamscan: clamscan, daemon or not.
      {nullptr, "/db/eicar.hdb", s / "there.conf", false, s / "there.sock", false},
      {"", "/db/eicar.hdb", s / "gone.conf", false, s / "gone.sock", false},
      // Neither: the configured daemon when its socket is there.
      {nullptr, nullptr, s / "there.conf", true, s / "there.sock", false},
      {"", "", s / "there.conf", true, s / "there.sock", false},
      {nullptr, nullptr, s / "gone.conf", false, s / "gone.sock", true},
  };
  for (const Case& c : cases) {
    clamd::Plan p = clamd::plan(c.env_socket, c.env_db, c.config);
    std::string label = std::string(c.env_socket ? c.env_socket : "-") + " " +
                        (c.env_db ? c.env_db : "-") + " " + c.config;
    EXPECT_EQ(p.use_clamd, c.use_clamd) << label;
    EXPECT_EQ(p.connection.socket, c.socket) << label;
    EXPECT_EQ(!p.note.empty(), c.note) << label << ": " << p.note;
    if (c.note) {
      // The note must name the socket that was looked for and the package that provides the
      // daemon, so that an operator can act on it.
      EXPECT_NE(p.note.find(c.socket), std::string::npos) << p.note;
      EXPECT_NE(p.note.find("clamav-daemon"), std::string::npos) << p.note;
    }
  }
}

TEST(Clamd, CleanAndInfectedFilesInBothModesAndOverTcp) {
  SKIP_WITHOUT_SOCKETS();
  // The third argument is passed in this test alone, the one that also reaches the daemon through
  // tcp_address().
  PrivateClamd daemon(CLAMD_PRIVATE, std::string(SAMPLE_DIR) + "/eicar.hdb", true);
  ASSERT_TRUE(daemon.ready()) << daemon.why_not();
  Scratch s;
  s.write("clean.txt", "nothing to see\r\n");
  s.write("empty.dat", "");
  // 3 MiB and 3 bytes make 3145731, an odd length, so with chunks of any even size the last one is
  // a short one.
  s.write("big.bin", std::string(3 << 20, '\x55') + "end");  // more than one chunk
  s.write("coupon.com", eicar());
  fs::create_directory(s.path() / "folder");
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
  // Starts as a copy of the streaming connection and changes only the address. It has to stream,
  // since an open descriptor can be passed over a Unix domain socket but not over TCP.
  Connection tcp = daemon.connection(Mode::kStream);
  tcp.socket = daemon.tcp_address();
  for (Connection connection :
       {daemon.connection(Mode::kDescriptor), daemon.connection(Mode::kStream), tcp}) {
    for (const Case& c : cases) {
      // The same six files go through all three connections, and the verdict must not depend on
      // the way they travel.
      ScanResult r = clamd::clamd_scan_file(connection, s / c.file);
      std::string label = c.file + " " + connection.socket +
                          (connection.mode == Mode::kStream ? " streamed" : " by descriptor");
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
  Scratch conf;
  // Takes the port from after the last colon of HOST:PORT. plan() then has to put the same address
  // together again from the two separate keys, which the comparison with `tcp.socket` checks.
  conf.write("tcp.conf", "TCPSocket " + tcp.socket.substr(tcp.socket.rfind(':') + 1) +
                         "\nTCPAddr 127.0.0.1\n");
  // Both environment values are null, so that the configuration file alone decides.
  clamd::Plan p = clamd::plan(nullptr, nullptr, conf / "tcp.conf");
  EXPECT_TRUE(p.use_clamd) << p.note;
  EXPECT_EQ(p.connection.socket, tcp.socket);
  EXPECT_EQ(p.connection.mode, Mode::kStream);
  EXPECT_TRUE(clamd::reachable(p.connection));
  daemon.kill();
  // Waits for the port to stop answering before plan() is asked again, with up to 100 pauses of 50
  // ms, 5 seconds besides the pings themselves. Were the port still open, plan() would rightly
  // choose the daemon and the next check would fail.
  for (int i = 0; i < 100 && clamd::reachable(p.connection); ++i) testing_support::pause_us(50000);
  p = clamd::plan(nullptr, nullptr, conf / "tcp.conf");
  EXPECT_FALSE(p.use_clamd);
  EXPECT_NE(p.note.find("no clamd listens at " + tcp.socket), std::string::npos) << p.note;
}

TEST(Clamd, FoldersScannedWholeAndNothingUnscannablePassed) {
  SKIP_WITHOUT_SOCKETS();
  PrivateClamd daemon(CLAMD_PRIVATE, std::string(SAMPLE_DIR) + "/eicar.hdb");
  ASSERT_TRUE(daemon.ready()) << daemon.why_not();
  Scratch s;
  // A folder with no files in it counts as clean, not as a fault.
  fs::create_directories(s.path() / "empty");
  fs::create_directories(s.path() / "clean/SUB/DEEPER");
  s.write("clean/README.TXT", "nothing to see\r\n");
  // The length is given because the content begins with a NUL; built from the pointer alone, the
  // string would be empty.
  s.write("clean/SUB/DATA.BIN", std::string("\x00\x01\x02", 3));
  fs::create_directories(s.path() / "infected/DEEP/DOWN");
  s.write("infected/README.TXT", "nothing to see\r\n");
  s.write("infected/COUPON.COM", eicar());
  s.write("infected/DEEP/DOWN/AGAIN.COM", eicar());
  fs::create_directories(s.path() / "outside");
  // The target of both links is infected on purpose: a scan that followed a link would report it
  // as found, which tells that mistake apart from the fault expected here.
  s.write("outside/COUPON.COM", eicar());
  fs::create_directories(s.path() / "linked");
  fs::create_symlink(s.path() / "outside/COUPON.COM", s.path() / "linked/COUPON.COM");
  fs::create_directories(s.path() / "linkeddir");
  fs::create_directory_symlink(s.path() / "outside", s.path() / "linkeddir/OUT");
  fs::create_directories(s.path() / "pipe");
  // The standard library has no call that makes a named pipe, hence the command. A plain open of
  // one for reading waits for a writer, and none ever comes here, so a scan that did not look at
  // the file's type first could hang.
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
      // Findings carry the path as it was scanned, below the scratch folder; the table's names are
      // relative to that folder.
      files.push_back(fs::relative(f.file, s.path()).string());
      EXPECT_EQ(f.signature, "Eicar-Test-Signature.UNOFFICIAL") << f.file;
    }
    // Directory iteration has no set order, so the names are sorted to match the table.
    std::sort(files.begin(), files.end());
    // A fault ends the walk early, so what was found before it depends on that order and is not
    // compared.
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
  // The folder is closed to everyone but its owner, and the file below as well. A daemon under
  // another user can then neither enter the folder nor open the file by its path.
  fs::permissions(s.path() / "work", fs::perms::owner_all);
  fs::permissions(s.path() / "work/COUPON.COM", fs::perms::owner_read | fs::perms::owner_write);
  std::string path = s / "work/COUPON.COM";

  // By name, the daemon is refused the file.
  host::DaemonSocket raw;
  Connection c = daemon.connection(Mode::kDescriptor);
  ASSERT_EQ(raw.connect(c.socket, 5000), "");
  // The NUL is added as a char so that it becomes part of the string and is sent; the leading z
  // announces a command that ends in one.
  ASSERT_EQ(raw.send(std::string("zSCAN ") + path + '\0', 5000), "");
  std::string reply;
  char buf[512];
  // `got` starts at 1 only to enter the loop. The reply may come in pieces, so reading goes on
  // until its NUL is in or a receive gives 0 bytes, the end of the connection.
  for (size_t got = 1; got > 0 && reply.find('\0') == std::string::npos;) {
    ASSERT_EQ(raw.receive(buf, sizeof buf, got, 30000), "");
    reply.append(buf, got);
  }
  // A daemon that can read the file by name has the same rights as the test, and then the scans
  // below would prove nothing about rights.
  if (reply.find("FOUND") != std::string::npos)
    GTEST_SKIP() << "the private clamd runs with the test's own rights (the test is not root)";
  EXPECT_NE(reply.find("ERROR"), std::string::npos) << clamd::shown(reply);

  // The test process opens the file itself, so the daemon that was just refused the path must now
  // find the signature in either mode.
  for (Mode mode : {Mode::kDescriptor, Mode::kStream}) {
    ScanResult r = clamd::clamd_scan_file(daemon.connection(mode), path);
    EXPECT_EQ(name(r.verdict), std::string("found")) << r.detail;
  }
}

TEST(Clamd, NoDaemonIsAFault) {
  SKIP_WITHOUT_SOCKETS();
  Scratch s;
  s.write("clean.txt", "nothing to see\r\n");
  struct Case {
    // Three ways to have no daemon: no such path, a path that is a plain file and not a socket,
    // and a path of 1 + 200 + 11 = 212 characters, too long for a Unix socket address.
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
      // The file itself is clean and readable, so the fault can come only from the connection. It
      // must give the same cause as reachable() did.
      ScanResult r = clamd::clamd_scan_file(conn, s / "clean.txt");
      EXPECT_EQ(name(r.verdict), std::string("fault")) << c.socket;
      EXPECT_NE(r.detail.find(c.detail), std::string::npos) << r.detail;
    }
  }
}

TEST(Clamd, ADaemonKilledMidBatchFaultsEveryLaterFile) {
  SKIP_WITHOUT_SOCKETS();
  for (Mode mode : {Mode::kDescriptor, Mode::kStream}) {
    // Made again for each mode, since the round before has killed its own.
    PrivateClamd daemon(CLAMD_PRIVATE, std::string(SAMPLE_DIR) + "/eicar.hdb");
    ASSERT_TRUE(daemon.ready()) << daemon.why_not();
    Scratch s;
    std::vector<std::string> batch;
    for (int i = 0; i < 6; ++i) {
      batch.push_back(s / ("FILE" + std::to_string(i) + ".TXT"));
      testing_support::write_file(batch.back(), "file " + std::to_string(i) + "\r\n");
    }
    for (size_t i = 0; i < batch.size(); ++i) {
      // Files 0 and 1 are scanned by a live daemon; the kill comes before file 2, so 2 to 5 must
      // each be a fault. A later file must never pass as clean on the strength of earlier answers.
      if (i == 2) daemon.kill();
      ScanResult r = clamd::clamd_scan_file(daemon.connection(mode), batch[i]);
      EXPECT_EQ(name(r.verdict), std::string(i < 2 ? "clean" : "fault")) << i << ": " << r.detail;
    }
    EXPECT_FALSE(clamd::reachable(daemon.connection(mode)));
  }
}

// A stand-in daemon: takes one connection, reads `take` bytes of the
// request (or all of it, until the client waits for the reply), then sends
// `reply` and closes, or keeps the connection open for `hold_ms` first.
class FakeDaemon {
 public:
  // Listens before the thread starts, so a client can connect as soon as the constructor returns.
  // The check is an EXPECT because an ASSERT returns a value-less `return` from its function,
  // which a constructor does not allow.
  FakeDaemon(const std::string& socket, std::string reply, size_t take, int hold_ms)
      : reply_(std::move(reply)) {
    EXPECT_EQ(listener_.listen(socket), "");
    // `take` and `hold_ms` are copied, since the constructor's parameters are gone while the
    // thread still runs. `listener_` and `reply_` are reached through `this`, so the object must
    // outlive the thread.
    thread_ = std::thread([this, take, hold_ms] {
      host::DaemonSocket c;
      // The 10 second limit also bounds the join in the destructor when no client ever connects.
      if (!listener_.accept(c, 10000).empty()) return;
      std::string got;
      char buf[4096];
      while (got.size() < take) {
        size_t n = 0;
        // Asks for no more than is still missing from `take`, so the rest of the request stays
        // unread. With a `take` of 100, a client in the middle of a large file sees its peer go
        // away. A wait of 2 seconds without data, or a closed connection, ends the reading too.
        if (!c.receive(buf, std::min(sizeof buf, take - got.size()), n, 2000).empty() || n == 0) break;
        got.append(buf, n);
      }
      // The result is ignored, because the client may have given up and closed already.
      c.send(reply_, 2000);
      // Keeps `c` open, so that the client meets silence and runs into its own timeout. Without
      // the pause `c` is closed when the lambda ends, and the client sees a closed connection
      // instead.
      if (hold_ms > 0) testing_support::pause_us(hold_ms * 1000L);
    });
  }
  // The join has to come first: destroying a thread that is still joinable ends the program, and
  // the thread uses the other members until it is done.
  ~FakeDaemon() { thread_.join(); }

 private:
  host::LocalListener listener_;
  std::string reply_;
  std::thread thread_;
};

TEST(Clamd, MalformedOverlongOrMissingRepliesAreFaults) {
  SKIP_WITHOUT_SOCKETS();
  Scratch s;
  s.write("clean.txt", "nothing to see\r\n");
  s.write("big.bin", std::string(8 << 20, 'x'));
  const size_t fildes = 9;  // zFILDES, its NUL and the byte that carries the file
  struct Case {
    std::string label;
    std::string file;
    Mode mode;
    std::string reply;
    size_t take;
    int hold_ms;
    std::string detail;
  } cases[] = {
      {"overlong", "clean.txt", Mode::kDescriptor, std::string(5000, 'A'), fildes, 0, "longer than 1024"},
      {"overlong with its end", "clean.txt", Mode::kDescriptor,
       "fd[9]: " + std::string(2000, 'A') + " FOUND" + '\0', fildes, 0, "longer than 1024"},
      {"no end", "clean.txt", Mode::kDescriptor, "fd[9]: OK", fildes, 0, "cut short: fd[9]: OK"},
      {"nothing", "clean.txt", Mode::kDescriptor, "", fildes, 0, "closed without a reply"},
      {"newline form", "clean.txt", Mode::kDescriptor, "fd[9]: OK\n", fildes, 0, "cut short"},
      {"garbage", "clean.txt", Mode::kDescriptor, std::string("\x1b]0;owned\x07 OK") + '\0', fildes, 0,
       "unexpected reply: \\x1B]0;owned\\x07 OK"},
      {"other subject", "clean.txt", Mode::kStream, std::string("fd[9]: OK") + '\0', 10 + 4 + 16 + 4, 0,
       "unexpected"},
      {"silence", "clean.txt", Mode::kDescriptor, "", fildes, 1500, "no answer in time"},
      {"half a reply, then silence", "clean.txt", Mode::kDescriptor, "fd[9]: O", fildes, 1500,
       "no answer in time (after fd[9]: O)"},
      {"gone mid-file", "big.bin", Mode::kStream, "", 100, 0, "cannot send"},
      {"gone mid-file with a reason", "big.bin", Mode::kStream,
       std::string("INSTREAM size limit exceeded. ERROR") + '\0', 100, 0, "size limit exceeded"},
  };
  for (const Case& c : cases) {
    std::string socket = s / "fake.sock";
    ScanResult r;
    {
      FakeDaemon fake(socket, c.reply, c.take, c.hold_ms);
      Connection conn;
      conn.socket = socket;
      conn.mode = c.mode;
      // Well under the 1500 ms for which the silent rows hold the connection, so the timeout
      // strikes before the close does.
      conn.reply_timeout_ms = 500;
      conn.send_timeout_ms = 500;
      auto start = std::chrono::steady_clock::now();
      r = clamd::clamd_scan_file(conn, s / c.file);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << c.label;
    }
    EXPECT_EQ(name(r.verdict), std::string("fault")) << c.label << ": " << r.detail;
    EXPECT_NE(r.detail.find(c.detail), std::string::npos) << c.label << ": " << r.detail;
    // Matters most for the row whose reply holds escape and bell bytes: they may appear in the
    // message only as \x1B and \x07.
    EXPECT_TRUE(printable(r.detail)) << c.label;
  }
}

}  // namespace
