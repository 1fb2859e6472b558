/*
 * Checks splitpath by handing it outputs already filled with a known character and comparing them
 * whole, so both the written part and the untouched rest are tested. The table goes through a
 * helper that returns all six outputs together. Later cases call splitpath directly when the fill
 * or the room matters.
 */
#include "flagor/splitpath.h"

#include <gtest/gtest.h>

namespace {

struct Split {
  std::string drive, dir, fname;
  // No expected result is -7, so a count or flag that splitpath failed to set would show.
  int16_t hasdrive = -7, dirlen = -7, fnamelen = -7;
};

// Outputs prefilled with marks, so that an untouched output shows.
Split split(const std::string& path, size_t dir_size = 64, size_t fname_size = 12) {
  Split s{"#", std::string(dir_size, '#'), std::string(fname_size, '#')};
  flagor::splitpath(path, s.drive, s.hasdrive, s.dir, s.dirlen, s.fname, s.fnamelen);
  return s;
}

// `part` must not be longer than `size`, or the unsigned subtraction wraps round.
std::string filled(const std::string& part, size_t size) {
  return part + std::string(size - part.size(), '#');
}

// In "A:B:\F" the separator nearest the name is the backslash at index 4 and the colon before it
// is at 3, so the drive is B. Nothing lies between them, so the directory is the backslash itself.
TEST(SplitPath, WorkedResults) {
  // "" for a part means the output stays untouched (all marks).
  struct Case { std::string path, drive; int16_t hasdrive; std::string dir; int16_t dirlen;
                std::string fname; int16_t fnamelen; } cases[] = {
      {"D:\\UP\\F.ZIP", "D", 1, "\\UP", 3, "F.ZIP", 5},
      {"D:\\F.ZIP", "D", 1, "\\", 1, "F.ZIP", 5},
      {"D:F.ZIP", "D", 1, "", 0, "F.ZIP", 5},
      {"UP\\SUB\\F.ZIP", "#", 0, "UP\\SUB", 6, "F.ZIP", 5},
      {"\\F.ZIP", "#", 0, "\\", 1, "F.ZIP", 5},
      {"F.ZIP", "#", 0, "", 0, "F.ZIP", 5},
      {"D:\\UP\\", "D", 1, "\\UP", 3, "", 0},
      {"D:\\", "D", 1, "\\", 1, "", 0},
      {"D:", "D", 1, "", 0, "", 0},
      {"A:B:\\F", "B", 1, "\\", 1, "F", 1},
      {"", "#", 0, "", 0, "", 0},
      // A slash separates like a backslash.
      {"/srv/up/F.ZIP", "#", 0, "/srv/up", 7, "F.ZIP", 5},
      {"D:/UP/F.ZIP", "D", 1, "/UP", 3, "F.ZIP", 5},
      {"/", "#", 0, "/", 1, "", 0},
      {"UP\\ Z", "#", 0, "UP", 2, " Z", 2},
      {"UP\\", "#", 0, "UP", 2, "", 0},
      // A colon with nothing before it gives no drive but still separates.
      {":F.ZIP", "#", 0, "", 0, "F.ZIP", 5},
      {":\\F", "#", 0, "\\", 1, "F", 1},
      // Blanks and dots are ordinary characters.
      {"D:\\A B\\. .", "D", 1, "\\A B", 4, ". .", 3},
  };
  for (const Case& c : cases) {
    Split s = split(c.path);
    SCOPED_TRACE(c.path);
    EXPECT_EQ(s.drive, c.drive);
    EXPECT_EQ(s.hasdrive, c.hasdrive);
    EXPECT_EQ(s.dir, filled(c.dir, 64));
    EXPECT_EQ(s.dirlen, c.dirlen);
    EXPECT_EQ(s.fname, filled(c.fname, 12));
    EXPECT_EQ(s.fnamelen, c.fnamelen);
  }
}

TEST(SplitPath, BlankFilledOutputsGiveTheNameKey) {
  std::string drive = " ", dir(64, ' '), fname(12, ' ');
  int16_t h, d, f;
  flagor::splitpath("D:\\UP\\ABCDEFGH.ZIP", drive, h, dir, d, fname, f);
  EXPECT_EQ(fname, "ABCDEFGH.ZIP");
  EXPECT_EQ(f, 12);
  // splitpath writes only the five characters of the shorter name; without this refill the result
  // would be "F.ZIPFGH.ZIP".
  fname.assign(12, ' ');
  flagor::splitpath("D:\\UP\\F.ZIP", drive, h, dir, d, fname, f);
  EXPECT_EQ(fname, "F.ZIP       ");
}

TEST(SplitPath, PartLongerThanItsOutputIsCutButCountedWhole) {
  Split s = split("D:\\" + std::string(70, 'd') + "\\ABCDEFGHIJ.ZIP", 64, 12);
  EXPECT_EQ(s.fname, "ABCDEFGHIJ.Z");
  EXPECT_EQ(s.fnamelen, 14);
  EXPECT_EQ(s.dir, "\\" + std::string(63, 'd'));
  // One separator and 70 letters make 71, although only 64 fit.
  EXPECT_EQ(s.dirlen, 71);

  // Outputs with no room at all are never written.
  std::string drive, dir, fname;
  int16_t h, d, f;
  flagor::splitpath("D:\\UP\\F.ZIP", drive, h, dir, d, fname, f);
  EXPECT_EQ(drive + dir + fname, "");
  // The flag and counts come from the path, not from the room in the outputs.
  EXPECT_EQ(h, 1);
  EXPECT_EQ(d, 3);
  EXPECT_EQ(f, 5);
}

TEST(SplitPath, PathBeyond255Characters) {
  std::string name(300, 'n');
  Split s = split("D:\\UP\\" + name, 64, 400);
  EXPECT_EQ(s.fnamelen, 300);
  EXPECT_EQ(s.fname, name + std::string(100, '#'));
}

}  // namespace
