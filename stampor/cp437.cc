/*
 * Turns bytes of code page 437 into text for a terminal, from one table of all 256 glyphs in UTF-8
 * that is worked out at compile time and read by both public functions.
 */
#include "stampor/cp437.h"

#include <array>
#include <cstdint>

#include "base/cp437.h"

namespace stampor {
namespace {

struct Glyph {
  char bytes[4] = {};
  uint8_t size = 0;
};

constexpr Glyph encode(char32_t cp) {
  Glyph g;
  auto put = [&g](unsigned v) { g.bytes[g.size++] = static_cast<char>(v); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else {
    // Three bytes are enough for code points up to FFFFh: 263Ah gives E2 98 BA.
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
  return g;
}

constexpr std::array<Glyph, 256> make_table() {
  std::array<Glyph, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = encode(cp437::kGlyph[c]);
  }
  return t;
}

constexpr std::array<Glyph, 256> kTable = make_table();

}  // namespace

// The view points into the static table, so it stays valid after the call.
std::string_view cp437_glyph(unsigned char c) { return {kTable[c].bytes, kTable[c].size}; }

void terminal_text(std::string_view bytes, host::ConsoleText how, std::string& out) {
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (how) {
      case host::ConsoleText::kUtf8: out.append(kTable[c].bytes, kTable[c].size); break;
      case host::ConsoleText::kAscii: out.push_back(c >= 0x20 && c < 0x7F ? ch : '?'); break;
      case host::ConsoleText::kGlyphs: out.push_back(ch); break;
    }
  }
}

}  // namespace stampor
