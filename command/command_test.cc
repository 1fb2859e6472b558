#include "command/command.h"

#include <gtest/gtest.h>

namespace {

using command::InfoRequest;

TEST(InfoRequest, FirstWordOnly) {
  struct Case { const char* tail; InfoRequest want; } cases[] = {
      {"--help", InfoRequest::kHelp},
      {"--HELP", InfoRequest::kHelp},
      {"-h", InfoRequest::kHelp},
      {"-H", InfoRequest::kHelp},
      {"/?", InfoRequest::kHelp},
      {"  /? more words", InfoRequest::kHelp},
      {"--version", InfoRequest::kVersion},
      {"--Version x", InfoRequest::kVersion},
      {"", InfoRequest::kNone},
      {"   ", InfoRequest::kNone},
      {"d:\\work", InfoRequest::kNone},
      {"d:\\work --help", InfoRequest::kNone},  // only the first word asks
      {"--helpful", InfoRequest::kNone},
      {"/?x", InfoRequest::kNone},
      {"-help", InfoRequest::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(command::info_request(c.tail), c.want) << c.tail;
}

// Help text broken at blanks within the width, the lines after the first
// beginning with their own prefix.
TEST(Wrap, BreaksAtBlanksWithinTheWidth) {
  struct Case { const char* text; const char* first; const char* rest; size_t width; const char* want; } cases[] = {
      {"one two three", "", "", 80, "one two three\n"},
      {"one two three", "", "", 7, "one two\nthree\n"},
      {"one two three", "", "", 6, "one\ntwo\nthree\n"},
      {"one two three", "  A  ", "     ", 12, "  A  one two\n     three\n"},
      {"averylongword x", "", "  ", 5, "averylongword\n  x\n"},  // a word past the width stands alone
      {"", "  A", "", 80, "  A\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(command::wrap(c.text, c.first, c.rest, c.width), c.want) << c.text;
}

}  // namespace
