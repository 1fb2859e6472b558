// The PC character set, code page 437, as a terminal of today shows it.
#pragma once

#include <string>
#include <string_view>

#include <optional>

namespace stampor {

// The glyph of a byte in UTF-8: the code page's pictures for the control
// codes 01h to 1Fh and 7Fh (01h is the smiling face, 1Bh the left arrow),
// a blank for 00h, ASCII for 20h to 7Eh, and the letters, line drawing and
// symbols of 80h to FFh (F0h is the triple bar).
std::string_view cp437_glyph(unsigned char c);

// Appends `bytes` to `out` as a terminal may be sent them: every byte as its
// glyph in UTF-8, or, for a terminal that is not UTF-8, 20h to 7Eh as they
// are and `?` for every other byte. No control byte ever gets through.
void terminal_text(std::string_view bytes, bool utf8, std::string& out);

// Whether the locale names UTF-8, given the values of LC_ALL, LC_CTYPE and
// LANG: the first of them that is set and not empty decides.
bool utf8_locale(const std::optional<std::string>& lc_all,
                 const std::optional<std::string>& lc_ctype,
                 const std::optional<std::string>& lang);

}  // namespace stampor
