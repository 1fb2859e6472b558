// The whole upload check on the bundled sample file area, with the real
// unpacker and scanner: TESTOR, runbat, FLAGOR, STAMPOR.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "dirlist/dirline.h"
#include "host/testing/testing.h"
#include "tools/check/testing/sample_area.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::Scratch;

const std::string kSample = SAMPLE_DIR;

// A missing program is recorded as a non-fatal failure and the empty path is still returned,
// because gtest's fatal assertions cannot be used in a function that returns a value. Callers that
// must not go on with "" have to check it themselves.
std::string program(const char* built, const char* name) {
  if (std::string(built).empty())
    ADD_FAILURE() << name << " is not part of this build, so the whole check cannot run";
  return built;
}

bool installed(const std::string& name) { return !testing_support::linux_program(name).empty(); }

using Seconds = std::chrono::sys_seconds;

Seconds utc(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
  return std::chrono::sys_days{std::chrono::year{y} / m / d} + std::chrono::hours{hh} +
         std::chrono::minutes{mm} + std::chrono::seconds{ss};
}

// The file clock's epoch depends on the platform, so the time is converted to the system clock
// first. Rounding down to whole seconds lets the result be compared for equality with utc().
Seconds stamp_of(const fs::path& p) {
  return std::chrono::floor<std::chrono::seconds>(
      std::chrono::file_clock::to_sys(fs::last_write_time(p)));
}

// A directory list line: the name field, a size, the date field, then the
// description from column 34.
std::string file_line(const std::string& name, const std::string& size, const std::string& date,
                      const std::string& description) {
  // 12 + 10 + 1 + 8 + 2 characters put the description at column 34, counted from 1. EDITOR.ZIP
  // gets 2 blanks after it and 10544 gets 5 before it. A name over 12 characters or a size over 10
  // would make the unsigned subtraction wrap.
  std::string l = name + std::string(12 - name.size(), ' ') +
                  std::string(10 - size.size(), ' ') + size + " " + date + "  " + description;
  return l;
}
// 31 blanks and the two characters of the bar make 33, so the text lines up under the description.
std::string continuation(const std::string& text) { return std::string(31, ' ') + "| " + text; }

TEST(WholeCheck, FailedUploadsAreMarkedAndGoneTheRestStamped) {
  SKIP_WITHOUT_ADAPTERS();
  ASSERT_TRUE(installed("bsdtar")) << "bsdtar is missing (Debian package libarchive-tools)";
#ifndef _WIN32
  ASSERT_TRUE(installed("clamscan")) << "clamscan is missing (Debian package clamav)";
#endif
  const std::string testor = program(TESTOR_EXE, "testor");

  Scratch s;
  const fs::path uploads = s.path() / "c/UPLOADS";
  testing_support::make_sample_area(s, kSample);
  // A fatal failure inside a helper only returns from that helper, so the test has to stop itself
  // here.
  if (HasFatalFailure()) return;
  // The time of day that STAMPOR must keep.
  fs::last_write_time(uploads / "GAME.ZIP",
                      std::chrono::file_clock::from_sys(utc(2026, 3, 4, 14, 30, 10)));
  // The year 2026 differs from both list dates, so a stamp that was never set cannot pass for a
  // right one.
  fs::last_write_time(uploads / "OLDTOOL.ZIP",
                      std::chrono::file_clock::from_sys(utc(2026, 3, 4, 9, 5, 2)));

  RunOptions o;
  o.cwd = s.path() / "run";
  o.env = testing_support::tools_env(TOOLS_DIR, kSample + "/eicar.hdb");
  o.env["FILEAREA_DRIVE_C"] = (s.path() / "c").string();
  o.env["FILEAREA_DRIVE_D"] = (s.path() / "d").string();

  RunResult r = testing_support::run(testor, {"d:\\work"}, o);
  // The exit code would prove nothing, since TESTOR ends with 0 even after a failure; silence
  // shows that no entry was left out.
  ASSERT_EQ(r.out, "");
  r = testing_support::run(RUNBAT_EXE, {"testfils.bat"}, o);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // Z stands for damaged and V for infected. The two good uploads must have no entry, and the
  // percent sign must come through the batch unchanged.
  EXPECT_EQ(s.read("run/problems.lst"),
            "C:\\UPLOADS\\EDITOR.ZIP Z \r\n"
            "C:\\UPLOADS\\SAVE100%.ZIP V \r\n");
  EXPECT_TRUE(fs::is_empty(s.path() / "d/WORK"));

  const std::string flagor = program(FLAGOR_EXE, "flagor");
  const std::string stampor = program(STAMPOR_EXE, "stampor");
  // program() only records a missing build, so this keeps an empty path from being run.
  ASSERT_FALSE(flagor.empty() || stampor.empty());
  r = testing_support::run(flagor, {"c:\\uploads\\files.bbs", "c:\\uploads", "c:\\uploads\\files.tmp"}, o);
  EXPECT_EQ(r.out, "Match found\nMatch found\n");
  EXPECT_TRUE(s.exists("c/UPLOADS/GAME.ZIP"));
  EXPECT_TRUE(s.exists("c/UPLOADS/OLDTOOL.ZIP"));
  EXPECT_FALSE(s.exists("c/UPLOADS/EDITOR.ZIP"));
  EXPECT_FALSE(s.exists("c/UPLOADS/SAVE100%.ZIP"));

  // The remaining text starts mid-word because the notice overwrites the beginning of the
  // description instead of pushing it along.
  const std::string damaged = file_line("EDITOR.ZIP", "10544", "07-01-93",
                                        std::string(dirlist::kDamagedNotice) + "ound, for DOS 3.3 and up");
  const std::string infected = file_line("SAVE100%.ZIP", "1320", "07-04-93",
                                         std::string(dirlist::kVirusNotice) + "or your shop, 40 designs");
  const std::string heading = "=========  the new uploads of the week  =========";
  // Marking changes only the two failed entries' first lines: they stay listed after their files
  // are deleted, and the closing count stays 4.
  EXPECT_EQ(s.read("c/UPLOADS/FILES.BBS"),
            heading + "\r\n\r\n" +
                file_line("GAME.ZIP", "41213", "06-15-93",
                          "a FINE game of skill for two players, with SOUND") + "\r\n" +
                continuation("BLASTER support and a LEVEL editor") + "\r\n" +
                damaged + "\r\n" + infected + "\r\n" +
                continuation("in colour and black and white") + "\r\n" +
                file_line("OLDTOOL.ZIP", "5120", "01-02-92", "disk utility, tested and SAFE") +
                "\r\n\r\nfiles: 4\r\n");

  r = testing_support::run(stampor, {"c:\\uploads\\files.bbs", "c:\\uploads", "c:\\uploads\\files.new"}, o);
  EXPECT_EQ(r.exit_code, 0);
  // The notices keep their capitals; the other descriptions are folded.
  EXPECT_EQ(s.read("c/UPLOADS/FILES.NEW"),
            heading + "\r\n\r\n" +
                file_line("GAME.ZIP", "41213", "06-15-93",
                          "A Fine Game Of Skill For Two Players, With Sound") + "\r\n" +
                continuation("Blaster Support And A Level Editor") + "\r\n" +
                damaged + "\r\n" + infected + "\r\n" +
                continuation("In Colour And Black And White") + "\r\n" +
                file_line("OLDTOOL.ZIP", "5120", "01-02-92", "Disk Utility, Tested And Safe") +
                "\r\n\r\nfiles: 4\r\n");
  // The files left carry their list dates and keep their time of day.
  EXPECT_EQ(stamp_of(uploads / "GAME.ZIP"), utc(1993, 6, 15, 14, 30, 10));
  // List dates are month first, so 01-02-92 is 2 January 1992, joined to the 09:05:02 set before
  // the run.
  EXPECT_EQ(stamp_of(uploads / "OLDTOOL.ZIP"), utc(1992, 1, 2, 9, 5, 2));
}

}  // namespace
