#include "dos/delfile.h"

#include <gtest/gtest.h>

#include "host/testing/testing.h"

namespace {

using testing_support::Scratch;

int16_t del(const std::string& name) {
  static std::string host_path;  // kept from call to call, as a caller keeps it
  return dos::delfile(name, host_path);
}

TEST(DelFile, ResultsAsDosGivesThem) {
  Scratch s;
  s.write("f.zip", "x");
  EXPECT_EQ(del(""), 2);
  EXPECT_EQ(del(std::string("\0abc", 4)), 2);
  EXPECT_EQ(del(s / "F.ZIP"), 0);  // found whatever its letter case
  EXPECT_FALSE(s.exists("f.zip"));
  EXPECT_EQ(del(s / "F.ZIP"), 2);
  EXPECT_EQ(del(s / "NODIR\\F.ZIP"), 3);

  s.write("ro.zip", "x");
  testing_support::set_read_only(s.path() / "ro.zip", true);
  EXPECT_EQ(del(s / "ro.zip"), 5);
  EXPECT_TRUE(s.exists("ro.zip"));
  std::filesystem::create_directory(s.path() / "sub");
  EXPECT_EQ(del(s / "sub"), 5);
}

TEST(DelFile, NameEndsAtNulAndIsNeverCut) {
  Scratch s;
  s.write("a.zip", "x");
  s.write("a.zipper", "x");
  EXPECT_EQ(del(s / std::string("a.zip\0per", 9)), 0);
  EXPECT_TRUE(s.exists("a.zipper"));

  // A name of more than 79 characters names the file it spells out.
  std::string dir = s / std::string(60, 'd');
  std::filesystem::create_directory(dir);
  std::string name = dir + "/" + std::string(30, 'n') + ".zip";
  testing_support::write_file(name, "x");
  testing_support::write_file(name.substr(0, 79), "other");
  ASSERT_GT(name.size(), 79u);
  EXPECT_EQ(del(name), 0);
  EXPECT_FALSE(std::filesystem::exists(name));
  EXPECT_TRUE(std::filesystem::exists(name.substr(0, 79)));
}

}  // namespace
