/*
 * Maps text byte by byte through one switch on the console kind, so each input byte stays one
 * glyph; callers clear the buffer themselves.
 */
#include "stampor/terminal.h"

#include "base/cp437.h"

namespace stampor {

void terminal_text(std::string_view bytes, host::ConsoleText how, std::string& out) {
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (how) {
      case host::ConsoleText::kUtf8: out.append(cp437::utf8(c)); break;
      case host::ConsoleText::kAscii: out.push_back(c >= 0x20 && c < 0x7F ? ch : '?'); break;
      case host::ConsoleText::kGlyphs: out.push_back(ch); break;
    }
  }
}

}  // namespace stampor
