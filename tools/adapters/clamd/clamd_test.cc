// The clamd client's own rules, table by table: replies, messages, where
// the daemon is, its configuration and the signatures' dates; and the
// README's commands for Debian's daemon, run as written.
#include "tools/adapters/clamd/clamd.h"

#include <gtest/gtest.h>

#include <ctime>

#include <algorithm>
#include <filesystem>

#include "host/socket.h"
#include "host/testing/testing.h"
#include "tools/adapters/clamd/testing/client_checks.h"
#include "tools/adapters/clamd/testing/eicar.h"
#include "tools/adapters/clamd/testing/private_clamd.h"
#include "tools/adapters/clamd/signatures.h"

namespace {

namespace fs = std::filesystem;
using clamd::ScanResult;
using testing_support::name;
using testing_support::printable;
using testing_support::RunResult;
using testing_support::Scratch;
using Verdict = ScanResult::Verdict;
using Mode = clamd::Connection::Mode;

using testing_support::PrivateClamd;

using testing_support::eicar;

// What the daemon sent, up to the end of the connection: one reply, ended
// by its NUL, and nothing after it.
TEST(ClamdReply, ParsedStrictly) {
  const std::string nul(1, '\0');
  struct Case {
    std::string reply;
    bool descriptor;
    Verdict verdict;
    std::string detail;  // the name, or a part of the fault's message
  } cases[] = {
      {"stream: OK" + nul, false, Verdict::kClean, ""},
      {"fd[9]: OK" + nul, true, Verdict::kClean, ""},
      {"fd[123]: Eicar-Test-Signature FOUND" + nul, true, Verdict::kFound, "Eicar-Test-Signature"},
      {"stream: Heuristics.Limits.Exceeded.MaxFileSize FOUND" + nul, false, Verdict::kFound,
       "Heuristics.Limits.Exceeded.MaxFileSize"},
      {"stream: Win.Test(44d88612fea8a8f36de82e1278abb02f:68) FOUND" + nul, false, Verdict::kFound,
       "Win.Test(44d88612fea8a8f36de82e1278abb02f:68)"},
      {"INSTREAM size limit exceeded. ERROR" + nul, false, Verdict::kFault, "StreamMaxLength"},
      {"fd[9]: Not a regular file. ERROR" + nul, true, Verdict::kFault, "reports an error"},
      {"UNKNOWN COMMAND" + nul, true, Verdict::kFault, "unexpected reply: UNKNOWN COMMAND"},
      {"COMMAND READ TIMED OUT" + nul, false, Verdict::kFault, "unexpected"},
      {nul, false, Verdict::kFault, "unexpected"},
      // One reply and its NUL, then the end: a second reply, anything after
      // the NUL or a NUL inside the reply is no verdict.
      {"", false, Verdict::kFault, "closed without a reply"},
      {"fd[9]: OK", true, Verdict::kFault, "cut short: fd[9]: OK"},
      {"fd[9]: OK" + nul + "fd[9]: Eicar-Test-Signature FOUND" + nul, true, Verdict::kFault,
       "more than the one reply"},
      {"fd[9]: Eicar-Test-Signature FOUND" + nul + "fd[9]: OK" + nul, true, Verdict::kFault,
       "more than the one reply"},
      {"stream: OK" + nul + "x", false, Verdict::kFault, "stream: OK\\x00x"},
      {"stream: OK" + nul + nul, false, Verdict::kFault, "more than the one reply"},
      {"stream: O" + nul + "K" + nul, false, Verdict::kFault, "more than the one reply"},
      // The subject of the other mode, or none.
      {"stream: OK" + nul, true, Verdict::kFault, "unexpected"},
      {"fd[9]: OK" + nul, false, Verdict::kFault, "unexpected"},
      {"OK" + nul, false, Verdict::kFault, "unexpected"},
      {"fd[]: OK" + nul, true, Verdict::kFault, "unexpected"},
      {"fd[x]: OK" + nul, true, Verdict::kFault, "unexpected"},
      {"fd[99999999999999]: OK" + nul, true, Verdict::kFault, "unexpected"},
      // OK must be all there is.
      {"stream: OK " + nul, false, Verdict::kFault, "unexpected"},
      {"stream: OKAY" + nul, false, Verdict::kFault, "unexpected"},
      {"stream:  OK" + nul, false, Verdict::kFault, "unexpected"},
      {"stream: OK\n" + nul, false, Verdict::kFault, "unexpected"},
      // A name must be one printable word of a sane length.
      {"stream:  FOUND" + nul, false, Verdict::kFault, "unexpected"},
      {"stream: FOUND" + nul, false, Verdict::kFault, "unexpected"},
      {"stream: Two Words FOUND" + nul, false, Verdict::kFault, "unexpected"},
      {"stream: \x1b[2JBad FOUND" + nul, false, Verdict::kFault, "\\x1B[2JBad"},
      {"stream: Caf\xc3\xa9 FOUND" + nul, false, Verdict::kFault, "Caf\\xC3\\xA9"},
      {"stream: " + std::string(300, 'N') + " FOUND" + nul, false, Verdict::kFault, "..."},
      {"stream: Eicar FOUNDX" + nul, false, Verdict::kFault, "unexpected"},
  };
  for (const Case& c : cases) {
    ScanResult r = clamd::parse_reply(c.reply, c.descriptor);
    EXPECT_EQ(name(r.verdict), std::string(name(c.verdict))) << clamd::shown(c.reply);
    if (c.verdict == Verdict::kFound) {
      EXPECT_EQ(r.detail, c.detail);
    } else {
      EXPECT_NE(r.detail.find(c.detail), std::string::npos) << r.detail;
    }
    EXPECT_TRUE(printable(r.detail)) << r.detail;
  }
}

// What messages show of a path, a reply or a configuration value: a path
// as it is written on either host; a byte that is no printable ASCII, and
// a `\` that would read as an escape, as \xNN.
TEST(ClamdMessages, PathsShownAsPathsTheRestEscaped) {
  struct Case {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"C:\\Program Files\\ClamAV\\clamd.conf", "C:\\Program Files\\ClamAV\\clamd.conf"},
      {"\\\\server\\share\\clamd.conf", "\\\\server\\share\\clamd.conf"},
      {"/etc/clamav/clamd.conf", "/etc/clamav/clamd.conf"},
      {"C:\\xfer\\x\\", "C:\\xfer\\x\\"},
      // The one `\` that is escaped: before what reads as an escape.
      {"C:\\x1B\\AREA", "C:\\x5Cx1B\\AREA"},
      {"a\x1b[2Jb\r\n\x7f", "a\\x1B[2Jb\\x0D\\x0A\\x7F"},
      {std::string("nul\0", 4), "nul\\x00"},
      {"C:\\CAF\xc3\x89.ZIP", "C:\\CAF\\xC3\\x89.ZIP"},
      {"C:\\\x01", "C:\\\\x01"},
  };
  for (const Case& c : cases) EXPECT_EQ(clamd::shown(c.bytes), c.shown) << c.shown;
  EXPECT_EQ(clamd::shown("C:\\AREA\\UPLOADS", 7), "C:\\AREA...");
}

TEST(ClamdSocket, FromTheEnvironmentTheConfigurationOrDebiansDefault) {
  const std::string plain =
      "# LocalSocket /commented/out\nUser clamav\nLocalSocketMode 666\nTCPSocket 3310\n"
      "  LocalSocket   /run/own/clamd.sock  \nLocalSocket /second\n";
  const std::string tcp = "LocalSocketGroup clamav\nTCPSocket 3310\nTCPAddr 10.0.0.7\nTCPAddr 10.0.0.8\n";
#ifdef _WIN32
  const std::string fallback;  // no daemon unless one is configured
#else
  const std::string fallback = "/var/run/clamav/clamd.ctl";
#endif
  struct Case {
    const char* env;
    std::string config;
    std::string socket;
  } cases[] = {
      {"/env/clamd.sock", plain, "/env/clamd.sock"},
      {"127.0.0.1:3399", plain, "127.0.0.1:3399"},
      {"", plain, "/run/own/clamd.sock"},  // the local socket before TCP, the first one
      {nullptr, plain, "/run/own/clamd.sock"},
      {nullptr, "LocalSocket \"/run/a b.sock\"\n", "/run/a b.sock"},
      // clamd keeps a CR: that is the name of its socket.
      {nullptr, "LocalSocket /run/own.sock  \r\n", "/run/own.sock  \r"},
      {nullptr, tcp, "10.0.0.7:3310"},
      {nullptr, "TCPSocket 3311\n", "127.0.0.1:3311"},
      {nullptr, "TCPSocket 3312\nTCPAddr ::1\n", "[::1]:3312"},
      {nullptr, "LocalSocketGroup clamav\n# TCPSocket 3310\n", fallback},
      {nullptr, "", fallback},
  };
  for (const Case& c : cases)
    EXPECT_EQ(clamd::default_socket(c.env, c.config), c.socket)
        << (c.env ? c.env : "-") << " " << clamd::shown(c.config);
}

// What a daemon's configuration must say before uploads are scanned by it:
// the alerts on, the limits at least the unpack bounds (here 2 GiB, 20000
// members, 600 s), 0 meaning no limit; clamd's defaults where it is silent.
TEST(ClamdSocket, TcpAddressesAreToldFromPaths) {
  struct Case {
    std::string address;
    bool tcp;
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
    std::string host, port;
    EXPECT_EQ(host::tcp_address(c.address, host, port), c.tcp) << c.address;
    if (c.tcp) {
      EXPECT_EQ(host, c.host) << c.address;
      EXPECT_EQ(port, c.port) << c.address;
    }
  }
}

// clamd's configuration read as clamd reads it (each case was tried with
// clamconf and with clamd): the key matched with its case, blanks and tabs
// around the value dropped, a quoted value unquoted, the first of a key
// given twice the one that counts.
TEST(ClamdConfig, ReadAsClamdReadsIt) {
  const std::string long_comment = std::string("#").append(1022, 'x') + "MaxFileSize 1M";
  struct Case {
    std::string text;
    std::string key;
    std::string value;  // "-" for none
    std::string problem;  // a part of it, or "" for none
  } cases[] = {
      {"MaxFileSize 25M\n", "MaxFileSize", "25M", ""},
      {"  \tMaxFileSize \t 25M \t\n", "MaxFileSize", "25M", ""},
      {"MaxFileSize 1M\nMaxFileSize 2047M\n", "MaxFileSize", "1M", ""},
      {"MaxFileSize \"2047M\"\n", "MaxFileSize", "2047M", ""},
      {"LocalSocket \"/a b\"x\n", "LocalSocket", "/a b", ""},
      {"MaxFileSize 25M\r\n", "MaxFileSize", "25M\r", ""},
      {"MaxFileSize 25M", "MaxFileSize", "25M", ""},  // no line end at the end
      {"maxfilesize 1M\n", "MaxFileSize", "-", ""},  // clamd does not start on it
      {"MaxFileSize=1M\n", "MaxFileSize", "-", ""},
      {"#MaxFileSize 1M\n  # MaxFileSize 2M\n", "MaxFileSize", "-", ""},
      {"MaxFileSize\n", "MaxFileSize", "-", ""},
      {"MaxFileSize \"25M\n", "MaxFileSize", "-", "line 1 opens a quote"},
      // clamd reads 1023 bytes of a line at a time: what follows is a line.
      {long_comment + "\nMaxFileSize 2047M\n", "MaxFileSize", "2047M",
       "line 1 is longer than 1022 bytes"},
      {std::string("#").append(1021, 'x') + "\n", "MaxFileSize", "-", ""},
      {std::string("MaxFileSize 1M\0x\nMaxFileSize 2047M\n", 34), "MaxFileSize", "2047M",
       "line 1 holds a NUL byte"},
  };
  for (const Case& c : cases) {
    clamd::Config config = clamd::read_config(c.text);
    const clamd::Setting* s = config.first(c.key);
    EXPECT_EQ(s ? s->value : "-", c.value) << clamd::shown(c.text);
    if (c.problem.empty()) {
      EXPECT_EQ(config.problem, "") << clamd::shown(c.text);
    } else {
      EXPECT_NE(config.problem.find(c.problem), std::string::npos) << config.problem;
    }
  }
  clamd::Config lines = clamd::read_config("# one\n\nAlertEncrypted yes\nMaxFiles 7\n");
  ASSERT_EQ(lines.settings.size(), 2u);
  EXPECT_EQ(lines.settings[1].line, 4u);
}

// What a daemon's configuration must say before uploads are scanned by it:
// each key that matters once, the alerts for what it could not look at on,
// those that guess at a file's shape off, the limits at least the unpack
// bounds (here 2 GiB, 20000 members, 600 s), 0 meaning no limit, each
// number as clamd reads it; clamd's defaults where it is silent.
TEST(ClamdConfig, FitToScanUploads) {
  const std::string alerts = "AlertExceedsMax yes\nAlertEncrypted yes\n";
  const std::string limits = "MaxFileSize 2047M\nMaxScanSize 4000M\nMaxFiles 20000\nMaxScanTime 600000\n";
  struct Case { std::string conf, problem; } cases[] = {
      {alerts + limits, ""},
      {"# a comment\n\t" + alerts + limits + "AlertBrokenExecutables no\nAlertBrokenMedia FALSE\n", ""},
      {alerts + "MaxFileSize 2G\nMaxScanSize 4g\nMaxFiles 0\nMaxScanTime 0\n", ""},
      {"AlertExceedsMax YES\nAlertEncrypted \"true\"\n" + limits, ""},
      {limits, "AlertExceedsMax must be yes; AlertEncrypted must be yes"},
      {alerts + limits + "AlertBrokenExecutables yes\n",
       "AlertBrokenExecutables must be no: it reports sound files of an unusual shape as infected"},
      {alerts + limits + "AlertBrokenMedia 1\n", "AlertBrokenMedia must be no"},
      {alerts + limits + "AlertEncrypted on\n",
       "AlertEncrypted is set more than once, on lines 2 and 7 (clamd takes line 2): keep one "
       "line of it"},
      // Appended below Debian's own lines, the raised limits do not count.
      {"MaxFileSize 25M\n" + alerts + limits + "MaxFileSize 4000M\n",
       "MaxFileSize is set more than once, on lines 1, 4 and 8 (clamd takes line 1): keep one "
       "line of it; MaxFileSize must be at least 2146435072 bytes (or 0, no limit), not 25M"},
      {"AlertExceedsMax no\n" + alerts + limits,
       "AlertExceedsMax is set more than once, on lines 1 and 2 (clamd takes line 1): keep one "
       "line of it; AlertExceedsMax must be yes"},
      {"LocalSocket /a\nLocalSocket /b\n" + alerts + limits, "LocalSocket is set more than once"},
      {"TCPAddr 127.0.0.1\nTCPAddr ::1\n" + alerts + limits, ""},  // a list: each is used
      {alerts, "MaxFileSize must be at least 2146435072 bytes (or 0, no limit), not 100M; "
               "MaxScanSize must be at least 2147483648 bytes (or 0, no limit), not 400M; "
               "MaxFiles must be at least 20000 (or 0, no limit), not 10000; "
               "MaxScanTime must be at least 600000 ms (or 0, no limit), not 120000"},
      {alerts + limits + "MaxFileSize 25M\n", "MaxFileSize is set more than once"},
      {alerts + "MaxFiles lots\nMaxFileSize 2047M\nMaxScanSize 0\nMaxScanTime 0\n",
       "MaxFiles is no number clamd reads as written: lots (decimal digits, at most 2147483647)"},
      {alerts + "MaxFiles 1\x1b\nMaxFileSize 2047M\nMaxScanSize 0\nMaxScanTime 0\n",
       "MaxFiles is no number clamd reads as written: 1\\x1B"},
      // clamd keeps these in 32 bits: 4294967297 ms is 1 ms to it.
      {alerts + "MaxFileSize 2047M\nMaxScanSize 0\nMaxFiles 0\nMaxScanTime 4294967297\n",
       "MaxScanTime is no number clamd reads as written: 4294967297"},
      {alerts + "MaxFileSize 2047M\nMaxScanSize 0\nMaxFiles 2147483648\nMaxScanTime 0\n",
       "MaxFiles is no number"},
      {alerts + "MaxFileSize 2047M\nMaxScanSize 0\nMaxFiles 2147483647\nMaxScanTime 0600000\n", ""},
      // A leading 0 makes a size octal: 04000M is 2048M, 010M is 8M.
      {alerts + "MaxFileSize 04000M\nMaxScanSize 0\nMaxFiles 0\nMaxScanTime 0\n", ""},
      {alerts + "MaxFileSize 010M\nMaxScanSize 0\nMaxFiles 0\nMaxScanTime 0\n",
       "MaxFileSize must be at least 2146435072 bytes (or 0, no limit), not 010M"},
      {alerts + "MaxFileSize 09M\nMaxScanSize 0\nMaxFiles 0\nMaxScanTime 0\n", "MaxFileSize is no number"},
      {alerts + "MaxFileSize 2047M\r\nMaxScanSize 0\nMaxFiles 0\nMaxScanTime 0\n",
       "MaxFileSize is no number clamd reads as written: 2047M\\x0D"},
      {alerts + "MaxFileSize 2T\nMaxScanSize 0\nMaxFiles 0\nMaxScanTime 0\n", "MaxFileSize is no number"},
      {std::string("#").append(1022, '-') + "AlertExceedsMax no\n" + alerts + limits,
       "line 1 is longer than 1022 bytes"},
      // What clamd opens and looks into: each kind on (its default), the
      // heuristics' precedence off, each named with its line.
      {alerts + limits + "ScanArchive yes\nScanPE true\nScanOneNote 1\nHeuristicScanPrecedence no\n", ""},
      {alerts + limits + "ScanArchive no\n",
       "ScanArchive on line 7 is off, so clamd then does not look inside such files, and passes "
       "a virus there: write ScanArchive yes there"},
      {alerts + limits + "ScanPE yes\nScanOLE2 false\nScanImageFuzzyHash 0\n",
       "ScanOLE2 on line 8 is off"},
      {alerts + limits + "ScanImageFuzzyHash 0\n", "ScanImageFuzzyHash on line 7 is off"},
      {alerts + limits + "ScanPDF maybe\n",
       "ScanPDF on line 7 is neither yes nor no (maybe): write ScanPDF yes there"},
      {alerts + limits + "HeuristicScanPrecedence yes\n",
       "HeuristicScanPrecedence on line 7 is on, so an alert of a limit then ends the scan of a "
       "file before a virus in the rest of it is found: write HeuristicScanPrecedence no there"},
      {alerts + limits + "ScanMail yes\nScanMail no\n",
       "ScanMail is set more than once, on lines 7 and 8 (clamd takes line 7)"},
  };
  for (const Case& c : cases) {
    std::string problem = clamd::config_problem(c.conf, uint64_t{2} << 30, 20000, 600);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "") << clamd::shown(c.conf, 2000);
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << clamd::shown(c.conf, 2000) << ": " << problem;
    }
  }
  // A daemon sent the files' bytes must take a file as long as the bound;
  // clamd's default is 100M.
  EXPECT_EQ(clamd::config_problem(alerts + limits, uint64_t{2} << 30, 20000, 600, true),
            "StreamMaxLength must be at least 2147483648 bytes (or 0, no limit), not 100M");
  EXPECT_EQ(clamd::config_problem(alerts + limits + "StreamMaxLength 4000M\n", uint64_t{2} << 30,
                                  20000, 600, true), "");
  // Smaller bounds ask less of the daemon.
  EXPECT_EQ(clamd::config_problem(alerts + "MaxFileSize 25M\nMaxScanSize 25M\nMaxFiles 100\n"
                                  "MaxScanTime 10000\n", 25u << 20, 100, 10), "");
}

TEST(ClamdPlan, TheDaemonWhenOneIsNamedOrThereElseClamscanWithANote) {
  SKIP_WITHOUT_SOCKETS();
  Scratch s;
  host::LocalListener listening;
  ASSERT_EQ(listening.listen(s / "there.sock"), host::Code::kOk);
  const std::string there = "LocalSocket " + (s / "there.sock") + "\n";
  const std::string gone = "LocalSocket " + (s / "gone.sock") + "\n";
  struct Case {
    const char* env_socket;
    const char* env_db;
    std::string config;
    bool use_clamd;
    std::string socket;
    bool note;
  } cases[] = {
      // Named: that daemon, whether it is there or not.
      {"/named.sock", nullptr, there, true, "/named.sock", false},
      {"/named.sock", "/db/eicar.hdb", there, true, "/named.sock", false},
      // A database named for clamscan: clamscan, daemon or not.
      {nullptr, "/db/eicar.hdb", there, false, s / "there.sock", false},
      {"", "/db/eicar.hdb", gone, false, s / "gone.sock", false},
      // Neither: the configured daemon when its socket is there.
      {nullptr, nullptr, there, true, s / "there.sock", false},
      {"", "", there, true, s / "there.sock", false},
      {nullptr, nullptr, gone, false, s / "gone.sock", true},
  };
  for (const Case& c : cases) {
    clamd::Plan p = clamd::plan(c.env_socket, c.env_db, c.config, "the.conf");
    std::string label = std::string(c.env_socket ? c.env_socket : "-") + " " +
                        (c.env_db ? c.env_db : "-") + " " + c.config;
    EXPECT_EQ(p.use_clamd, c.use_clamd) << label;
    EXPECT_EQ(p.connection.socket, c.socket) << label;
    EXPECT_EQ(!p.note.empty(), c.note) << label << ": " << p.note;
    if (c.note) {
      EXPECT_NE(p.note.find(c.socket), std::string::npos) << p.note;
      EXPECT_NE(p.note.find("clamav-daemon"), std::string::npos) << p.note;
    }
  }
}


// A code block of the README, as an operator copies it: the lines from the
// one that is `first` (after its indent) to the last one indented as far,
// without the indent.
std::vector<std::string> readme_block(const std::string& first) {
  std::string readme = testing_support::read_file(std::string(SOURCE_DIR) + "/README.md");
  std::vector<std::string> lines;
  std::string indent;
  for (size_t at = 0; at < readme.size();) {
    size_t end = readme.find('\n', at);
    std::string line = readme.substr(at, end - at);
    at = end == std::string::npos ? readme.size() : end + 1;
    size_t text = line.find_first_not_of(' ');
    if (lines.empty() && text != std::string::npos && text >= 4 && line.substr(text) == first)
      indent = line.substr(0, text);
    if (indent.empty()) continue;
    if (line.rfind(indent, 0) != 0) break;
    lines.push_back(line.substr(indent.size()));
  }
  EXPECT_FALSE(lines.empty()) << "the README has no code block that begins with " << first;
  return lines;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// The README's command that changes Debian's clamd.conf in place, run as
// written (but on a copy) on Debian's own file: the one installed, when
// there is one, and the one clamav-daemon 1.4.6 writes, kept beside the
// tests. Each key it sets then stands once with its value, every other
// line is as it was, and scan takes the result. A daemon started on it,
// with a signature folder that holds only a local .hdb, finds the test
// file and passes a clean file of 30 MB, which Debian's MaxFileSize 25M
// would have reported found.
TEST(Clamd, DebiansConfigurationChangedAsTheReadmeSays) {
  SKIP_WITHOUT_SOCKETS();
  std::string command;
  std::vector<std::pair<std::string, std::string>> settings;  // key, value
  for (const std::string& line : readme_block("conf=/etc/clamav/clamd.conf")) {
    if (line.rfind("systemctl ", 0) == 0) continue;  // no service here
    command += line + "\n";
    for (size_t at = line.find('\''); at != std::string::npos; at = line.find('\'', at)) {
      size_t end = line.find('\'', at + 1);
      std::string quoted = line.substr(at + 1, end - at - 1);
      size_t blank = quoted.find(' ');
      if (blank != std::string::npos) settings.push_back({quoted.substr(0, blank), quoted.substr(blank + 1)});
      at = end + 1;
    }
  }
  ASSERT_GE(settings.size(), 6u) << command;
  std::vector<std::string> originals = {std::string(SOURCE_DIR) + "/tools/adapters/clamd/testing/debian-clamd.conf"};
  if (fs::exists(clamd::kDefaultConfig)) originals.push_back(clamd::kDefaultConfig);
  for (const std::string& original : originals) {
    SCOPED_TRACE(original);
    Scratch s;
    const std::string before = testing_support::read_file(original);
    s.write("clamd.conf", before);
    EXPECT_NE(clamd::config_problem(before, uint64_t{2} << 30, 20000, 600), "");
    RunResult r = testing_support::run(
        "/bin/bash", {"-ec", replaced(command, "/etc/clamav/clamd.conf", s / "clamd.conf")});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string after = s.read("clamd.conf");
    EXPECT_EQ(clamd::config_problem(after, uint64_t{2} << 30, 20000, 600, true), "");
    clamd::Config read = clamd::read_config(after);
    auto is_set = [&](const std::string& line) {
      for (const auto& [key, value] : settings)
        if (line.rfind(key + " ", 0) == 0 || line.rfind(key + "\t", 0) == 0) return true;
      return false;
    };
    for (const auto& [key, value] : settings) {
      int times = 0;
      for (const clamd::Setting& setting : read.settings) times += setting.key == key;
      EXPECT_EQ(times, 1) << key;
      EXPECT_EQ(read.first(key) ? read.first(key)->value : "-", value) << key;
    }
    // Where Debian's file has the key, it is changed where it stands.
    clamd::Config old_read = clamd::read_config(before);
    for (const auto& [key, value] : settings)
      if (const clamd::Setting* was = old_read.first(key)) {
        EXPECT_EQ(read.first(key) ? read.first(key)->line : 0, was->line) << key;
      }
    std::vector<std::string> kept_before, kept_after;
    for (const std::string& line : lines_of(before))
      if (!is_set(line)) kept_before.push_back(line);
    for (const std::string& line : lines_of(after))
      if (!is_set(line)) kept_after.push_back(line);
    EXPECT_EQ(kept_after, kept_before);

    s.write("BIG.DAT", "");
    fs::resize_file(s.path() / "BIG.DAT", 30u << 20);
    PrivateClamd daemon(CLAMD_PRIVATE, std::string(SAMPLE_DIR) + "/eicar.hdb", false, s / "clamd.conf");
    ASSERT_TRUE(daemon.ready()) << daemon.why_not();
    EXPECT_EQ(std::distance(fs::directory_iterator(daemon.database()), fs::directory_iterator()), 1);
    s.write("COUPON.COM", eicar());
    ScanResult found = clamd::clamd_scan_file(daemon.connection(Mode::kDescriptor), s / "COUPON.COM");
    EXPECT_EQ(name(found.verdict), std::string("found")) << found.detail;
    ScanResult big = clamd::clamd_scan_file(daemon.connection(Mode::kDescriptor), s / "BIG.DAT");
    EXPECT_EQ(name(big.verdict), std::string("clean")) << big.detail;
    // scan finds the daemon through that configuration alone and takes it.
    testing_support::RunOptions o;
    o.env["FILEAREA_CLAMD_CONF"] = daemon.config();
    RunResult check = testing_support::run(std::string(TOOLS_DIR) + "/scan", {"--self-check"}, o);
    EXPECT_EQ(check.exit_code, 0) << check.err;
  }
}

// The offline route for Debian's service: the drop-ins that the README's
// command writes (the command run as written, into a scratch folder) let
// the daemon and its socket start on a signature folder that holds only a
// local .hdb, where Debian's own conditions, which want the official
// database, do not hold. The conditions are evaluated by systemd itself
// where systemd-analyze is installed, else as the globs they are.
TEST(Clamd, TheReadmesDropInStartsDebiansDaemonOnLocalSignatures) {
  SKIP_WITHOUT_SOCKETS();
  Scratch s;
  std::string command;
  for (const std::string& line : readme_block("for unit in clamav-daemon.service clamav-daemon.socket; do"))
    if (line.rfind("systemctl ", 0) != 0) command += line + "\n";  // no service here
  RunResult made = testing_support::run(
      "/bin/bash", {"-ec", replaced(command, "/etc/systemd/system", s / "system")});
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  std::vector<std::string> drop_in =
      lines_of(s.read("system/clamav-daemon.service.d/local-signatures.conf"));
  EXPECT_EQ(s.read("system/clamav-daemon.socket.d/local-signatures.conf"),
            s.read("system/clamav-daemon.service.d/local-signatures.conf"));
  ASSERT_GE(drop_in.size(), 3u);
  EXPECT_EQ(drop_in[0], "[Unit]");
  EXPECT_EQ(drop_in[1], "ConditionPathExistsGlob=") << "Debian's conditions are not reset";
  fs::create_directories(s.path() / "db");
  fs::create_directories(s.path() / "empty");
  fs::copy_file(std::string(SAMPLE_DIR) + "/eicar.hdb", s.path() / "db/local.hdb");
  // The conditions of a unit file, for the signature folder `dir`.
  auto conditions = [](const std::vector<std::string>& unit, const std::string& dir) {
    std::vector<std::string> out;
    for (const std::string& line : unit)
      if (line.rfind("Condition", 0) == 0) out.push_back(replaced(line, "/var/lib/clamav", dir));
    return out;
  };
  std::string analyze = testing_support::run("/bin/sh", {"-c", "command -v systemd-analyze"}).out;
  analyze = analyze.substr(0, analyze.find('\n'));
  auto evaluate = [&](const std::vector<std::string>& all) {
    if (!analyze.empty()) {
      std::vector<std::string> args = {"condition"};
      args.insert(args.end(), all.begin(), all.end());
      return testing_support::run(analyze, args).exit_code == 0;
    }
    // Without systemd: each glob after the last reset must match a file.
    size_t from = 0;
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i] == "ConditionPathExistsGlob=") from = i + 1;
    for (size_t i = from; i < all.size(); ++i) {
      std::string glob = all[i].substr(all[i].find('=') + 1);
      RunResult r = testing_support::run("/bin/bash", {"-c", "shopt -s nullglob; set -- " + glob + "; [ $# -gt 0 ]"});
      if (r.exit_code != 0) return false;
    }
    return true;
  };
  EXPECT_TRUE(evaluate(conditions(drop_in, s / "db")));
  EXPECT_FALSE(evaluate(conditions(drop_in, s / "empty")));
  for (const char* unit : {"/lib/systemd/system/clamav-daemon.service", "/lib/systemd/system/clamav-daemon.socket"}) {
    if (!fs::exists(unit)) continue;
    std::vector<std::string> debian = conditions(lines_of(testing_support::read_file(unit)), s / "db");
    ASSERT_FALSE(debian.empty()) << unit;
    EXPECT_FALSE(evaluate(debian)) << unit << ": Debian's own conditions hold without the drop-in";
    std::vector<std::string> both = debian;
    std::vector<std::string> ours = conditions(drop_in, s / "db");
    both.insert(both.end(), ours.begin(), ours.end());
    EXPECT_TRUE(evaluate(both)) << unit;
  }
}

// How many files go to the daemon at once: its MaxThreads (clamd's default
// where the file says nothing it reads), never more than kMostInFlight;
// and where it keeps its signatures.
TEST(ClamdConfig, ThreadsAndSignatureFolder) {
  struct Case {
    std::string conf;
    size_t in_flight;
  } cases[] = {
      {"", 10}, {"MaxThreads 4\n", 4}, {"MaxThreads 1\n", 1}, {"MaxThreads 64\n", clamd::kMostInFlight},
      {"MaxThreads 0\n", 1}, {"MaxThreads lots\n", 10}, {"MaxThreads 2\nMaxThreads 8\n", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(clamd::in_flight_of(c.conf), c.in_flight) << c.conf;
  EXPECT_EQ(clamd::database_folder("LocalSocket /s\n"), "/var/lib/clamav");
  EXPECT_EQ(clamd::database_folder("DatabaseDirectory /srv/sigs\n"), "/srv/sigs");
}

// The signatures' date: the build time in a .cvd or .cld header (its
// seconds, else its text), the daily database's date in clamd's VERSION
// reply; nothing else reads as one.
TEST(ClamdSignatures, DatesFromHeadersAndVersionReplies) {
  const int64_t jan4 = 20822;  // 2027-01-04
  std::string padded = std::string(":27500:2068829:90:0123:ABCD:builder:1799051400").append(100, ' ');
  struct Case {
    std::string header;
    bool ok;
    int64_t day;
  } headers[] = {
      {"ClamAV-VDB:04 Jan 2027 08-30 +0000" + padded, true, jan4},
      {"ClamAV-VDB:04 Jan 2027 08-30 +0000:27500:2068829:90:0123:ABCD:builder:", true, jan4},
      {"ClamAV-VDB:31 Dec 2026 23-59 +0000:1:2:90:0:0:b:x", true, jan4 - 4},
      {"ClamAV-VDB:", false, 0},
      {"ClamAV-VDB:yesterday:1:2", false, 0},
      {"ClamAV-VDB:04 Foo 2027 08-30 +0000:1", false, 0},
      {"44d88612fea8a8f36de82e1278abb02f:68:Eicar-Test-Signature\n", false, 0},
  };
  for (const Case& c : headers) {
    int64_t day = -1;
    EXPECT_EQ(clamd::header_day(c.header, day), c.ok) << c.header;
    if (c.ok) {
      EXPECT_EQ(day, c.day) << c.header;
    }
  }
  Case replies[] = {
      {"ClamAV 1.4.6/27500/Mon Jan  4 08:23:05 2027", true, jan4},
      {"ClamAV 1.4.6/27500/Thu Dec 31 23:59:59 2026", true, jan4 - 4},
      {"ClamAV 1.4.6", false, 0},
      {"ClamAV 1.4.6/27500", false, 0},
      {"ClamAV 1.4.6/27500/soon", false, 0},
  };
  for (const Case& c : replies) {
    int64_t day = -1;
    EXPECT_EQ(clamd::version_day(c.header, day), c.ok) << c.header;
    if (c.ok) {
      EXPECT_EQ(day, c.day) << c.header;
    }
  }
  clamd::SignatureDate d{true, jan4 - 2, "the header of daily.cvd", ""};
  EXPECT_EQ(clamd::age_text(d, jan4), "signatures of 2027-01-02 (2 days old), by the header of daily.cvd");
  EXPECT_EQ(clamd::age_text(d, jan4 - 1), "signatures of 2027-01-02 (1 day old), by the header of daily.cvd");
  EXPECT_EQ(clamd::age_text(d, jan4 - 3),
            "signatures of 2027-01-02 (1 day ahead of this machine's clock), by the header of daily.cvd");
  EXPECT_EQ(clamd::age_text({false, 0, "", "no database"}, jan4), "signatures of unknown date (no database)");
  EXPECT_EQ(clamd::today(), static_cast<int64_t>(std::time(nullptr) / 86400));
}

// A signature folder's date: its newest .cvd or .cld header, which an own
// signature file's date does not override; with no database of ClamAV's,
// its newest own signature file's date; with neither, unknown and why.
TEST(ClamdSignatures, AFoldersDate) {
  Scratch s;
  const int64_t now = std::time(nullptr);
  auto header = [](int64_t seconds) {
    return ("ClamAV-VDB:01 Jan 2027 08-00 +0000:27500:1:90:0:0:builder:" + std::to_string(seconds))
        .append(400, ' ');
  };
  fs::create_directories(s.path() / "official");
  s.write("official/main.cvd", header(now - 40 * 86400));
  s.write("official/daily.cld", header(now - 2 * 86400));
  s.write("official/local.hdb", "44d88612fea8a8f36de82e1278abb02f:68:Eicar-Test-Signature\n");
  fs::create_directories(s.path() / "own");
  s.write("own/old.ndb", "Old:0:*:414243\n");
  s.write("own/new.HDB", "44d88612fea8a8f36de82e1278abb02f:68:Eicar-Test-Signature\n");
  s.write("own/notes.txt", "not signatures\n");
  testing_support::set_mtime(s.path() / "own/old.ndb", now - 30 * 86400);
  testing_support::set_mtime(s.path() / "own/new.HDB", now - 3 * 86400);
  testing_support::set_mtime(s.path() / "own/notes.txt", now);
  fs::create_directories(s.path() / "empty");
  struct Case {
    std::string path;
    bool known;
    int64_t age;
    std::string how, said;  // how the date was read and from which file, or a part of why not
  } cases[] = {
      {"official", true, 2, "the header of ", "daily.cld"},
      {"official/main.cvd", true, 40, "the header of ", "main.cvd"},
      {"own", true, 3, "the date of ", "new.HDB"},
      {"own/old.ndb", true, 30, "the date of ", "old.ndb"},
      {"empty", false, 0, "", "no .cvd or .cld database and no signature file of its own in"},
      {"missing", false, 0, "", "there is no signature file or folder"},
  };
  for (const Case& c : cases) {
    clamd::SignatureDate d = clamd::database_date(s / c.path);
    EXPECT_EQ(d.known, c.known) << c.path << ": " << d.why;
    if (c.known) {
      EXPECT_EQ(clamd::today() - d.day, c.age) << c.path;
      EXPECT_TRUE(d.source.starts_with(c.how) && d.source.ends_with(c.said)) << c.path << ": " << d.source;
    } else {
      EXPECT_NE(d.why.find(c.said), std::string::npos) << c.path << ": " << d.why;
    }
  }
}

}  // namespace
