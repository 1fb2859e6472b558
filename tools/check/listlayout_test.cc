/*
 * Checks the layout rule on single lines through line_fits, then on whole files through
 * check_layout. The files are written to a scratch folder, and line numbers count from 1. One
 * LayoutFault serves all the files, so a finding left over from the file before would show.
 */
#include "tools/check/listlayout.h"

#include <gtest/gtest.h>

#include "host/testing/testing.h"

namespace {

TEST(ListLayout, LinesOfTheFixedColumnsFitOthersThatNameAFileDoNot) {
  struct Case { std::string line; bool fits; } cases[] = {
      {"GAME.ZIP         41213 06-15-93  a FINE game of skill", true},
      {"game.zip         41213 06/15/93  lower case, slashes", true},
      {"OCTAL.ZIP        12345  6-7.-&7  what the number rule reads", true},
      {"BLANK.ZIP        12345   -  -    no date at all", true},
      {"                               | BLASTER support and a LEVEL editor", true},
      {"=========  the new uploads of the week  =========", true},
      {"NEWFILES.TXT tells what came in this week, all tested", true},
      {"", true},
      {"files: 4", true},
      {"2all.zip  12/15/2010 06:34 PM  11258 Bytes", false},
      {"GAME.ZIP  41213  1993-06-15  the date in other columns", false},
      {"GAME.ZIP 06-15-93", false},
      {"  indented.zip 12/15/2010 06:34 PM", true},  // not at column 1
      {"Uploads of 12/15/2010, all tested", true},    // no file name first
  };
  for (const Case& c : cases) EXPECT_EQ(check::line_fits(c.line), c.fits) << c.line;
}

TEST(ListLayout, TheFirstLineThatDoesNotFitByTheLineRule) {
  testing_support::Scratch s;
  // The literal is split because \x1a would otherwise take the 2 and the a of 2all.zip as more hex
  // digits. The bad line behind the 1Ah must stay unread.
  s.write("fixed.bbs", "Heading\r\nGAME.ZIP         41213 06-15-93  a game\r\n\x1a" "2all.zip 1/2/10");
  s.write("later.bbs", std::string("Heading\r\n\r\nfine\r\n\0") + "2all.zip  12/15/2010 06:34 PM\r\nb.zip 1/2/10\r\n");
  s.write("lastline.bbs", "Heading\r\nb.zip 1/2/10");
  check::LayoutFault f;
  EXPECT_EQ(check::check_layout(s / "fixed.bbs", f), host::Code::kOk);
  EXPECT_EQ(f.line_number, 0);
  EXPECT_EQ(check::check_layout(s / "later.bbs", f), host::Code::kOk);
  EXPECT_EQ(f.line_number, 4);
  EXPECT_EQ(f.line, "2all.zip  12/15/2010 06:34 PM");
  EXPECT_EQ(check::check_layout(s / "lastline.bbs", f), host::Code::kOk);
  // The second line has no line end and is still judged.
  EXPECT_EQ(f.line_number, 2);
  EXPECT_TRUE(check::check_layout(s / "missing.bbs", f));
}

}  // namespace
