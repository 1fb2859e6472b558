/*
 * Checks the column arithmetic of directory list lines: how a line is classified, what each field
 * reader returns, and how a notice is written and recognised. line_of builds lines of an exact
 * length, so that cases can sit on a column limit and one short of it. Expected notices come from
 * the constants, whose spelling a test of its own fixes. The tests share no state and can run in
 * any order.
 */
#include "dirlist/dirline.h"

#include <gtest/gtest.h>

namespace {

using dirlist::Kind;

// A line of `n` characters: `head`, then dots.
std::string line_of(std::string head, size_t n) {
  // Dots rather than blanks, so that blanks added by write_notice can be told from the line's own
  // characters.
  head.resize(n, '.');
  return head;
}

TEST(DirLine, Kinds) {
  // 12 characters of name and 11 of size put the date at column 24; two blanks after its 8 put the
  // text at column 34.
  std::string file = "FOO.ZIP     " "      12345" "06-15-93" "  " "A fine program";
  std::string cont = line_of("", 31) + "| more text";
  // The later cases try first characters around A to Z: "@" comes just before "A" and "[" just
  // after "Z", while \x80 and \xF0 are negative where char is signed.
  struct Case { std::string line; Kind kind; } cases[] = {
      {"", Kind::kOther},
      {file, Kind::kFile},
      {line_of("FOO.ZIP                06-15-93", 31), Kind::kOther},  // no column 32
      {line_of("FOO.ZIP", 32), Kind::kFile},
      {cont, Kind::kContinuation},
      {line_of("FOO.ZIP", 31) + "|", Kind::kContinuation},  // a capital does not make it a file line
      {line_of("foo.zip", 40), Kind::kOther},
      {line_of("1FOO.ZIP", 40), Kind::kOther},
      {line_of(" FOO.ZIP", 40), Kind::kOther},
      {line_of("\xF0" "FOO", 40), Kind::kOther},
      {line_of("\x80" "FOO", 40), Kind::kOther},
      {line_of("Z", 40), Kind::kFile},
      {line_of("@", 40), Kind::kOther},
      {line_of("[", 40), Kind::kOther},
  };
  for (const Case& c : cases) EXPECT_EQ(dirlist::classify(c.line), c.kind) << c.line;
}

TEST(DirLine, Fields) {
  std::string line = "FOO.ZIP     " "      12345" "06-15-93" "  " "A fine program";
  EXPECT_EQ(dirlist::name_field(line), "FOO.ZIP     ");
  EXPECT_EQ(dirlist::date_field(line), "06-15-93");
  EXPECT_EQ(dirlist::description(line), "A fine program");
  // Column 33 is the second blank after the date, so this text starts one character before the
  // description.
  EXPECT_EQ(dirlist::continuation_text(line), " A fine program");
  EXPECT_EQ(dirlist::name_field("SHORT"), "SHORT");
  // 33 characters end just before column 34; one more gives a description of a single dot.
  EXPECT_EQ(dirlist::description(line_of("X", 33)), "");
  EXPECT_EQ(dirlist::description(line_of("X", 34)), ".");
  EXPECT_EQ(dirlist::continuation_text(line_of("X", 32)), "");
  EXPECT_EQ(dirlist::continuation_text(line_of("X", 33)), ".");
}

// FLAGOR's notices, word for word: every other test takes them from here.
TEST(DirLine, TheNoticesAreTheirWords) {
  EXPECT_EQ(dirlist::kDamagedNotice, "\xF0\xF0\xF0" "DAMAGED UPLOAD: DELETED ");
  EXPECT_EQ(dirlist::kVirusNotice, "\xF0\xF0\xF0" "VIRUS DETECTED: DELETED ");
  EXPECT_EQ(dirlist::kUntestedNotice, "\xF0\xF0\xF0" "UNTESTED: IN QUARANTINE ");
  // write_notice passes kNoticeLength as the count, so a shorter notice would leave old text
  // standing in the last columns.
  EXPECT_EQ(dirlist::kDamagedNotice.size(), dirlist::kNoticeLength);
  EXPECT_EQ(dirlist::kVirusNotice.size(), dirlist::kNoticeLength);
  EXPECT_EQ(dirlist::kUntestedNotice.size(), dirlist::kNoticeLength);
}

// A notice is written whole: a short line is lengthened with blanks to
// hold it, a long one keeps what follows column 60.
TEST(DirLine, WriteNoticeLengthensAShortLine) {
  const std::string v(dirlist::kVirusNotice);
  // The notice ends at column 33 + 27 = 60, so a line of 80 keeps 20 dots after it. A line of 12
  // first needs 21 blanks to reach column 33.
  struct Case { size_t n; std::string want; } cases[] = {
      {80, line_of("FOO.ZIP", 33) + v + std::string(20, '.')},
      {60, line_of("FOO.ZIP", 33) + v},
      {45, line_of("FOO.ZIP", 33) + v},
      {33, line_of("FOO.ZIP", 33) + v},
      {12, line_of("FOO.ZIP", 12) + std::string(21, ' ') + v},
  };
  for (const Case& c : cases) {
    std::string line = line_of("FOO.ZIP", c.n);
    dirlist::write_notice(line, v);
    EXPECT_EQ(line, c.want) << c.n;
  }
}

TEST(DirLine, OverwriteNeverChangesTheLength) {
  const std::string notice(dirlist::kDamagedNotice);
  // A line that ends before column 60 takes a cut notice: 45 - 33 = 12 characters, 40 - 33 = 7, 34
  // - 33 = 1. The lines of 50 have room for 17, so a text of 2 leaves 15 dots and a count of 3
  // leaves 14.
  struct Case { size_t n; size_t start; std::string text; size_t count; std::string want_tail; } cases[] = {
      {80, 34, notice, 27, notice + std::string(20, '.')},  // 61 to 80 keep their characters
      {60, 34, notice, 27, notice},
      {45, 34, notice, 27, notice.substr(0, 12)},
      {40, 34, notice, 27, notice.substr(0, 7)},
      {34, 34, notice, 27, notice.substr(0, 1)},
      {50, 34, "ab", 27, "ab" + std::string(15, '.')},
      {50, 34, notice, 3, "\xF0\xF0\xF0" + std::string(14, '.')},
  };
  for (const Case& c : cases) {
    std::string line = line_of("FOO.ZIP", c.n);
    dirlist::overwrite(line, c.start, c.text, c.count);
    EXPECT_EQ(line.size(), c.n);
    EXPECT_EQ(line.substr(0, c.start - 1), line_of("FOO.ZIP", c.start - 1));
    EXPECT_EQ(line.substr(c.start - 1), c.want_tail) << c.n;
  }
  // Column 34 is one past the end of this line, so nothing may be written.
  std::string short_line = line_of("FOO.ZIP", 33);
  dirlist::overwrite(short_line, 34, notice, 27);
  EXPECT_EQ(short_line, line_of("FOO.ZIP", 33));
}

// A notice, whole or cut where its line ends, and nothing else.
TEST(DirLine, TheNoticeALineCarries) {
  const std::string z(dirlist::kDamagedNotice);
  const std::string v(dirlist::kVirusNotice);
  const std::string head = line_of("FOO.ZIP", 33);
  // Each description follows a head of 33 characters and so begins in column 34. Four characters
  // of the untested notice are the three marks and its "U", enough to tell it from the other two.
  struct Case { std::string description; char notice; } cases[] = {
      {z + "the rest of the old text", 'Z'},
      {v, 'V'},
      {std::string(dirlist::kUntestedNotice), 'U'},
      {std::string(dirlist::kUntestedNotice.substr(0, 4)), 'U'},
      {z.substr(0, 10), 'Z'},             // a line of 43 characters
      {"\xF0\xF0", 'V'},                  // room for marks only
      {"\xF0" "A game", 0},                 // the keep-case mark alone
      {z.substr(3), 0},                   // without the marks
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(dirlist::notice_of(head + c.description), c.notice) << c.description;
  EXPECT_EQ(dirlist::notice_of("FOO.ZIP"), 0);
}

}  // namespace
