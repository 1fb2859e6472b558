/*
 * Holds date_number to tables of texts and their values: two-character pieces such as a list date
 * is cut into, the rounding of halves, the ends of the 16-bit range, and longer texts that mix
 * these.
 */
#include "stampor/number.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DateNumber, TwoCharacterParts) {
  // Reading stops at the first character that does not fit: 8 is no octal digit, so &8 gives 0. A
  // carriage return is not skipped in front as a line feed is, so a 5 behind one gives 0.
  struct Case { std::string text; int16_t value; } cases[] = {
      {"06", 6},  {" 6", 6},  {"6-", 6},  {"12", 12}, {"99", 99}, {"00", 0},
      {"  ", 0},  {"--", 0},  {"ab", 0},  {"1.", 1},  {".5", 0},  {"-1", -1},
      {"+7", 7},  {"\t9", 9}, {"\n3", 3}, {"&7", 7},  {"&0", 0},  {"&8", 0},
      {"&a", 0},  {"& ", 0},  {"- ", 0},  {"1a", 1},  {"a1", 0},  {"\r5", 0},
      {".", 0},   {"-.", 0},  {"1 ", 1},  {" -", 0},  {"+-", 0},  {"\xF0" "1", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(stampor::date_number(c.text), c.value) << c.text;
}

TEST(DateNumber, RoundsHalfToEven) {
  // 2.5 stays at the even 2, while 2.5001 has more than zeros after the 5 and goes to 3. The sign
  // is put on after rounding, so -3.5 gives -4.
  struct Case { std::string text; int16_t value; } cases[] = {
      {"0.5", 0},   {"1.5", 2},   {"2.5", 2},    {"3.5", 4},  {"-2.5", -2}, {"-3.5", -4},
      {"2.51", 3},  {"2.500", 2}, {"2.5001", 3}, {"2.49", 2}, {"2.6", 3},   {"-0.4", 0},
      {"12.5x", 12}, {".05", 0},  {"1.9", 2},    {"0.", 0},   {"  13.5", 14},
  };
  for (const Case& c : cases) EXPECT_EQ(stampor::date_number(c.text), c.value) << c.text;
}

TEST(DateNumber, LongTextsStayInRange) {
  EXPECT_EQ(stampor::date_number("32767"), 32767);
  EXPECT_EQ(stampor::date_number("99999999999999999999"), 32767);
  EXPECT_EQ(stampor::date_number("-99999999999999999999"), -32768);
  EXPECT_EQ(stampor::date_number("&777777777777"), 32767);
  EXPECT_EQ(stampor::date_number("&17"), 15);
  // Every two-character part of the printable range reads into the range of
  // what two characters can spell.
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      // Built from a list of characters, so a zero byte counts as one of the two.
      std::string t{static_cast<char>(a), static_cast<char>(b)};
      int v = stampor::date_number(t);
      // The ends are reached by the texts -9 and 99.
      ASSERT_GE(v, -9) << a << " " << b;
      ASSERT_LE(v, 99) << a << " " << b;
    }
}

// Longer texts, where sign, point, octal mark, blanks and stray characters
// meet, and the ends of the range are reached by rounding.
TEST(DateNumber, MixedTexts) {
  // 32767.5 rounds up to 32768 and is then held at 32767; 32766.5 goes down to its even neighbour.
  struct Case { std::string text; int16_t value; } cases[] = {
      {" \t\n-12.50", -12}, {"\n\n+3.49", 3},  {"+-1", 0},        {"--5", 0},
      {"-.5", 0},           {"+.51", 1},       {"-0.5", 0},       {"-1.5", -2},
      {"1.2.3", 1},         {"1..5", 1},       {"12a34", 12},     {"1e5", 1},
      {"1\r2", 1},          {" .5.", 0},       {"7.5", 8},        {"0.51", 1},
      {"&0777", 511},       {"&08", 0},        {"&-7", 0},        {"& 7", 0},
      {"&", 0},             {" &12", 10},      {"&7.5", 7},       {"+&7", 0},
      {"32766.5", 32766},   {"32767.5", 32767}, {"99999.5", 32767}, {"-32767.5", -32768},
      {"-32768.5", -32768}, {"-32769", -32768}, {"&100000", 32767}, {"00012.5", 12},
      {"a\t1", 0},          {"\t \n", 0},      {"\r\n5", 0},      {"4\t5", 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(stampor::date_number(c.text), c.value) << testing::PrintToString(c.text);
}

}  // namespace
