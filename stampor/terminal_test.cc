/*
 * Sends one line holding control bytes, high bytes and 7Fh through all three console kinds,
 * starting from a filled buffer to show that text is appended.
 */
#include "stampor/terminal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Terminal, TextForEachKindOfConsole) {
  const std::string line = "A\x1b[2J\x01\xF0\x82z\x7f";
  std::string out = "kept:";
  stampor::terminal_text(line, host::ConsoleText::kUtf8, out);
  EXPECT_EQ(out, "kept:A\u2190[2J\u263A\u2261\u00E9z\u2302");
  out.clear();
  stampor::terminal_text(line, host::ConsoleText::kGlyphs, out);
  EXPECT_EQ(out, line);
  out.clear();
  stampor::terminal_text(line, host::ConsoleText::kAscii, out);
  EXPECT_EQ(out, "A?[2J???z?");
}

}  // namespace
