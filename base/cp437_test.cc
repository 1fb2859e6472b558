/*
 * Checks the UTF-8 form of the glyph table twice: chosen bytes against expected characters, then
 * all 256 bytes against general rules. The second test reads the text back with decode, which
 * shares no code with the encoder it checks.
 */
#include "base/cp437.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(Cp437, Glyphs) {
  struct Case { unsigned char c; std::string glyph; } cases[] = {
      {0x00, " "},          {0x01, "\u263A"}, {0x07, "\u2022"}, {0x0A, "\u25D9"},
      {0x0D, "\u266A"},     {0x1A, "\u2192"}, {0x1B, "\u2190"}, {0x1F, "\u25BC"},
      {'A', "A"},           {'~', "~"},       {0x7F, "\u2302"}, {0x80, "\u00C7"},
      {0x82, "\u00E9"},     {0x9E, "\u20A7"}, {0xB3, "\u2502"}, {0xC9, "\u2554"},
      {0xDB, "\u2588"},     {0xE1, "\u00DF"}, {0xE6, "\u00B5"}, {0xF0, "\u2261"},
      {0xFE, "\u25A0"},     {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437::utf8(c.c), c.glyph) << int(c.c);
}

// Code points of a UTF-8 text; -1 for a malformed sequence.
std::vector<long> decode(std::string_view s) {
  std::vector<long> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    int n = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : -1;
    // n counts the continuation bytes, so a lone two-byte lead gives 0 + 1 >= 1 and is malformed.
    if (n < 0 || i + n >= s.size() + (n == 0 ? 1 : 0)) return {-1};
    long cp = n == 0 ? b : n == 1 ? (b & 0x1F) : (b & 0x0F);
    for (int k = 1; k <= n; ++k) {
      unsigned char cb = static_cast<unsigned char>(s[i + k]);
      if ((cb & 0xC0) != 0x80) return {-1};
      // For byte 01h, E2 98 BA gives 2, then 98h, then 263Ah.
      cp = (cp << 6) | (cb & 0x3F);
    }
    out.push_back(cp);
    i += n + 1;
  }
  return out;
}

TEST(Cp437, EveryByteIsOneSafeCharacter) {
  std::vector<long> seen;
  for (int c = 0; c < 256; ++c) {
    std::vector<long> cps = decode(cp437::utf8(static_cast<unsigned char>(c)));
    // A malformed sequence also yields one element, -1; it passes here and fails the control code
    // check below.
    ASSERT_EQ(cps.size(), 1u) << c;
    long cp = cps[0];
    EXPECT_FALSE(cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) << c;  // no control code
    if (c >= 0x20 && c < 0x7F) {
      EXPECT_EQ(cp, c);
    }
    // 00h and 20h are both shown as a blank, so they stay out of the search for duplicates.
    if (c != 0x00 && c != 0x20) seen.push_back(cp);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());  // each glyph once
}

}  // namespace
