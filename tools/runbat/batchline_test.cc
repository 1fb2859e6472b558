/*
 * Pins down which batch lines are accepted, what they turn into, and which are refused and why.
 * Tables of lines go through parse_line, directory names through dir_to_map, and raw bytes are
 * written to a scratch file and read back through BatchReader. The accepted lines are compared
 * field by field, the refused ones by a part of their message. A new command form needs a row in
 * the first table, and its near misses rows in the second.
 */
#include <gtest/gtest.h>

#include "host/testing/testing.h"
#include "tools/runbat/batchline.h"

namespace {

using runbat::Command;
using Kind = runbat::Command::Kind;

TEST(BatchLine, TheFormsOfATestBatch) {
  // Fields that a form does not use are expected to be empty, so a parser that fills one too many
  // fails as well.
  struct Case {
    std::string line;
    Kind kind;
    long level;
    std::string text, file, dir, program;
    std::vector<std::string> args;
  } cases[] = {
      {"echo off", Kind::kEchoOff, 0, "", "", "", "", {}},
      {"ECHO Off  ", Kind::kEchoOff, 0, "", "", "", "", {}},
      {"echo on", Kind::kEchoOn, 0, "", "", "", "", {}},
      {"", Kind::kNothing, 0, "", "", "", "", {}},
      {"pkunzip C:\\UP\\GAME.ZIP D:\\WORK", Kind::kProgram, 0, "", "", "", "pkunzip",
       {"C:\\UP\\GAME.ZIP", "D:\\WORK"}},
      // An empty upload list entry leaves two blanks: one argument.
      {"PKUNZIP  D:\\WORK", Kind::kProgram, 0, "", "", "", "pkunzip", {"D:\\WORK"}},
      {"scan D:\\WORK", Kind::kProgram, 0, "", "", "", "scan", {"D:\\WORK"}},
      // The blank before >> belongs to the text, and %% is one %.
      {"if errorlevel 1 echo C:\\UP\\100%%.ZIP Z >>problems.lst", Kind::kEchoAppend, 1,
       "C:\\UP\\100%.ZIP Z ", "problems.lst", "", "", {}},
      {"echo   spaced.zip  V >> out.lst ", Kind::kEchoAppend, 0, "  spaced.zip  V ", "out.lst",
       "", "", {}},
      {"If ErrorLevel 255 scan D:\\W", Kind::kProgram, 255, "", "", "", "scan", {"D:\\W"}},
      {"if errorlevel 1 if errorlevel 3 echo x >>f", Kind::kEchoAppend, 3, "x ", "f", "", "", {}},
      {"del D:\\WORK\\*.* <c:\\y", Kind::kDeleteAll, 0, "", "c:\\y", "D:\\WORK\\", "", {}},
      {"del D:\\WORK\\\\*.* < c:\\y", Kind::kDeleteAll, 0, "", "c:\\y", "D:\\WORK\\\\", "", {}},
      {"del work/*.* <y", Kind::kDeleteAll, 0, "", "y", "work/", "", {}},
  };
  for (const Case& c : cases) {
    Command cmd;
    std::string why;
    // Ends the test at the first refused line, since the fields of a failed parse mean nothing;
    // the message shows the reason given.
    ASSERT_TRUE(runbat::parse_line(c.line, cmd, why)) << c.line << ": " << why;
    EXPECT_EQ(cmd.kind, c.kind) << c.line;
    EXPECT_EQ(cmd.min_level, c.level) << c.line;
    EXPECT_EQ(cmd.text, c.text) << c.line;
    EXPECT_EQ(cmd.file, c.file) << c.line;
    EXPECT_EQ(cmd.dir, c.dir) << c.line;
    EXPECT_EQ(cmd.program, c.program) << c.line;
    EXPECT_EQ(cmd.args, c.args) << c.line;
  }
}

TEST(BatchLine, EverythingElseIsRefusedWithAReason) {
  // `reason` is a piece of the expected message, enough to tell which check refused the line. An
  // empty one marks a line that must parse.
  struct Case { std::string line, reason; } cases[] = {
      {"copy a b", ""},  // a program name: parses, refused later if not on PATH
      {"echo hello", "only \"echo off\""},
      {"echo>>f", "only \"echo TEXT >>FILE\""},
      {"echo x >f", "only \"echo TEXT >>FILE\""},
      {"echo x >>", "one file name"},
      {"echo x >>a b", "one file name"},
      {"echo  >>f", "nothing to write"},
      {"echo x <f", "only \"echo TEXT >>FILE\""},
      {"if not errorlevel 1 echo x >>f", "only \"if errorlevel N"},
      {"if errorlevel x echo x >>f", "needs a number"},
      {"if errorlevel 1", "without a command"},
      {"del D:\\WORK\\*.*", "only \"del DIR"},
      {"del D:\\WORK\\GAME.ZIP <c:\\y", "only \"del DIR"},
      {"del D:\\W*\\*.* <c:\\y", "only \"del DIR"},
      {"del D:\\WORK\\*.* <", "one answer file"},
      {"del D:\\WORK\\*.* <c:\\y >x", "only \"del DIR"},
      {"scan D:\\WORK >log", "redirecting"},
      {"c:\\tools\\scan D:\\WORK", "bare name"},
      {"scan D:\\WORK | more", "a pipe"},
      {"scan a & scan b", "the character &"},
      {"echo \"x\" >>f", "a double quote"},
      {"echo 100% >>f", "a single %"},
      {"scan %1", "a single %"},
      {"pkunzip a\nb c", "a line feed"},
  };
  for (const Case& c : cases) {
    Command cmd;
    std::string why;
    bool ok = runbat::parse_line(c.line, cmd, why);
    if (c.reason.empty()) {
      EXPECT_TRUE(ok) << c.line;
      // There is no message to compare for a line that parsed.
      continue;
    }
    EXPECT_FALSE(ok) << c.line;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.line << " gave: " << why;
  }
}

TEST(BatchLine, DirectoryOfADeleteAsTheHostMapsIt) {
  EXPECT_EQ(runbat::dir_to_map("D:\\WORK\\"), "D:\\WORK");
  EXPECT_EQ(runbat::dir_to_map("D:\\WORK\\\\"), "D:\\WORK");
  // The two roots keep their separator, while the doubled one above loses both of its own.
  EXPECT_EQ(runbat::dir_to_map("D:\\"), "D:\\");
  EXPECT_EQ(runbat::dir_to_map("\\"), "\\");
  EXPECT_EQ(runbat::dir_to_map("work/"), "work");
}

// The command processor's line rule: every CR ends a line, even one right
// after a lone LF (the programs' text files keep such a CR in the line).
TEST(BatchReader, LinesAsTheCommandProcessorCutsThem) {
  struct Case {
    // The row with a NUL byte gives its length, 7, because a plain literal would end at the NUL.
    // The literals with 1Ah are split before the b, which would otherwise be read as another hex
    // digit of the escape.
    std::string bytes;
    // In the row "a\n\rb\r\n" the LF stays in the first line and the CR after it ends that line,
    // which gives "a\n" and "b".
    std::vector<std::string> lines;
  } cases[] = {
      {"echo off\r\nscan D:\\W\r\n", {"echo off", "scan D:\\W"}},
      {"a\n\rb\r\n", {"a\n", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\r\r\nb\r\n", {"a", "", "b"}},
      {std::string("e\0cho\r\n", 7), {"echo"}},
      {"a\r\n\x1a" "b\r\n", {"a"}},
      {"a\x1a" "b\r\n", {"a"}},
      {"", {}},
  };
  testing_support::Scratch s;
  for (const Case& c : cases) {
    s.write("t.bat", c.bytes);
    // Made anew for each row, so its destructor closes the file before the next row writes t.bat
    // again.
    runbat::BatchReader reader;
    ASSERT_EQ(reader.open(s / "t.bat"), host::Code::kOk);
    std::vector<std::string> lines;
    std::string line;
    // Starts as a failure, so the check after the loop also proves that next resets it, even for
    // the empty file, where the first call returns false.
    host::Error error(host::Code::kGeneralFailure);
    while (reader.next(line, error)) lines.push_back(line);
    // next returns false both at the end and on a failed read; this tells the two apart.
    EXPECT_EQ(error, host::Code::kOk);
    // PrintToString shows the control bytes of the row as escapes, so a failing row can be
    // recognised.
    EXPECT_EQ(lines, c.lines) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
