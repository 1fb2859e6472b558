/*
 * The index is driven through its public calls alone, with small sets of names whose answers can
 * be worked out by hand and one large set that makes the table grow. Lookups are checked together
 * with the count of twins, because add and drop must keep that count in step with the names held.
 * Each test starts from an index that was never cleared, so the first add also has to set up the
 * table.
 */
#include "host/nameindex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using host::NameIndex;

// Copies the name out of the index, with "(none)" for no match, so that a failed check prints both
// sides as text.
std::string found(const NameIndex& ix, std::string_view name) {
  std::optional<std::string_view> f = ix.find(name);
  return f ? std::string(*f) : "(none)";
}

TEST(NameIndex, ExactFirstThenTheFirstOfTheFoldedInByteOrder) {
  NameIndex ix;
  for (const char* n : {"Readme.txt", "README.TXT", "readme.TXT", "[x]", "\x82T.ZIP", "b.zip"})
    ix.add(n);
  struct Case { std::string name, want; } cases[] = {
      {"Readme.txt", "Readme.txt"},
      {"readme.TXT", "readme.TXT"},
      {"README.txt", "README.TXT"},  // none exact: "README.TXT" < "Readme.txt" < "readme.TXT"
      {"B.ZIP", "b.zip"},
      {"[X]", "[x]"},
      {"{x}", "(none)"},             // 5Bh and 7Bh differ by 20h but are no letters
      {"\x90T.ZIP", "(none)"},       // é and É stay apart
      {"readme", "(none)"},
      {"", "(none)"},
  };
  for (const Case& c : cases) EXPECT_EQ(found(ix, c.name), c.want) << c.name;
}

// has_twins answers for one name, which need not be held itself (Game.Zip); holds_twins answers
// for the whole index from its running count, so both are checked after each kind of change.
TEST(NameIndex, TwinsDifferOnlyInLetterCase) {
  NameIndex ix;
  for (const char* n : {"GAME.ZIP", "game.zip", "TOOL.ZIP", "[x]", "{x}"}) ix.add(n);
  struct Case { std::string name; bool twins; } cases[] = {
      {"GAME.ZIP", true}, {"game.zip", true}, {"Game.Zip", true},
      {"TOOL.ZIP", false},  // one name only
      {"tool.zip", false},
      {"[x]", false},       // 5Bh and 7Bh are no letters
      {"NEW.ZIP", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ix.has_twins(c.name), c.twins) << c.name;
  EXPECT_TRUE(ix.holds_twins());
  ix.drop("game.zip");
  EXPECT_FALSE(ix.has_twins("GAME.ZIP"));
  EXPECT_FALSE(ix.holds_twins());
  // Three spellings count as two twins; the repeated A.zip must not make it three, or the count
  // would not be back at zero after two drops.
  for (const char* n : {"a.zip", "A.ZIP", "A.zip", "A.zip"}) ix.add(n);  // the last is there
  ix.drop("A.ZIP");
  EXPECT_TRUE(ix.holds_twins());  // a.zip and A.zip are left
  ix.drop("a.zip");
  ix.drop("never.there");
  EXPECT_FALSE(ix.holds_twins());
  ix.add("TOOL.ZIP");  // already there
  EXPECT_FALSE(ix.holds_twins());
  ix.clear();
  // The count starts again from zero after a clear, and one pair is enough to raise it.
  ix.add("x");
  ix.add("X");
  EXPECT_TRUE(ix.holds_twins());
  ix.clear();
  EXPECT_FALSE(ix.holds_twins());
}

TEST(NameIndex, DroppedNamesAreGoneAndMayComeBack) {
  NameIndex ix;
  ix.add("A.ZIP");
  ix.add("a.zip");
  ix.drop("A.ZIP");
  // The slot of A.ZIP is only marked gone, and the search has to pass over it to reach a.zip.
  EXPECT_EQ(found(ix, "A.ZIP"), "a.zip");
  ix.drop("a.zip");
  EXPECT_EQ(found(ix, "A.ZIP"), "(none)");
  ix.drop("never.there");
  // With both spellings gone, this add takes over a marked slot, and the second must find the name
  // there and change nothing.
  ix.add("A.ZIP");
  ix.add("A.ZIP");  // twice is once
  EXPECT_EQ(found(ix, "a.zip"), "A.ZIP");
  ix.drop("A.ZIP");
  EXPECT_EQ(found(ix, "a.zip"), "(none)");
  ix.clear();
  EXPECT_EQ(found(ix, "a.zip"), "(none)");
}

// The length is kept in one byte, so 255 is the longest that fits; finding it again also shows
// that the byte is read back as unsigned.
TEST(NameIndex, NamesAFolderCanHoldAndNoOthers) {
  NameIndex ix;
  const std::string longest(255, 'n'), too_long(256, 'n');
  ix.add(longest);
  ix.add(too_long);
  ix.add("");
  EXPECT_EQ(found(ix, std::string(255, 'N')), longest);
  EXPECT_EQ(found(ix, too_long), "(none)");
}

TEST(NameIndex, ManyNamesThroughGrowingAndDropping) {
  NameIndex ix;
  auto name = [](int i) { return "file" + std::to_string(i) + ".zip"; };
  auto upper = [&](int i) { return "FILE" + std::to_string(i) + ".ZIP"; };
  for (int i = 0; i < 5000; ++i) ix.add(name(i));
  for (int i = 0; i < 5000; i += 2) ix.drop(name(i));
  for (int i = 0; i < 5000; i += 4) ix.add(name(i));  // into slots of dropped names
  for (int i = 0; i < 5000; ++i) {
    // Odd numbers were never dropped and multiples of 4 came back: 1 and 4 are there, 2 and 6 are
    // not.
    bool there = i % 2 == 1 || i % 4 == 0;
    ASSERT_EQ(found(ix, upper(i)), there ? name(i) : "(none)") << i;
  }
  EXPECT_FALSE(ix.holds_twins());
  for (int i = 0; i < 5000; i += 4) ix.add(upper(i));  // twins, through growing again
  EXPECT_TRUE(ix.holds_twins());
  // Starting at 4 leaves pair 0 as the only twins: of 1250 counted, 1249 go, and the drop of
  // name(0) below takes the last.
  for (int i = 4; i < 5000; i += 4) ix.drop(upper(i));
  EXPECT_TRUE(ix.holds_twins()) << name(0) << " and " << upper(0) << " are left";
  ix.drop(name(0));
  EXPECT_FALSE(ix.holds_twins());
}

}  // namespace
