// The programs under host faults: a full disk, read-only files and missing
// folders on every path they take, FLAGOR killed at random moments, and two
// FLAGOR runs on one list at once. In each case nothing may be lost.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "dirlist/dirline.h"
#include "host/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::Scratch;
using testing_support::SmallDisk;

const std::string kZ(dirlist::kDamagedNotice);
const std::string kV(dirlist::kVirusNotice);

using testing_support::run_in;

std::string name_of(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "F%05d.ZIP", i);
  return buf;
}

// A list of `lines` lines: every fourth a continuation line, the others
// file lines named F00000.ZIP and on.
std::string big_list(int lines) {
  std::string out;
  for (int i = 0; i < lines; ++i) {
    if (i % 4 == 3) {
      out += std::string(31, ' ') + "| and more about the file before, " + std::to_string(i) + "\r\n";
      continue;
    }
    std::string l = name_of(i);
    l.resize(12, ' ');
    l += "     12345 06-15-93  an upload with a description long enough to mark, " +
         std::to_string(i) + "\r\n";
    out += l;
  }
  return out;
}

// The list with the notices of the given entries applied, as FLAGOR leaves it.
std::string marked(std::string list, const std::vector<std::pair<int, char>>& entries) {
  for (auto [i, code] : entries) {
    std::string key = name_of(i);
    key.resize(12, ' ');
    for (size_t at = 0; (at = list.find("\r\n" + key, at)) != std::string::npos; at += 2)
      list.replace(at + 2 + 33, 27, code == 'Z' ? kZ : kV);
    if (list.compare(0, 12, key) == 0) list.replace(33, 27, code == 'Z' ? kZ : kV);
  }
  return list;
}

std::string problems_for(const std::vector<std::pair<int, char>>& entries) {
  std::string out;
  for (auto [i, code] : entries) out += name_of(i) + " " + code + " \r\n";
  return out;
}

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// ------------------------------------------------------------ full disk

// Where no small file system can be made, a full disk is met only through
// the host double, in the runtime's and copyfile's own tests.
const char* const kNoSmallDisk =
    "no small file system can be made here; the host double's full disk stands in "
    "(EndingStep.WrittenLinesSurviveAFailure, CopyFile.FailurePartWayLeavesTheTargetAsItWas)";

TEST(FullDisk, FlagorWorkFileOnAFullDisk) {
  if (!SmallDisk::supported()) GTEST_SKIP() << kNoSmallDisk;
  SmallDisk disk(64);
  if (!disk.ready()) GTEST_SKIP() << disk.why_not();
  Scratch s;
  const std::string list = big_list(4000);  // far more than the disk holds
  s.write("files.bbs", list);
  s.write("problems.lst", problems_for({{1, 'Z'}}));
  RunResult r = run_in(s.path(), FLAGOR_EXE, {"files.bbs", "x", disk / "work.lst"});
  EXPECT_NE(r.out.find("\nDisk full in module FLAGOR   at address "), std::string::npos) << r.out;
  EXPECT_EQ(s.read("files.bbs"), list);
}

TEST(FullDisk, FlagorCopyBackOnAFullDisk) {
  if (!SmallDisk::supported()) GTEST_SKIP() << kNoSmallDisk;
  SmallDisk disk(256);
  if (!disk.ready()) GTEST_SKIP() << disk.why_not();
  Scratch s;
  const std::string list = big_list(1600);  // about 140 KB: room for one copy only
  ASSERT_LT(list.size(), 200u * 1024);
  ASSERT_GT(list.size(), 130u * 1024);
  testing_support::write_file(disk / "files.bbs", list);
  s.write("problems.lst", problems_for({{1, 'Z'}, {2, 'V'}}));
  RunResult r = run_in(s.path(), FLAGOR_EXE, {disk / "files.bbs", "x", "work.lst"});
  EXPECT_NE(r.out.find("The updated list is in WORK.LST."), std::string::npos) << r.out;
  EXPECT_EQ(testing_support::read_file(disk / "files.bbs"), list);
  EXPECT_EQ(s.read("WORK.LST"), marked(list, {{1, 'Z'}, {2, 'V'}}));
}

TEST(FullDisk, StamporAndTestorOnAFullDisk) {
  if (!SmallDisk::supported()) GTEST_SKIP() << kNoSmallDisk;
  SmallDisk disk(64);
  if (!disk.ready()) GTEST_SKIP() << disk.why_not();
  Scratch s;
  const std::string list = big_list(4000);
  s.write("files.bbs", list);
  // The new list of an earlier run is still there, whole, afterwards.
  const std::string older = big_list(100);
  testing_support::write_file(disk / "new.bbs", older);
  RunResult r = run_in(s.path(), STAMPOR_EXE, {"files.bbs", "nodir", disk / "new.bbs"});
  EXPECT_NE(r.out.find("\nDisk full in module STAMPOR  at address "), std::string::npos);
  EXPECT_EQ(s.read("files.bbs"), list);
  const std::string now = testing_support::read_file(disk / "new.bbs");
  EXPECT_TRUE(now == older) << "new.bbs is " << now.size() << " bytes, not the " << older.size()
                            << " of the earlier run";
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(fs::path(disk / "new.bbs").parent_path()))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"new.bbs"});  // nothing half-written left beside it

  SmallDisk batch_disk(256);
  if (!batch_disk.ready()) GTEST_SKIP() << batch_disk.why_not();
  std::string uploads;
  for (int i = 0; i < 3000; ++i) uploads += "C:\\UPLOADS\\" + name_of(i) + "\r\n";
  testing_support::write_file(batch_disk / "testfils.lst", uploads);  // a batch of 500 KB
  r = run_in(batch_disk / ".", TESTOR_EXE, {"d:\\work"}, {{"FILEAREA_DRIVE_C", batch_disk / ""}});
  EXPECT_TRUE(starts_with(r.out, "\nDisk full in module TESTOR   at address ")) << r.out;
}

// ------------------------------------------------- read-only and missing

TEST(ReadOnly, FlagorWorkFileAndUpload) {
  Scratch s;
  const std::string list = big_list(8);
  s.write("files.bbs", list);
  s.write("work.lst", "old\r\n");
  testing_support::set_read_only(s.path() / "work.lst", true);
  s.write("problems.lst", problems_for({{1, 'Z'}}));
  s.write(name_of(1), "upload");
  RunResult r = run_in(s.path(), FLAGOR_EXE, {"files.bbs", "x", "work.lst"});
  EXPECT_TRUE(starts_with(r.out, "\nPath/File access error in module FLAGOR   at address "));
  EXPECT_EQ(s.read("files.bbs"), list);
  EXPECT_EQ(s.read("work.lst"), "old\r\n");
  EXPECT_TRUE(s.exists(name_of(1)));

  // A read-only upload stays; its line carries the notice all the same.
  testing_support::set_read_only(s.path() / "work.lst", false);
  testing_support::set_read_only(s.path() / name_of(1), true);
  r = run_in(s.path(), FLAGOR_EXE, {"files.bbs", "x", "work.lst"});
  EXPECT_EQ(r.out, "Match found\n");
  EXPECT_EQ(s.read("files.bbs"), marked(list, {{1, 'Z'}}));
  EXPECT_TRUE(s.exists(name_of(1)));
}

TEST(Missing, AFolderMissingOnEveryPath) {
  const std::string list = big_list(8);
  struct Case {
    const char* what;
    std::string exe;
    std::vector<std::string> args;
    std::string out_prefix;  // what the console begins with
    bool list_changes;
  } cases[] = {
      {"FLAGOR dirfile", FLAGOR_EXE, {"nodir\\files.bbs", "x", "work.lst"},
       "\nPath not found in module FLAGOR   at address ", false},
      {"FLAGOR tempdirfile", FLAGOR_EXE, {"files.bbs", "x", "nodir\\work.lst"},
       "\nPath not found in module FLAGOR   at address ", false},
      {"FLAGOR upload", FLAGOR_EXE, {"files.bbs", "x", "work.lst"}, "Match found\n", true},
      {"STAMPOR dirfile", STAMPOR_EXE, {"nodir\\files.bbs", "x", "new.bbs"},
       "\nPath not found in module STAMPOR  at address ", false},
      {"STAMPOR tempdirfile", STAMPOR_EXE, {"files.bbs", "x", "nodir\\new.bbs"},
       "\nPath not found in module STAMPOR  at address ", false},
      {"STAMPOR dirpath", STAMPOR_EXE, {"files.bbs", "nodir", "new.bbs"}, "Reconciling file dates for;\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    s.write("files.bbs", list);
    s.write("problems.lst", "NODIR\\" + name_of(1) + " Z \r\n");
    RunResult r = run_in(s.path(), c.exe, c.args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(starts_with(r.out, c.out_prefix)) << r.out;
    EXPECT_EQ(s.read("files.bbs"), c.list_changes ? marked(list, {{1, 'Z'}}) : list);
  }
  // STAMPOR with its files' folder missing still writes the whole list.
  Scratch s;
  s.write("files.bbs", list);
  run_in(s.path(), STAMPOR_EXE, {"files.bbs", "nodir", "new.bbs"});
  EXPECT_EQ(s.read("NEW.BBS").size(), list.size());
}

// ----------------------------------------------------------- FLAGOR killed

TEST(Killed, FlagorKilledAtRandomMomentsLosesNothing) {
  Scratch s;
  const int kLines = 6000;
  const std::vector<std::pair<int, char>> entries = {{1, 'Z'}, {2000, 'V'}, {3001, 'Z'}, {5998, 'V'}, {2, 'Z'}};
  const std::string list = big_list(kLines);
  // The list after each number of completed passes.
  std::vector<std::string> states;
  for (size_t k = 0; k <= entries.size(); ++k)
    states.push_back(marked(list, std::vector<std::pair<int, char>>(entries.begin(), entries.begin() + k)));
  s.write("problems.lst", problems_for(entries));
  auto reset = [&] {
    s.write("files.bbs", list);
    for (auto [i, code] : entries) s.write(name_of(i), "upload");
  };

  // How long an uninterrupted run takes sets the range of the kill times.
  reset();
  auto t0 = std::chrono::steady_clock::now();
  RunResult full = run_in(s.path(), FLAGOR_EXE, {"files.bbs", "x", "work.lst"});
  long run_us = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - t0).count());
  ASSERT_EQ(s.read("files.bbs"), states.back());
  ASSERT_EQ(s.read("WORK.LST"), "");

  std::mt19937 rng(20261223);
  std::vector<int> seen(states.size(), 0);
  // A program takes a good part of a second to start under Wine.
  const int rounds = testing_support::under_wine() ? 40 : 200;
  for (int round = 0; round < rounds; ++round) {
    reset();
    {
      RunOptions o;
      o.cwd = s.path();
      testing_support::Child child(FLAGOR_EXE, {"files.bbs", "x", "work.lst"}, o);
      testing_support::pause_us(std::uniform_int_distribution<long>(0, run_us)(rng));
      child.kill();
      child.wait();
    }
    std::string now = s.read("files.bbs");
    auto it = std::find(states.begin(), states.end(), now);
    ASSERT_NE(it, states.end()) << "round " << round << ": the list is " << now.size()
                                << " bytes, no state between passes";
    ++seen[it - states.begin()];
    // A new run finishes the work as an uninterrupted one does.
    RunResult again = run_in(s.path(), FLAGOR_EXE, {"files.bbs", "x", "work.lst"});
    ASSERT_EQ(s.read("files.bbs"), states.back()) << "round " << round << ": " << again.out;
    ASSERT_EQ(s.read("WORK.LST"), "");
    for (auto [i, code] : entries) ASSERT_FALSE(s.exists(name_of(i)));
    // Nothing of a cut-off replace stays beside the list.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(s.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, (std::vector<std::string>{"WORK.LST", "files.bbs", "problems.lst"}))
        << "round " << round;
  }
  // The kills fell at different moments.
  int states_seen = 0;
  for (int n : seen) states_seen += n > 0;
  EXPECT_GE(states_seen, 2);
}

TEST(Killed, StamporKilledPartWayLeavesTheOlderNewList) {
  Scratch s;
  const std::string list = big_list(60000);
  s.write("files.bbs", list);
  const std::string older = "the new list of an earlier run\r\n";
  auto t0 = std::chrono::steady_clock::now();
  run_in(s.path(), STAMPOR_EXE, {"files.bbs", "nodir", "new.bbs"});
  long run_us = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - t0).count());
  const std::string whole = s.read("NEW.BBS");
  ASSERT_EQ(whole.size(), list.size());

  std::mt19937 rng(20261224);
  int kept = 0;
  for (int round = 0; round < 12; ++round) {
    s.write("NEW.BBS", older);
    {
      RunOptions o;
      o.cwd = s.path();
      testing_support::Child child(STAMPOR_EXE, {"files.bbs", "nodir", "new.bbs"}, o);
      testing_support::pause_us(std::uniform_int_distribution<long>(0, run_us * 9 / 10)(rng));
      child.kill();
      child.wait();
    }
    std::string now = s.read("NEW.BBS");
    ASSERT_TRUE(now == older || now == whole) << "round " << round << ": " << now.size() << " bytes";
    kept += now == older;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(s.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, (std::vector<std::string>{"NEW.BBS", "files.bbs"})) << "round " << round;
  }
  EXPECT_GE(kept, 1);
}

TEST(Concurrent, SecondFlagorOnTheSameListIsRefused) {
  Scratch s;
  const std::string list = big_list(100000);
  std::vector<std::pair<int, char>> entries;
  for (int i = 0; i < 40; ++i) entries.push_back({i * 2499 % 99999, i % 2 ? 'V' : 'Z'});
  for (auto& e : entries)
    if (e.first % 4 == 3) ++e.first;  // a file line, not a continuation line
  s.write("files.bbs", list);
  s.write("problems.lst", problems_for(entries));
  RunOptions o;
  o.cwd = s.path();
  // The first run is held at its first write, with the list, problems.lst
  // and its work file open, until the second has run: however fast FLAGOR
  // is and however slowly a program starts, the second comes while the
  // first is at work.
  testing_support::Child first(FAULTRUN_EXE, {"write:1:hold", "flagor", "files.bbs", "x", "work.lst"}, o);
  const std::string held = testing_support::FaultHost::kHeldMark;
  for (int i = 0; i < 60000 && !s.exists(held); ++i) testing_support::pause_us(1000);
  ASSERT_TRUE(s.exists(held)) << "the first run never reached its first write";
  RunResult second = run_in(s.path(), FLAGOR_EXE, {"files.bbs", "x", "work.lst"});
  fs::remove(s.path() / held);
  RunResult r = first.wait();
  EXPECT_EQ(r.exit_code, 0);
  // The second is refused and stops (the failure report at the start of
  // an entry, or at the copy back); the first marks the list once.
  auto refused = [](const std::string& out) {
    return out.find("\nPermission denied in module FLAGOR   at address ") != std::string::npos ||
           out.find(" could not be opened to copy it to FILES.BBS.\n") != std::string::npos ||
           out.find("The updated list could not be copied to FILES.BBS; ") != std::string::npos;
  };
  EXPECT_TRUE(refused(second.out)) << "first: " << r.out << "\nsecond: " << second.out;
  EXPECT_FALSE(refused(r.out)) << "first: " << r.out << "\nsecond: " << second.out;
  EXPECT_EQ(s.read("files.bbs"), marked(list, entries));
}

}  // namespace
