// The names the audit takes from a directory list's lines.
#include <gtest/gtest.h>

#include "tools/check/auditlist.h"

namespace {

TEST(AuditList, ALineNamesTheUploadItsFirstWordIs) {
  struct Case {
    const char* line;
    const char* name;
  } cases[] = {
      {"GAME.ZIP         41213 06-15-93  a FINE game of skill", "GAME.ZIP"},
      {"SAVE100%.ZIP      1320 07-04-93  discount COUPONS", "SAVE100%.ZIP"},
      {"2all.zip  12/15/2010 06:34 PM  11258 Bytes", "2all.zip"},
      {"README", "README"},
      {"A.B\tdescription", "A.B"},
      {"R&D.ZIP          100 01-01-94  research", "R&D.ZIP"},
      // none: a heading, a continuation, a description, a count, an empty line
      {"=========  the new uploads of the week  =========", ""},
      {"                               | BLASTER support", ""},
      {"                                 2all v1.00", ""},
      {"files: 4", ""},
      {"", ""},
      // none: not a DOS name (too long, two points, a wildcard, a path, a
      // control byte)
      {"VERYLONGNAME.ZIP 100 01-01-94", ""},
      {"GAME.ZIPX  100", ""},
      {"A.B.C 100", ""},
      {"GAME*.ZIP 100", ""},
      {"..\\FILES.BBS 100", ""},
      {"C:GAME.ZIP 100", ""},
      {"GA\x01ME.ZIP 100", ""},
      {".ZIP 100", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(check::listed_name(c.line), c.name) << c.line;
}

}  // namespace
