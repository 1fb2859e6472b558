/*
 * Runs the splitter over a table of tails and compares the whole array, so slots the split never
 * reached are checked too.
 */
#include "dos/cmdwords.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The words up to the last slot the split reached or that holds text.
std::vector<std::string> words_of(std::string_view tail) {
  dos::CmdWords w;
  // Old text in each slot makes a case fail if the splitter leaves any slot uncleared.
  w.fill("stale");
  dos::cmdwords(tail, w);
  return std::vector<std::string>(w.begin(), w.end());
}

// Padding with empty strings makes slots({"A", "B", ""}) equal slots({"A", "B"}), so an empty last
// word cannot be told from an unreached slot.
std::vector<std::string> slots(std::initializer_list<std::string> first) {
  std::vector<std::string> v(first);
  v.resize(dos::kWordSlots);
  return v;
}

TEST(CmdWords, SplitsAtEveryBlank) {
  struct Case { std::string tail; std::vector<std::string> want; } cases[] = {
      {"", slots({""})},
      {"     ", slots({""})},
      {"  d:\\work", slots({"D:\\WORK"})},
      {"a  b", slots({"A", "", "B"})},
      {"a b ", slots({"A", "B", ""})},
      {"a\tb c", slots({"A\tB", "C"})},
      {"files.bbs d:\\files new.bbs", slots({"FILES.BBS", "D:\\FILES", "NEW.BBS"})},
      {"x,y/z", slots({"X,Y/Z"})},
      {"r\x82sum\xe9 \xff", slots({"R\x82SUM\xe9", "\xff"})},
      {"ab\rcd ef", slots({"AB"})},
      {std::string("ab\0cd ef", 8), slots({"AB"})},
      {"0 1 2 3 4 5 6 7 8 9 10", slots({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"})},
      {"0 1 2 3 4 5 6 7 8 9 10 11 12", slots({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"})},
  };
  for (const Case& c : cases) EXPECT_EQ(words_of(c.tail), c.want) << c.tail;
}

}  // namespace
