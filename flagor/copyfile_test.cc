/*
 * Runs copyfile on real files in a Scratch folder and checks its result code, the target's bytes
 * and date, and the number of folder entries, which reveals a working copy left behind. The
 * helpers make files with known bytes and dates and read them back. A FaultHost, created once the
 * files are ready, counts host calls or makes a chosen one fail.
 */
#include "flagor/copyfile.h"

#include <gtest/gtest.h>

#include "host/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FaultHost;
using testing_support::Scratch;

// The tests share one set of buffers, so a path or block left by an earlier copy can show up as a
// wrong result in a later one.
int16_t copy(const std::string& source, const std::string& target) {
  static flagor::CopyBuffers buffers;  // kept from copy to copy, as a caller keeps them
  return flagor::copyfile(source, target, buffers);
}

// EXPECT and not ASSERT, which returns without a value and so compiles only in a void function.
host::FileTime mtime(const std::string& path) {
  host::FileInfo info;
  EXPECT_EQ(host::current().stat(path, info), host::Code::kOk) << path;
  return info.mtime;
}

// A failed ASSERT leaves this helper but not the test that called it. The handle is closed before
// the copy, which opens its source against writers.
void set_mtime(const std::string& path, host::FileTime t) {
  host::Handle h;
  ASSERT_EQ(host::current().open(path, host::OpenMode::kWrite, h), host::Code::kOk);
  ASSERT_EQ(host::current().set_time(h, t), host::Code::kOk);
  host::current().close(h);
}

size_t entries(const Scratch& s) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(s.path()), fs::directory_iterator()));
}

// The factor 7 alone repeats after 256 bytes and would make all full blocks alike; i / 4093 shifts
// the pattern, so a block repeated or out of place is noticed. With blocks of 262144 bytes the
// first starts with 0, the second with 64 (262144 / 4093).
std::string bytes(size_t n) {
  std::string b(n, '\0');
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<char>(i * 7 + i / 4093);
  return b;
}

// (In steps of 100 ns, the finest that every host keeps.)
const host::FileTime kStamp{1000000000, 123456700};

TEST(CopyFile, CopiesInBlocksAndCarriesTheDate) {
  // size, reads, writes: a read shorter than a block ends the copy, a full
  // block is followed by one more read.
  const size_t b = flagor::kCopyBlock;
  // For 3 * b the fourth read brings nothing, so 4 reads and 3 writes; with 100 bytes more it
  // brings 100, short but still written, so 4 and 4.
  struct Case { size_t size; int reads, writes; } cases[] = {
      {0, 1, 0}, {1, 1, 1}, {4096, 1, 1}, {4097, 1, 1}, {b - 1, 1, 1},
      {b, 2, 1}, {b + 1, 2, 2}, {3 * b, 4, 3}, {3 * b + 100, 4, 4}};
  for (const Case& c : cases) {
    for (bool target_exists : {false, true}) {
      SCOPED_TRACE(std::to_string(c.size) + (target_exists ? " over an old file" : " new"));
      Scratch s;
      s.write("tmp.lst", bytes(c.size));
      set_mtime(s / "tmp.lst", kStamp);
      if (target_exists) {
        s.write("files.bbs", std::string(9000, 'o'));
#ifndef _WIN32
        fs::permissions(s.path() / "files.bbs", fs::perms(0640));
#endif
      }
      FaultHost counting;
      EXPECT_EQ(copy(s / "tmp.lst", s / "files.bbs"), 0);
      EXPECT_EQ(counting.calls(FaultHost::Op::kRead), c.reads);
      EXPECT_EQ(counting.calls(FaultHost::Op::kWrite), c.writes);
      EXPECT_EQ(s.read("files.bbs"), bytes(c.size));
      host::FileTime t = mtime(s / "files.bbs");
      EXPECT_EQ(t.sec, kStamp.sec);
      EXPECT_EQ(t.nsec, kStamp.nsec);
      EXPECT_EQ(s.read("tmp.lst"), bytes(c.size));
#ifndef _WIN32
      if (target_exists) {
        // The copy is a new file put in the target's place, so the old mode has to be carried over
        // to it.
        EXPECT_EQ(fs::status(s.path() / "files.bbs").permissions(), fs::perms(0640));
      }
#endif
      EXPECT_EQ(entries(s), 2u);
    }
  }
}

TEST(CopyFile, NamesAreDosNames) {
  Scratch s;
  s.write("TMP.LST", "new");
  s.write("Files.Bbs", "old");
  // The length 14 (9 characters, the zero, 4 more) keeps the zero inside the string; without it
  // the string would end there.
  EXPECT_EQ(copy(s / "tmp.lst", s / std::string("FILES.BBS\0junk", 14)), 0);
  EXPECT_EQ(s.read("Files.Bbs"), "new");
  EXPECT_EQ(entries(s), 2u);
}

TEST(CopyFile, SourceThatCannotBeOpenedGivesItsDosCode) {
  Scratch s;
  s.write("files.bbs", "old");
  set_mtime(s / "files.bbs", kStamp);
  s.write("held.lst", "held");
  testing_support::HeldFile held(s / "held.lst");
  // Without the hold the last case would copy and give 0, not 32.
  ASSERT_TRUE(held.held());
  struct Case { std::string source; int16_t result; } cases[] = {
      {s / "missing.lst", 2},
      {s / "nodir\\tmp.lst", 3},
      {s / "held.lst", 32},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(copy(c.source, s / "files.bbs"), c.result) << c.source;
    EXPECT_EQ(s.read("files.bbs"), "old");
    EXPECT_EQ(mtime(s / "files.bbs").sec, kStamp.sec);
  }
}

TEST(CopyFile, RefusedTargetsStayAsTheyWere) {
  Scratch s;
  s.write("tmp.lst", "new list");
  s.write("ro.bbs", "read-only list");
  testing_support::set_read_only(s.path() / "ro.bbs", true);
  s.write("held.bbs", "held list");
  fs::create_directory(s.path() / "dir.bbs");

  {
    testing_support::HeldFile held(s / "held.bbs");
    EXPECT_EQ(copy("", s / "x.bbs"), -1);
    EXPECT_EQ(copy(s / "tmp.lst", ""), -1);
    // Two characters long, yet empty once cut at the zero.
    EXPECT_EQ(copy(s / "tmp.lst", std::string("\0x", 2)), -1);
    EXPECT_EQ(copy(s / "tmp.lst", s / "ro.bbs"), -1);
    EXPECT_EQ(copy(s / "tmp.lst", s / "held.bbs"), -1);
    EXPECT_EQ(copy(s / "tmp.lst", s / "dir.bbs"), -1);
    // A missing directory gives 3 for the source but -1 for the target.
    EXPECT_EQ(copy(s / "tmp.lst", s / "nodir\\files.bbs"), -1);
  }  // (where sharing modes are the host's own, nobody reads a held file)

  EXPECT_EQ(s.read("ro.bbs"), "read-only list");
  EXPECT_EQ(fs::status(s.path() / "ro.bbs").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(s.read("held.bbs"), "held list");
  EXPECT_TRUE(fs::is_empty(s.path() / "dir.bbs"));
  EXPECT_EQ(entries(s), 4u);  // nothing left behind
}

TEST(CopyFile, SameFileByAnyTwoNamesTouchesNothing) {
  Scratch s;
  s.write("files.bbs", "the list");
  set_mtime(s / "files.bbs", kStamp);
  // A hard link has a name of its own, so it is caught by comparing what stat reports of the two
  // files, not their names.
  fs::create_hard_link(s.path() / "files.bbs", s.path() / "hard.bbs");
  std::vector<std::string> others = {s / "files.bbs", s / "FILES.BBS",
                                     s.path().string() + "/./files.bbs", s / "hard.bbs"};
#ifndef _WIN32  // (no symbolic links for a test to make on Windows)
  fs::create_symlink("files.bbs", s.path() / "link.bbs");
  others.push_back(s / "link.bbs");
#endif
  for (const std::string& other : others) {
    EXPECT_EQ(copy(s / "files.bbs", other), -1) << other;
    EXPECT_EQ(copy(other, s / "files.bbs"), -1) << other;
  }
  EXPECT_EQ(s.read("files.bbs"), "the list");
  EXPECT_EQ(mtime(s / "files.bbs").nsec, kStamp.nsec);
#ifndef _WIN32
  EXPECT_TRUE(fs::is_symlink(s.path() / "link.bbs"));
#endif
  // FILES.BBS and /./files.bbs are spellings, not entries: with the symbolic link, 5 names less 2
  // leave 3 entries.
  EXPECT_EQ(entries(s), others.size() - 2);  // the list and its other names, no more
}

TEST(CopyFile, FullDiskGivesMinusOne) {
#ifdef _WIN32
  GTEST_SKIP() << "no device here is always full; the host double's full disk "
                  "(FailurePartWayLeavesTheTargetAsItWas) stands in";
#endif
  Scratch s;
  s.write("tmp.lst", bytes(10000));
  EXPECT_EQ(copy(s / "tmp.lst", "/dev/full"), -1);
  // A replace by name could leave an ordinary file where the device was.
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  EXPECT_EQ(s.read("tmp.lst"), bytes(10000));
}

TEST(CopyFile, FailurePartWayLeavesTheTargetAsItWas) {
  using Op = FaultHost::Op;
  struct Case { Op op; int nth; host::Code code; const char* what; } cases[] = {
      {Op::kRead, 1, host::Code::kReadFault, "first read"},
      {Op::kRead, 2, host::Code::kReadFault, "second read"},
      {Op::kWrite, 1, host::Code::kDiskFull, "first write"},
      {Op::kWrite, 3, host::Code::kDiskFull, "third write"},
      {Op::kSetTime, 1, host::Code::kAccessDenied, "setting the date"},
      {Op::kBeginReplace, 1, host::Code::kDiskFull, "starting the copy"},
      {Op::kCommitReplace, 1, host::Code::kWriteFault, "putting the copy in place"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    // Three full blocks and 10 bytes take 4 reads and 4 writes, so the second read and the third
    // write in the table do happen.
    s.write("tmp.lst", bytes(3 * flagor::kCopyBlock + 10));
    s.write("files.bbs", "old list");
    set_mtime(s / "files.bbs", kStamp);
    {
      FaultHost faults;
      faults.fail(c.op, c.nth, c.code);
      EXPECT_EQ(copy(s / "tmp.lst", s / "files.bbs"), -1);
      // Shows that the chosen call was reached, and that -1 did not come from an earlier step.
      EXPECT_GE(faults.calls(c.op), c.nth);
    }
    EXPECT_EQ(s.read("files.bbs"), "old list");
    EXPECT_EQ(mtime(s / "files.bbs").sec, kStamp.sec);
    EXPECT_EQ(entries(s), 2u);
    // Nothing stays held: the next copy goes through.
    EXPECT_EQ(copy(s / "tmp.lst", s / "files.bbs"), 0);
    EXPECT_EQ(s.read("files.bbs"), bytes(3 * flagor::kCopyBlock + 10));
  }
}

}  // namespace
