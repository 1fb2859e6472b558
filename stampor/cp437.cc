#include "stampor/cp437.h"

#include <array>
#include <cstdint>

namespace stampor {
namespace {

// Code points of 00h to 1Fh, then of 7Fh to FFh.
constexpr char32_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr char32_t kHigh[129] = {
    0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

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
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
  return g;
}

constexpr std::array<Glyph, 256> make_table() {
  std::array<Glyph, 256> t{};
  for (int c = 0; c < 256; ++c) {
    char32_t cp = c < 0x20 ? kLow[c] : c < 0x7F ? static_cast<char32_t>(c) : kHigh[c - 0x7F];
    t[c] = encode(cp);
  }
  return t;
}

constexpr std::array<Glyph, 256> kTable = make_table();

bool names_utf8(std::string_view locale) {
  for (size_t i = 0; i < locale.size(); ++i) {
    std::string_view rest = locale.substr(i);
    auto starts = [&rest](std::string_view w) {
      if (rest.size() < w.size()) return false;
      for (size_t k = 0; k < w.size(); ++k) {
        char c = rest[k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
        if (c != w[k]) return false;
      }
      return true;
    };
    if (starts("utf-8") || starts("utf8")) return true;
  }
  return false;
}

}  // namespace

std::string_view cp437_glyph(unsigned char c) { return {kTable[c].bytes, kTable[c].size}; }

void terminal_text(std::string_view bytes, bool utf8, std::string& out) {
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (utf8) {
      out.append(kTable[c].bytes, kTable[c].size);
    } else {
      out.push_back(c >= 0x20 && c < 0x7F ? ch : '?');
    }
  }
}

bool utf8_locale(const std::optional<std::string>& lc_all,
                 const std::optional<std::string>& lc_ctype,
                 const std::optional<std::string>& lang) {
  for (const std::optional<std::string>* v : {&lc_all, &lc_ctype, &lang})
    if (*v && !(*v)->empty()) return names_utf8(**v);
  return false;
}

}  // namespace stampor
