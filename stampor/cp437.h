// The PC character set, code page 437, as a terminal of today shows it.
#pragma once

#include <string>
#include <string_view>

#include "host/host.h"

namespace stampor {

// The glyph of a byte in UTF-8: the code page's pictures for the control
// codes 01h to 1Fh and 7Fh (01h is the smiling face, 1Bh the left arrow),
// a blank for 00h, ASCII for 20h to 7Eh, and the letters, line drawing and
// symbols of 80h to FFh (F0h is the triple bar).
std::string_view cp437_glyph(unsigned char c);

// Appends `bytes` to `out` as a terminal may be sent them: every byte as its
// glyph in UTF-8; for a console that shows each byte as its glyph
// (out_glyphs) the bytes as they are; elsewhere 20h to 7Eh as they are and
// every other byte as `?`. Only out_glyphs ever gets a control byte, which
// it shows as a picture.
void terminal_text(std::string_view bytes, host::ConsoleText how, std::string& out);

}  // namespace stampor
