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

}  // namespace
