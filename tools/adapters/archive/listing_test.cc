// Reading 7zz's technical listings, as 7zz writes them.
#include <gtest/gtest.h>

#include <string>

#include "tools/adapters/archive/listing.h"

namespace {

using archive::ListedMember;

// The text stops inside the archive's own block, with no empty line after `Type = 7z`, so a test
// can add more fields to that block before it writes the `----------` line and the members.
const std::string kHead =
    "\n7-Zip (z) 26.02 (x64)\n\nScanning the drive for archives:\n1 file, 624 bytes\n\n"
    "Listing archive: up.7z\n\n--\nPath = up.7z\nType = 7z\n";

// HARD has the mode of a plain file, yet must come out as a link because it names a `Hard Link`
// target. SECRET has neither attributes nor mode and falls back to a plain file. The last block
// has no path and an empty size; it still counts as a member, with has_size false.
TEST(Listing, MembersTheirKindsAndWhereTheArchiveLies) {
  std::string text = kHead +
                     "Physical Size = 624\n\n----------\n"
                     "Path = SUB\nSize = 0\nAttributes = D drwxr-xr-x\n\n"
                     "Path = A.TXT\nSize = 10690\nAttributes = A -rw-r--r--\nEncrypted = -\n\n"
                     "Path = LINK\nSize = 5\nAttributes = A lrwxrwxrwx\n\n"
                     "Path = FIFO\nSize = 0\nAttributes = A prw-r--r--\n\n"
                     "Path = HARD\nFolder = -\nSize = 0\nMode = -rw-r--r--\nHard Link = A.TXT\n\n"
                     "Path = SECRET\nSize = 3\nEncrypted = +\n\n"
                     "Size = \n\n";
  archive::Listing l(100);
  // Fed in pieces that split lines anywhere.
  for (size_t at = 0; at < text.size(); at += 7) EXPECT_TRUE(l.feed(std::string_view(text).substr(at, 7)));
  l.finish();
  // A wrong count ends the test here, so the loop below cannot index past the members.
  ASSERT_EQ(l.members().size(), 7u);
  struct Want { std::string path; ListedMember::Kind kind; bool has_size; uint64_t size; bool encrypted; } want[] = {
      {"SUB", ListedMember::kFolder, true, 0, false},   {"A.TXT", ListedMember::kFile, true, 10690, false},
      {"LINK", ListedMember::kLink, true, 5, false},    {"FIFO", ListedMember::kOther, true, 0, false},
      {"HARD", ListedMember::kLink, true, 0, false},    {"SECRET", ListedMember::kFile, true, 3, true},
      {"", ListedMember::kFile, false, 0, false},
  };
  for (size_t i = 0; i < 7; ++i) {
    const ListedMember& m = l.members()[i];
    EXPECT_EQ(m.path, want[i].path);
    EXPECT_EQ(m.kind, want[i].kind) << want[i].path;
    EXPECT_EQ(m.has_size, want[i].has_size) << want[i].path;
    EXPECT_EQ(m.size, want[i].size) << want[i].path;
    EXPECT_EQ(m.encrypted, want[i].encrypted) << want[i].path;
  }
  EXPECT_TRUE(l.has_physical_size());
  EXPECT_EQ(l.physical_size(), 624u);
  EXPECT_FALSE(l.has_offset());
  EXPECT_EQ(l.warning(), "");
  EXPECT_TRUE(l.complete());
}

// A listing ends with the empty line after its last block; one that 7zz
// did not finish (ended from outside) lacks it, wherever it was cut.
TEST(Listing, TellsAListingThatDidNotReachItsEnd) {
  const std::string whole = kHead + "\n----------\nPath = A.TXT\r\nSize = 9\r\n\r\n";
  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    archive::Listing l(100);
    l.feed(std::string_view(whole).substr(0, cut));
    l.finish();
    // The text ends in `\r\n\r\n`. Cut one byte short it leaves a lone `\r`, which finish() must
    // take as the empty line, so that listing is complete too. Cut two bytes short it ends right
    // after the `Size` line and must not be.
    EXPECT_EQ(l.complete(), cut >= whole.size() - 1) << "cut after " << cut << " bytes";
  }
}

TEST(Listing, BytesAroundTheArchiveAndWarnings) {
  struct Case { std::string what, archive_block, warning; uint64_t offset, tail; } cases[] = {
      {"data after it", "WARNINGS:\nThere are data after the end of archive\nPhysical Size = 132\nTail Size = 132\n",
       "There are data after the end of archive", 0, 132},
      {"data in front", "Offset = 6\nPhysical Size = 132\n", "", 6, 0},
  };
  for (const Case& c : cases) {
    archive::Listing l(100);
    // The warning wanted is the line after `WARNINGS:`, not that heading, and the fields that
    // follow it in the block must still be read.
    l.feed(kHead + c.archive_block + "\n----------\nPath = A\nSize = 1\n\n");
    l.finish();
    EXPECT_EQ(l.warning(), c.warning) << c.what;
    EXPECT_EQ(l.offset(), c.offset) << c.what;
    EXPECT_EQ(l.tail_size(), c.tail) << c.what;
    EXPECT_EQ(l.members().size(), 1u) << c.what;
  }
  // The counts after the members are a warning too when nothing else was.
  archive::Listing counts(100);
  counts.feed(kHead + "\n----------\nPath = A\nSize = 1\n\n\nWarnings: 1\n");
  counts.finish();
  EXPECT_EQ(counts.warning(), "Warnings: 1");
}

TEST(Listing, StopsAtTheMemberBound) {
  archive::Listing l(2);
  std::string text = kHead + "\n----------\n";
  for (int i = 0; i < 5; ++i) text += "Path = F" + std::to_string(i) + "\nSize = 1\n\n";
  // All five members go in as one piece, so feed() has to notice the bound of 2 in the middle of a
  // call.
  EXPECT_FALSE(l.feed(text));
  EXPECT_TRUE(l.too_many());
}

}  // namespace
