// A list's text as a terminal of today may be sent it, in the PC character
// set's glyphs (base/cp437.h).
#pragma once

#include <string>
#include <string_view>

#include "host/host.h"

namespace stampor {

// Appends `bytes` to `out` as a terminal may be sent them: every byte as its
// glyph in UTF-8; for a console that shows each byte as its glyph
// (out_glyphs) the bytes as they are; elsewhere 20h to 7Eh as they are and
// every other byte as `?`. Only out_glyphs ever gets a control byte, which
// it shows as a picture.
void terminal_text(std::string_view bytes, host::ConsoleText how, std::string& out);

}  // namespace stampor
