/*
 * Checks the case functions against plain range tests on all 256 byte values, then on whole names,
 * and checks that quoted text keeps its length while its control bytes become `?`.
 */
#include "base/ascii.h"

#include <gtest/gtest.h>

namespace {

TEST(Ascii, CaseTouchesOnlyTheFiftyTwoLetters) {
  for (int c = 0; c < 256; ++c) {
    char ch = static_cast<char>(c);
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    EXPECT_EQ(ascii::to_upper(ch) != ch, c >= 'a' && c <= 'z') << c;
    EXPECT_EQ(ascii::to_lower(ch) != ch, c >= 'A' && c <= 'Z') << c;
    EXPECT_EQ(ascii::is_letter(static_cast<unsigned char>(c)), letter) << c;
  }
  EXPECT_TRUE(ascii::equal_ignoring_case("Files.BBS", "FILES.bbs"));
  EXPECT_FALSE(ascii::equal_ignoring_case("\x82T.ZIP", "\x90T.ZIP"));  // é and É stay apart
  EXPECT_FALSE(ascii::equal_ignoring_case("A.ZIP", "A.ZIP "));
  EXPECT_FALSE(ascii::equal_ignoring_case("[", "{"));  // 5Bh and 7Bh differ by 20h but are no letters
}

TEST(Ascii, PrintableHidesControlBytesButTab) {
  // 7Fh, BEL, CR and LF give the four `?` in a row; 80h and FFh are no control bytes.
  EXPECT_EQ(ascii::printable("a\x1b[2Jb\tc\x7f\x07\r\n\x80\xff"), "a?[2Jb\tc????\x80\xff");
  // The length is given because a view of the bare literal would end at the NUL.
  EXPECT_EQ(ascii::printable(std::string_view("x\0y", 3)), "x?y");
  std::string reused = "longer text before";
  // The old text is longer than the new, so a tail left over would show.
  ascii::printable("\x1b]0;title\x07", reused);
  EXPECT_EQ(reused, "?]0;title?");
}

}  // namespace
