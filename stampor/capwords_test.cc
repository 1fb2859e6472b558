#include "stampor/capwords.h"

#include <gtest/gtest.h>

namespace {

std::string folded(std::string text) {
  stampor::capwords(text);
  return text;
}

TEST(CapWords, FoldsEveryWord) {
  struct Case { std::string before, after; } cases[] = {
      {"hello world", "Hello World"},
      {"HELLO WORLD", "Hello World"},
      {"MS-DOS version 2.0beta", "Ms-Dos Version 2.0Beta"},
      {"ZIP2EXE", "Zip2Exe"},
      {"3d studio", "3D Studio"},
      {"don't", "Don'T"},
      {"O'NEIL", "O'Neil"},
      {"McDONALD", "Mcdonald"},
      {"a_b[c]d", "A_B[C]D"},
      {"", ""},
      {"  two  blanks\t tab", "  Two  Blanks\t Tab"},
      {"@[`{", "@[`{"},  // the neighbours of the letters are no letters
      {"r\x82sum\x82", "R\x82Sum\x82"},  // 82h ends a word and is not changed
      {"\xF0\xF0\xF0VIRUS", "\xF0\xF0\xF0Virus"},
      {std::string("a\0b", 3), std::string("A\0B", 3)},
  };
  for (const Case& c : cases) {
    std::string once = folded(c.before);
    EXPECT_EQ(once, c.after) << c.before;
    EXPECT_EQ(folded(once), once) << c.before;  // twice is the same as once
  }
}

TEST(CapWords, OnlyTheAsciiLettersChange) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  std::string out = folded(all);
  ASSERT_EQ(out.size(), 256u);
  for (int c = 0; c < 256; ++c) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter) {
      EXPECT_EQ(static_cast<unsigned char>(out[c]), c) << c;
    }
  }
  // A..Z form one word, a..z (after the non-letters between) another.
  EXPECT_EQ(out.substr('A', 26), "Abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(out.substr('a', 26), "Abcdefghijklmnopqrstuvwxyz");
}

}  // namespace
