#include "stampor/number.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

namespace {

TEST(DateNumber, TwoCharacterParts) {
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
      std::string t{static_cast<char>(a), static_cast<char>(b)};
      int v = stampor::date_number(t);
      ASSERT_GE(v, -9) << a << " " << b;
      ASSERT_LE(v, 99) << a << " " << b;
    }
}

// The same rule by other means: the number's text cut out by hand, then
// converted and rounded by the library (half to even is its default).
long unclamped(const std::string& t) {
  size_t i = t.find_first_not_of(" \t\n");
  if (i == std::string::npos) return 0;
  if (t[i] == '&') {
    size_t j = i + 1;
    while (j < t.size() && t[j] >= '0' && t[j] <= '7') ++j;
    return j == i + 1 ? 0 : std::strtol(t.substr(i + 1, j - i - 1).c_str(), nullptr, 8);
  }
  size_t j = i;
  if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
  bool digits = false;
  while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j, digits = true;
  if (j < t.size() && t[j] == '.') {
    ++j;
    while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j, digits = true;
  }
  if (!digits) return 0;
  return std::lround(std::nearbyint(std::strtod(t.substr(i, j - i).c_str(), nullptr)));
}

int reference(const std::string& t) { return static_cast<int>(std::clamp(unclamped(t), -32768L, 32767L)); }

TEST(DateNumber, AgreesWithARoundingReference) {
  const std::string alphabet = " \t\n+-.&0123456789a\r";
  std::mt19937 rng(20261223);
  for (int n = 0; n < 200000; ++n) {
    std::string t(1 + rng() % 8, ' ');
    for (char& c : t) c = alphabet[rng() % alphabet.size()];
    ASSERT_EQ(stampor::date_number(t), reference(t)) << testing::PrintToString(t);
  }
}

}  // namespace
