#include "tools/check/intake.h"

#include <gtest/gtest.h>

#include "host/testing/testing.h"

namespace {

using testing_support::Scratch;

// What the list under test holds after each list was added in turn; a
// list without a CR has its line ends made CR LF, one with CRs goes as it
// is (its LF inside an entry stays for TESTOR to refuse), nothing at or
// after a 1Ah is taken, and a list that ended without a line end gets one
// before the next.
TEST(Intake, ListsAreAddedAsTestorWouldReadThem) {
  struct Case { std::string what; std::vector<std::string> pieces; std::string list; bool lf_only; } cases[] = {
      {"CR LF, renamed as it is", {"A.ZIP\r\nB.ZIP\r\n"}, "A.ZIP\r\nB.ZIP\r\n", false},
      {"LF only", {"A.ZIP\nB.ZIP"}, "A.ZIP\r\nB.ZIP", true},
      {"an LF inside a CR LF list", {"A.ZIP\r\nB\nC.ZIP\r\n"}, "A.ZIP\r\nB\nC.ZIP\r\n", false},
      {"an end-of-file byte", {"A.ZIP\r\n\x1a" "B.ZIP\r\n"}, "A.ZIP\r\n", false},
      {"added after a last line without its end", {"A.ZIP", "B.ZIP\n"}, "A.ZIP\r\nB.ZIP\r\n", true},
      {"added after a full list", {"A.ZIP\r\n", "B.ZIP\r\n"}, "A.ZIP\r\nB.ZIP\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    bool lf_only = false;
    for (const std::string& piece : c.pieces) {
      s.write("piece.lst", piece);
      uint64_t added = 0;
      ASSERT_FALSE(check::add_to_list(s / "piece.lst", s / "list.lst", added, lf_only));
      EXPECT_EQ(added, std::min(piece.size(), piece.find('\x1a')));
    }
    EXPECT_EQ(s.read("list.lst"), c.list);
    EXPECT_EQ(lf_only, c.lf_only);
  }
}

TEST(Intake, PathsWithADotPartAreNoUploadsOfTheArea) {
  for (const char* path : {"C:\\UPLOADS\\..\\UPLOADS\\FILES.BBS", "C:..\\X.ZIP", ".\\X.ZIP",
                           "C:/UPLOADS/./X.ZIP", "..", "C:\\UPLOADS\\.."})
    EXPECT_TRUE(check::has_dot_part(path)) << path;
  for (const char* path : {"C:\\UPLOADS\\X.ZIP", "C:\\UPLOADS\\...ZIP", "C:\\UP.LOADS\\.X"})
    EXPECT_FALSE(check::has_dot_part(path)) << path;
}

// The lists put aside are trimmed by the moment and the counter they were
// put aside with: a second list of the same second (-2) is newer than the
// first, and older than a list of a later second.
TEST(Intake, TheOldestListsAsideGoFirst) {
  EXPECT_EQ(check::aside_name("20260304-033102", 1), "testfils-20260304-033102.lst");
  EXPECT_EQ(check::aside_name("20260304-033102", 2), "testfils-20260304-033102-2.lst");
  std::vector<std::string> names = {
      "testfils-20260304-033102-2.lst", "testfils-20260304-033102.lst", "testfils-20260305-033000.lst",
      "testfils-20260304-033102-10.lst", "testfils.lst", "testfils-2026-03-04.lst", "runbat.out",
      "testfils-20260304-033102-1.lst"};
  EXPECT_EQ(check::lists_beyond(names, 2),
            (std::vector<std::string>{"testfils-20260304-033102-2.lst", "testfils-20260304-033102.lst"}));
  EXPECT_EQ(check::lists_beyond(names, 7), std::vector<std::string>{});
}

}  // namespace
