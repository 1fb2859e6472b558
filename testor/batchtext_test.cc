#include "testor/batchtext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The name rule: what an entry may hold to stand in the batch as one file.
TEST(BatchText, NameRule) {
  const size_t none = std::string::npos;
  struct Case { std::string text; size_t at; } cases[] = {
      {"C:\\UPLOADS\\GAME.ZIP", none},
      {"c:game.zip", none},          // the drive's colon
      {"\\UP\\100%.ZIP", none},
      {"/srv/up/G.ZIP", none},
      {"UP\\S\xE9" "ANCE.ZIP", none},  // code page bytes are name characters
      {"C:\\UP\\..ZIP", none},       // points, but no .. part
      {"", none},
      {"C:", none},
      {"C:\\UP\\D:GAME.ZIP", 7},      // a colon past the drive
      {":GAME.ZIP", 0},
      {"1:GAME.ZIP", 1},             // no letter before it
      {"CD:GAME.ZIP", 2},
      {"C::GAME.ZIP", 2},
      {"OLDTOOL.ZIP X.ZIP", 11},
      {std::string("A\0B", 3), 1},   // a NUL is a control byte too
      {"A\x1f" "B", 1},
      {"A\x7f" "B", 1},
      {"A\x80" "B", none},
  };
  for (const Case& c : cases)
    EXPECT_EQ(testor::refused_at(c.text), c.at) << testing::PrintToString(c.text);
  // Every other character refused on its own, wherever it stands.
  for (char c : std::string("\n<>|&^\" \t,;=*?\x01\x1b\x1a")) {
    EXPECT_EQ(testor::refused_at(std::string(1, c)), 0u) << int(c);
    EXPECT_EQ(testor::refused_at(std::string("C:\\UP\\A") + c + "B.ZIP"), 7u) << int(c);
  }
}

TEST(BatchText, ParentParts) {
  const size_t none = std::string::npos;
  struct Case { std::string entry; size_t at; } cases[] = {
      {"C:\\UPLOADS\\..\\FILES.BBS", 11},
      {"..\\UP\\GAME.ZIP", 0},
      {"C:..\\GAME.ZIP", 2},
      {"UP/../GAME.ZIP", 3},
      {"UP\\..", 3},
      {"..", 0},
      {"C:..", 2},
      {"UP\\.", none},
      {".", none},
      {"C:\\UP\\...\\GAME.ZIP", none},
      {"C:\\UP\\..ZIP", none},
      {"C:\\UP\\.\\GAME.ZIP", none},
      {"C:\\UP\\GAME.ZIP", none},
  };
  for (const Case& c : cases) EXPECT_EQ(testor::parent_part_at(c.entry), c.at) << c.entry;
}

TEST(BatchText, FolderOfAnEntry) {
  struct Case { std::string entry, folder; } cases[] = {
      {"C:\\UPLOADS\\GAME.ZIP", "C:\\UPLOADS"},
      {"C:\\GAME.ZIP", "C:\\"},
      {"C:GAME.ZIP", "C:"},
      {"\\GAME.ZIP", "\\"},
      {"UP/GAME.ZIP", "UP"},
      {"GAME.ZIP", "."},
  };
  for (const Case& c : cases) EXPECT_EQ(testor::folder_of(c.entry), c.folder) << c.entry;
  struct Name { std::string entry, name; } names[] = {
      {"C:\\UPLOADS\\GAME.ZIP", "GAME.ZIP"}, {"C:GAME.ZIP", "GAME.ZIP"}, {"UP/GAME.ZIP", "GAME.ZIP"},
      {"GAME.ZIP", "GAME.ZIP"}, {"C:\\UP\\", ""},
  };
  for (const Name& n : names) EXPECT_EQ(testor::name_of(n.entry), n.name) << n.entry;
}

TEST(BatchText, PercentIsDoubled) {
  std::string scratch;
  EXPECT_EQ(testor::batch_text("50%%off%", scratch), "50%%%%off%%");
}

// Texts that differ in one byte anywhere, or only in length, are apart,
// through the table's growing, and what was added stays where it was.
TEST(BatchText, TextTableKeepsEveryText) {
  testor::TextTable<int> table;
  std::vector<std::string> keys = {"", ".", "C:", "C:\\", std::string(1, '\0'), std::string(2, '\0')};
  for (int i = 0; i < 3000; ++i) {
    std::string k = "C:\\UPLOADS\\AREA" + std::to_string(i);
    keys.push_back(k);
    k[4] = static_cast<char>('A' + i % 26);  // the middle
    k += std::string(i % 9, 'x');             // the length
    keys.push_back(k);
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<int*> where;
  for (size_t i = 0; i < keys.size(); ++i) {
    ASSERT_EQ(table.find(keys[i]), nullptr) << i;
    where.push_back(&table.add(keys[i], static_cast<int>(i)));
  }
  EXPECT_EQ(table.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    ASSERT_EQ(table.find(keys[i]), where[i]) << keys[i];
    ASSERT_EQ(*where[i], static_cast<int>(i)) << keys[i];
  }
  EXPECT_EQ(table.find("C:\\UPLOADS\\AREA3000"), nullptr);
  table.clear();
  EXPECT_EQ(table.find(keys[0]), nullptr);
  EXPECT_EQ(table.size(), 0u);
}

}  // namespace
