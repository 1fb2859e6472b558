#include "runtime/textfile.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include "host/testing/testing.h"
#include "records/records.h"

namespace {

using testing_support::RunResult;
using testing_support::Scratch;

RunResult probe(const Scratch& s, const std::vector<std::string>& args) {
  return testing_support::run_in(s.path(), RTPROBE, args);
}

std::string report(const std::string& text) {
  return "\n" + text + " in module RTPROBE  at address ";
}

// The lines a file gives, each shown followed by "\n" as rtprobe prints them.
std::string lines_of(const std::string& bytes) {
  Scratch s;
  s.write("in.txt", bytes);
  RunResult r = probe(s, {"read", "in.txt"});
  EXPECT_EQ(r.exit_code, 0);
  return r.out;
}

TEST(LineReading, TheRuleCaseByCase) {
  struct Case { std::string bytes, lines; } cases[] = {
      {"", ""},
      {"\x1a", ""},
      {"\x1a\x1a\x1a", ""},
      {"\x1a" "abc\r\n", "\x1a" "abc\n"},   // a 1Ah with more after it is a character
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\r\nb", "a\nb\n"},                      // last line without a line end
      {"a\rb\r", "a\nb\n"},                      // CR alone ends a line
      {"a\r\r\nb", "a\n\nb\n"},                  // CR, then CR LF: an empty line
      {"a\nb\r\n", "a\nb\n"},                    // a lone LF stays in the line
      {"a\n\rb\r\n", "a\n\rb\n"},                // and so does a CR right after it
      {"a\n\r\r\n", "a\n\r\n"},
      {std::string("a\0b\r\n\0", 7), "ab\n\n"},  // NUL dropped; a NUL at the end is a line
      {"a\r\n\r\n", "a\n\n"},                    // an empty last line
      {"ab\x1a" "cd\r\nef\r\n", "ab\x1a" "cd\nef\n"},
      {"ab\r\n\x1a\r\n", "ab\n\x1a\n"},
      {"ab\r\n\x1a", "ab\n"},                      // the end-of-file mark
      {"ab\r\n\x1a\x1a\x1a\x1a", "ab\n"},          // ... and padding after it
      {"ab\x1a\x1a", "ab\n"},                       // ends the last line too
      {"ab\x1a\x1a" "c", "ab\x1a\x1a" "c\n"},
      {"ab\x1a\x1a\r\n\x1a", "ab\x1a\x1a\n"},
      {"  lead and trail  \r\n", "  lead and trail  \n"},
      {"\xf0\x82\xff\r\n", "\xf0\x82\xff\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(lines_of(c.bytes), c.lines) << testing::PrintToString(c.bytes);
}

TEST(LineReading, LineEndsAcrossBlockBoundaries) {
  // The reader works in blocks: put a CR LF, and a LF CR, across the
  // boundary.
  std::string a(rt::kFileBlock - 1, 'a');
  EXPECT_EQ(lines_of(a + "\r\nb\r\n"), a + "\nb\n");
  EXPECT_EQ(lines_of(a + "\r\x1a"), a + "\n");
  // A run of 1Ah bytes longer than a block: the end of the file when
  // nothing else follows, characters of the line when something does.
  std::string marks(2 * rt::kFileBlock + 3, '\x1a');
  EXPECT_EQ(lines_of("x\r\n" + marks), "x\n");
  EXPECT_EQ(lines_of("x" + marks + "y\r\n"), "x" + marks + "y\n");
  EXPECT_EQ(lines_of("x\r\n" + marks + "\r\n"), "x\n" + marks + "\n");
  std::string c(rt::kFileBlock - 2, 'c');
  EXPECT_EQ(lines_of(c + "\n\rd\r\n"), c + "\n\rd\n");
  std::string longline(300000, 'x');
  EXPECT_EQ(lines_of(longline + "\r\n"), longline + "\n");
}

TEST(LineReading, SpecialBytesAtEveryPlaceInAWord) {
  // Lines are scanned several bytes at a time: put each byte that ends or
  // changes a line at every offset of a run of plain bytes, among them the
  // bytes just above the special ones, tabs and bytes of 80h and above.
  using namespace std::string_literals;
  const std::string fills[] = {"x", "\x1b", "\x1f", "\t", "\xff", "\x9b"};
  for (const std::string& fill : fills) {
    for (size_t at = 0; at < 36; ++at) {
      std::string run;
      for (size_t i = 0; i < 40; ++i) run += fill;
      std::string before = run.substr(0, at), after = run.substr(at);
      struct Case { std::string bytes, lines; } cases[] = {
          {before + "\r\n" + after, before + "\n" + after + "\n"},
          {before + "\0"s + after, before + after + "\n"},
          {before + "\n" + after, before + "\n" + after + "\n"},
          {before + "\x1a" + after, before + "\x1a" + after + "\n"},
          {before + "\x1a", before.empty() ? "" : before + "\n"},
      };
      for (const Case& c : cases) {
        Scratch s;
        s.write("in.txt", c.bytes);
        rt::InputFile in;
        in.open(s / "in.txt");
        std::string got, line;
        while (!in.at_end()) {
          in.read_line(line);
          got += line + "\n";
        }
        EXPECT_EQ(got, c.lines) << testing::PrintToString(c.bytes);
      }
    }
  }
}

// Every byte the byte reader gives until its end, read in-process.
std::string bytes_of(const std::string& bytes) {
  Scratch s;
  s.write("in.txt", bytes);
  rt::InputFile in;
  in.open(s / "in.txt");
  std::string got;
  while (in.peek_byte() >= 0) {
    int peeked = in.peek_byte();
    unsigned char c = in.read_byte();
    EXPECT_EQ(peeked, c);
    got.push_back(static_cast<char>(c));
  }
  EXPECT_TRUE(in.at_end());
  in.close();
  return got;
}

TEST(ByteReading, SameEndRuleAsLines) {
  using namespace std::string_literals;
  struct Case { std::string bytes, got; } cases[] = {
      {"", ""},
      {"\x1a\x1a", ""},
      {"\x1a" "abc", "\x1a" "abc"},
      {"a\0\r\n\rb \xff"s, "a\0\r\n\rb \xff"s},  // nothing dropped or ended
      {"ab\x1a" "cd\x1a", "ab\x1a" "cd"},
      {std::string(rt::kFileBlock - 1, 'x') + "y\x1a", std::string(rt::kFileBlock - 1, 'x') + "y"},
      {std::string(rt::kFileBlock - 1, 'x') + "y\x1a" "z", std::string(rt::kFileBlock - 1, 'x') + "y\x1a" "z"},
      {std::string("a").append(rt::kFileBlock + 7, '\x1a') + "b",
       std::string("a").append(rt::kFileBlock + 7, '\x1a') + "b"},
      {std::string("a").append(rt::kFileBlock + 7, '\x1a'), "a"},
      {std::string(rt::kFileBlock + 5, 'x'), std::string(rt::kFileBlock + 5, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(bytes_of(c.bytes), c.got) << c.bytes.size();
}

TEST(ByteReading, MixesWithLines) {
  Scratch s;
  s.write("in.txt", "one\r\ntwo\r\n\r\nthree\x1a" "four\x1a\x1a");
  rt::InputFile in;
  std::string line;
  in.open(s / "in.txt");
  in.read_line(line);
  EXPECT_EQ(line, "one");
  EXPECT_EQ(in.peek_byte(), 't');  // the LF of the line end went with the line
  EXPECT_EQ(in.read_byte(), 't');
  in.read_line(line);
  EXPECT_EQ(line, "wo");
  EXPECT_EQ(in.read_byte(), '\r');
  EXPECT_EQ(in.read_byte(), '\n');
  in.read_line(line);
  EXPECT_EQ(line, "three\x1a" "four");
  EXPECT_EQ(in.peek_byte(), -1);
  EXPECT_TRUE(in.at_end());
}

TEST(Writing, LinesEndInCrLfAndAllReachTheFile) {
  Scratch s;
  s.write("in.txt", "one\r\ntwo\nthree\r\x1a" "more\x1a");
  ASSERT_EQ(probe(s, {"copy", "in.txt", "out.txt"}).out, "");
  EXPECT_EQ(s.read("out.txt"), "one\r\ntwo\nthree\r\n\x1a" "more\r\n");
  ASSERT_EQ(probe(s, {"write", "many.txt", "20000"}).exit_code, 0);
  std::string many = s.read("many.txt");
  EXPECT_EQ(many.size(), 20000u * 8 + (20000 - 10) + (20000 - 100) + (20000 - 1000) + (20000 - 10000));
  EXPECT_EQ(many.substr(many.size() - 12), "line 19999\r\n");
}

TEST(Writing, LinesOfPiecesAcrossBlocks) {
  Scratch s;
  ASSERT_EQ(probe(s, {"write-pieces", "pieces.txt", "3000"}).exit_code, 0);
  std::string want;
  for (int i = 0; i < 3000; ++i)
    want.append("p").append(std::to_string(i)).append(static_cast<size_t>(i % 997), '.').append("\r\n");
  ASSERT_GT(want.size(), 4 * rt::kFileBlock);
  EXPECT_TRUE(s.read("pieces.txt") == want);
}

TEST(FailureReport, FormatAndStableAddress) {
  Scratch s;
  RunResult r = probe(s, {"read", "missing.txt"});
  EXPECT_EQ(r.exit_code, 0);
  std::regex form("\nFile not found in module RTPROBE  at address [0-9A-F]{4}:[0-9A-F]{4}\n");
  EXPECT_TRUE(std::regex_match(r.out, form)) << r.out;
  EXPECT_EQ(probe(s, {"read", "missing.txt"}).out, r.out);
  // Another failing operation has another address.
  EXPECT_NE(probe(s, {"read-past-end", "missing.txt"}).out, r.out);
  s.write("empty.txt", "");
  std::string past = probe(s, {"read-past-end", "empty.txt"}).out;
  EXPECT_EQ(past.substr(0, report("Input past end of file").size()), report("Input past end of file"));
  EXPECT_NE(past.substr(past.size() - 10), r.out.substr(r.out.size() - 10));
}

// The status file holds what the program did, apart from what its console
// shows: a line of the file that reads like a failure report is no failure
// there, and a real failure is, with the file that failed.
TEST(StatusFile, TellsAFailureApartFromTextThatLooksLikeOne) {
  Scratch s;
  s.write("forged.txt", "Disk full in module RTPROBE  at address 875C:0024\r\n");
  std::map<std::string, std::string> env = {{"FILEAREA_STATUS_FILE", s / "status"}};
  RunResult r = testing_support::run_in(s.path(), RTPROBE, {"read", "forged.txt"}, env);
  EXPECT_EQ(r.out, "Disk full in module RTPROBE  at address 875C:0024\n");
  EXPECT_EQ(s.read("status"), "end\n");
  std::filesystem::remove(s.path() / "status");
  r = testing_support::run_in(s.path(), RTPROBE, {"read", "missing.txt"}, env);
  std::string report = r.out.substr(1, r.out.size() - 2);
  EXPECT_EQ(s.read("status"),
            "failure\t" + report + "\tmissing.txt: No such file or directory\nend\n");
}

TEST(StatusFile, FieldsKeepEveryByte) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  for (std::string field : {std::string("C:\\UP\\SAVE100%.ZIP"), std::string("a\tb\r\n"), all,
                            std::string("%"), std::string("%4"), std::string("")}) {
    std::string line;
    records::encode_field(field, line);
    EXPECT_EQ(line.find_first_of("\t\r\n"), std::string::npos) << line;
    std::vector<std::string> fields;
    std::string three = "x\t";
    three.append(line).append("\t").append(line);
    records::decode_line(three, fields);
    EXPECT_EQ(fields, (std::vector<std::string>{"x", field, field}));
  }
}

TEST(FailureReport, OpeningFailuresByKind) {
  Scratch s;
  s.write("ro.txt", "x");
  testing_support::set_read_only(s.path() / "ro.txt", true);
  s.write("in.txt", "x\r\n");
  std::filesystem::create_directory(s.path() / "dir");
  s.write("held.txt", "x");
  auto held = std::make_unique<testing_support::HeldFile>(s / "held.txt");
  ASSERT_TRUE(held->held());

  // Standard output has the report alone; standard error names the file
  // and the host's reason.
  struct Case { std::vector<std::string> args; std::string text, err; };
  std::vector<Case> cases = {
      {{"read", ""}, "Bad file name or number", "(no file name): Bad file name or number"},
      {{"read", "a*b"}, "Bad file name", "a*b: Bad file name"},
      {{"read", "a\x1b[2Jb"}, "Bad file name", "a?[2Jb: Bad file name"},
      {{"read", "missing.txt"}, "File not found", "missing.txt: No such file or directory"},
      {{"read", "nodir/x.txt"}, "Path not found", "nodir/x.txt: No such file or directory"},
      {{"read", "NODIR\\X.TXT"}, "Path not found", "NODIR\\X.TXT: No such file or directory"},
#ifdef _WIN32  // (where drive letters are the host's own, Q: is a drive)
      {{"read", "Q:X.TXT"}, "Path not found", "Q:X.TXT: No such file or directory"},
#else
      {{"read", "Q:X.TXT"}, "Path not found", "Q:X.TXT: its drive letter names no folder"},
#endif
      {{"read", "held.txt"}, "Permission denied", "held.txt: another program has the file open"},
      {{"write", "ro.txt", "1"}, "Path/File access error", "ro.txt: the file is read-only"},
      {{"write", "dir", "1"}, "Path/File access error", "dir: Is a directory"},
      {{"write", "held.txt", "1"}, "Permission denied", "held.txt: another program has the file open"},
      {{"copy", "in.txt", "IN.TXT"}, "File already open", "IN.TXT: File already open"},
      {{"copy", "in.txt", "./in.txt"}, "File already open", "./in.txt: File already open"},
      {{"read-fault", "in.txt"}, "Device I/O error", "in.txt: Read fault"},
      {{"join", "32768"}, "Illegal function call", "Illegal function call"},
  };
#ifndef _WIN32  // (no symbolic links for a test to make, no device always full)
  std::filesystem::create_symlink("in.txt", s.path() / "alias.txt");
  cases.push_back({{"copy", "in.txt", "alias.txt"}, "File already open", "alias.txt: File already open"});
  cases.push_back({{"write", "/dev/full", "1"}, "Disk full", "/dev/full: No space left on device"});
#endif
  for (const Case& c : cases) {
    RunResult r = probe(s, c.args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.substr(0, report(c.text).size()), report(c.text)) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.err, "rtprobe: " + c.err + "\n") << c.args[0] << " " << c.args[1];
  }
  held.reset();  // (where sharing modes are the host's own, nobody reads a held file)
  EXPECT_EQ(s.read("ro.txt"), "x");
  EXPECT_EQ(s.read("in.txt"), "x\r\n");
  EXPECT_EQ(s.read("held.txt"), "x");
  EXPECT_EQ(probe(s, {"join", "32767"}).out, "joined\n");
}

TEST(EndingStep, WrittenLinesSurviveAFailure) {
  Scratch s;
  RunResult r = probe(s, {"write-then-fail", "out.txt"});
  EXPECT_EQ(r.out.substr(0, report("File not found").size()), report("File not found"));
  EXPECT_EQ(s.read("out.txt"), "line 0\r\nline 1\r\nline 2\r\n");

  // A full disk part-way: the report, and what the disk took stays.
  r = probe(s, {"write-fault", "full.txt"});
  EXPECT_EQ(r.out.substr(0, report("Disk full").size()), report("Disk full"));
  std::string kept = s.read("full.txt");
  EXPECT_GT(kept.size(), 0u);
  EXPECT_EQ(kept.substr(0, 8), "line 0\r\n");
}

TEST(EndingStep, PromptOnlyOnATerminal) {
  if (const char* why = testing_support::why_no_terminal()) GTEST_SKIP() << why;
  Scratch s;
  testing_support::RunOptions o;
  o.cwd = s.path();
  testing_support::PtyResult t =
      testing_support::run_on_terminal(RTPROBE, {"read", "missing.txt"}, o,
                                       "Hit any key to return to system", "q");
  EXPECT_EQ(t.run.exit_code, 0);
  EXPECT_NE(t.run.out.find("File not found in module RTPROBE  at address "), std::string::npos);
  // The key is not echoed; a line end follows it.
  std::string tail = "Hit any key to return to system\r\n";
  ASSERT_GE(t.run.out.size(), tail.size());
  EXPECT_EQ(t.run.out.substr(t.run.out.size() - tail.size()), tail);
  EXPECT_TRUE(t.terminal_restored);
  // Redirected: no prompt.
  EXPECT_EQ(probe(s, {"read", "missing.txt"}).out.find("Hit any key"), std::string::npos);
}

}  // namespace

namespace {

// On a console of Windows the programs' lines are text of the PC character
// set, shown the same in every code page: a glyph for each byte but those a
// DOS console acts on.
TEST(Console, LinesShowThePcCharacterSetInEveryCodePage) {
  if (const char* why = testing_support::why_no_console()) GTEST_SKIP() << why;
  Scratch s;
  s.write("in.txt", "\xDA\xC4\xC2\xC4\xBF \xC8\xCD\xCF\xCD\xBC \x82\x90\xE1\x9C \x01\x1B[2J\x7F\r\n"
                    "second line\r\n");
  testing_support::RunOptions o;
  o.cwd = s.path();
  for (unsigned code_page : {437u, 850u, 65001u}) {
    SCOPED_TRACE(code_page);
    testing_support::ConsoleResult r =
        testing_support::run_on_console(RTPROBE, {"read", "in.txt"}, o, code_page);
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_GE(r.screen.size(), 3u);
    EXPECT_EQ(r.screen[0],
              "\u250C\u2500\u252C\u2500\u2510 \u255A\u2550\u2567\u2550\u255D "
              "\u00E9\u00C9\u00DF\u00A3 \u263A\u2190[2J\u2302");
    EXPECT_EQ(r.screen[1], "second line");
    EXPECT_EQ(r.screen[2], "");
  }
}

}  // namespace
