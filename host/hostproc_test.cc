// The adapters' files and outside tools, on the host this is built for.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "host/fs.h"
#include "host/proc.h"
#include "host/testing/testing.h"

namespace {

namespace hfs = host::fs;
namespace proc = host::proc;
namespace sfs = std::filesystem;
using testing_support::Scratch;

#ifdef _WIN32
constexpr const char* kScript = ".cmd";
const std::string kPrints = "@echo out\r\n@echo err 1>&2\r\n@exit /b 3\r\n";
const std::string kLoops = "@echo off\r\n:again\r\ngoto again\r\n";
#else
constexpr const char* kScript = "";
const std::string kPrints = "#!/bin/sh\necho out\necho err >&2\nexit 3\n";
const std::string kLoops = "#!/bin/sh\nwhile :; do :; done\n";
#endif

// A script of the host's own in `dir`, runnable, named `name` and the
// host's script extension.
std::string script(const Scratch& s, const std::string& name, const std::string& text) {
  std::string path = s / (name + kScript);
  s.write(name + kScript, text);
  sfs::permissions(path, sfs::perms::owner_all);
  return path;
}

TEST(HostFs, FilesAreReadAtAnyOffsetAndNeverReplaced) {
  Scratch s;
  std::string path = s / "data.bin";
  std::string bytes(70000, 'a');
  bytes.replace(65530, 5, "12345");
  ASSERT_EQ(hfs::write_file(path, bytes), 0);
  int taken = hfs::write_file(path, "other");
  EXPECT_TRUE(hfs::is_exists(taken)) << hfs::describe(taken);

  hfs::InputFile f;
  ASSERT_EQ(f.open(path), 0);
  EXPECT_TRUE(f.is_plain());
  EXPECT_EQ(f.size(), bytes.size());
  struct Case { uint64_t at; size_t n; std::string want; } cases[] = {
      {65530, 5, "12345"}, {69998, 10, "aa"}, {70000, 4, ""}, {0, 3, "aaa"}};
  for (const Case& c : cases) {
    std::string buf(c.n, '\0');
    size_t got = 99;
    ASSERT_EQ(f.read_at(c.at, buf.data(), c.n, got), 0) << c.at;
    EXPECT_EQ(buf.substr(0, got), c.want) << c.at;
  }

  hfs::InputFile folder, missing;
  ASSERT_EQ(folder.open(s.path().string()), 0);
  EXPECT_FALSE(folder.is_plain());
  int e = missing.open(s / "nothere");
  EXPECT_TRUE(hfs::is_missing(e)) << hfs::describe(e);
  EXPECT_FALSE(hfs::is_exists(e));
  EXPECT_FALSE(hfs::describe(e).empty());
}

TEST(HostFs, KindsNamesAndFreeRoom) {
  Scratch s;
  for (const char* n : {"A.TXT", "B.TXT", ".hidden"}) s.write(n, "x");
  sfs::create_directory(s.path() / "SUB");
  struct Case { std::string name; hfs::Kind want; } cases[] = {
      {"A.TXT", hfs::Kind::kFile}, {"SUB", hfs::Kind::kDir}, {"nothere", hfs::Kind::kMissing},
      {"nothere/deeper", hfs::Kind::kMissing}};
  for (const Case& c : cases) {
    hfs::Kind k = hfs::Kind::kOther;
    ASSERT_EQ(hfs::kind_of(s / c.name, k), 0) << c.name;
    EXPECT_EQ(k, c.want) << c.name;
  }
  std::vector<std::string> names;
  bool more = false;
  ASSERT_EQ(hfs::some_names(s.path().string(), 10, names, more), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "A.TXT", "B.TXT", "SUB"}));
  EXPECT_FALSE(more);
  ASSERT_EQ(hfs::some_names(s.path().string(), 2, names, more), 0);
  EXPECT_EQ(names.size(), 2u);
  EXPECT_TRUE(more);
  ASSERT_EQ(hfs::some_names((s.path() / "SUB").string(), 2, names, more), 0);
  EXPECT_TRUE(names.empty());
  EXPECT_NE(hfs::some_names(s / "nothere", 2, names, more), 0);
  uint64_t room = 0;
  ASSERT_EQ(hfs::free_bytes(s.path().string(), room), 0);
  EXPECT_GT(room, 0u);
}

TEST(HostFs, MovesNeverReplaceAndTreesGoWhole) {
  Scratch s;
  s.write("FROM.TXT", "from");
  s.write("TAKEN.TXT", "taken");
  int e = hfs::move_file(s / "FROM.TXT", s / "TAKEN.TXT");
  EXPECT_TRUE(hfs::is_exists(e)) << hfs::describe(e);
  EXPECT_EQ(s.read("TAKEN.TXT"), "taken");
  EXPECT_EQ(s.read("FROM.TXT"), "from");
  ASSERT_EQ(hfs::move_file(s / "FROM.TXT", s / "NEW.TXT"), 0);
  EXPECT_EQ(s.read("NEW.TXT"), "from");
  EXPECT_FALSE(s.exists("FROM.TXT"));

  // A tree as a tool may leave it: read-only files in a read-only folder.
  std::string tmp;
  ASSERT_EQ(hfs::make_temp_dir("hostproc.", tmp), 0);
  std::string other;
  ASSERT_EQ(hfs::make_temp_dir("hostproc.", other), 0);
  EXPECT_NE(tmp, other);
  ASSERT_EQ(hfs::make_dir(hfs::join(tmp, "DEEP")), 0);
  ASSERT_EQ(hfs::write_file(hfs::join(hfs::join(tmp, "DEEP"), "RO.TXT"), "12345"), 0);
  ASSERT_EQ(hfs::write_file(hfs::join(tmp, "TOP.TXT"), "1"), 0);
  testing_support::set_read_only(hfs::join(hfs::join(tmp, "DEEP"), "RO.TXT"), true);
  testing_support::set_read_only(hfs::join(tmp, "DEEP"), true);

  std::vector<std::string> seen;
  uint64_t bytes = 0;
  ASSERT_EQ(hfs::walk(tmp, [&](const hfs::Entry& en) {
              seen.push_back(std::string(en.name) + (en.kind == hfs::Kind::kDir ? "/" : ""));
              bytes += en.size;
              EXPECT_EQ(en.path, hfs::join(sfs::path(en.path).parent_path().string(),
                                           std::string(en.name)));
              return true;
            }),
            0);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"DEEP/", "RO.TXT", "TOP.TXT"}));
  EXPECT_EQ(bytes, 6u);
  size_t visits = 0;
  ASSERT_EQ(hfs::walk(tmp, [&](const hfs::Entry&) { return ++visits < 1; }), 0);
  EXPECT_EQ(visits, 1u) << "a false from the visit ends the walk";

  EXPECT_EQ(hfs::remove_tree(tmp), 0);
  EXPECT_FALSE(sfs::exists(tmp));
  EXPECT_EQ(hfs::remove_tree(tmp), 0) << "a missing tree is no error";
  EXPECT_EQ(hfs::remove_tree(other), 0);
}

// An archive may unpack deeper than the plain form of a Windows path
// reaches (260 characters); its tree is still walked, read and removed.
TEST(HostFs, TreesDeeperThanAPlainPathReaches) {
  std::string tmp;
  ASSERT_EQ(hfs::make_temp_dir("hostproc.", tmp), 0);
  std::string dir = tmp;
  for (int i = 0; i < 8; ++i) {
    dir = hfs::join(dir, std::string(40, static_cast<char>('A' + i)));
    ASSERT_EQ(hfs::make_dir(dir), 0) << dir.size();
  }
  const std::string file = hfs::join(dir, "MEMBER.TXT");
  ASSERT_GT(file.size(), 330u);
  ASSERT_EQ(hfs::write_file(file, "deep"), 0);
  hfs::Kind kind;
  ASSERT_EQ(hfs::kind_of(file, kind), 0);
  EXPECT_EQ(kind, hfs::Kind::kFile);
  {
    hfs::InputFile in;
    ASSERT_EQ(in.open(file), 0);
    char buf[8];
    size_t got = 0;
    ASSERT_EQ(in.read_at(0, buf, sizeof buf, got), 0);
    EXPECT_EQ(std::string(buf, got), "deep");
  }
  ASSERT_EQ(hfs::move_file(file, hfs::join(dir, "MOVED.TXT")), 0);
  std::vector<std::string> files;
  ASSERT_EQ(hfs::walk(tmp, [&](const hfs::Entry& en) {
              if (en.kind == hfs::Kind::kFile) files.push_back(en.path);
              return true;
            }),
            0);
  EXPECT_EQ(files, std::vector<std::string>{hfs::join(dir, "MOVED.TXT")});
  EXPECT_EQ(hfs::remove_tree(tmp), 0);
  hfs::kind_of(tmp, kind);
  EXPECT_EQ(kind, hfs::Kind::kMissing);
}

TEST(HostProc, OutputExitCodeAndFind) {
  Scratch s;
  std::string prints = script(s, "prints", kPrints);
  testing_support::ScopedEnv path("PATH", s.path().string().c_str());
  std::string found = proc::find("prints");
  EXPECT_EQ(sfs::path(found), sfs::path(prints)) << found;
  EXPECT_EQ(proc::find("nothere"), "");
#ifdef _WIN32
  // An extension outside PATHEXT makes no program.
  s.write("notrun.txt", "x");
  EXPECT_EQ(proc::find("notrun"), "");
  testing_support::ScopedEnv ext("PATHEXT", ".EXE");
  EXPECT_EQ(proc::find("prints"), "") << "PATHEXT without .CMD";
#endif

  std::string out, err;
  proc::Command c;
  c.program = prints;
  c.out = [&](std::string_view t) { return out.append(t), true; };
  c.err = [&](std::string_view t) { return err.append(t), true; };
  proc::Outcome o = proc::run(c);
  EXPECT_EQ(o.end, proc::End::kExited);
  EXPECT_EQ(o.code, 3);
  EXPECT_EQ(out.substr(0, 3), "out");
  EXPECT_EQ(err.substr(0, 3), "err");

  c.program = s / "nothere.exe";
  EXPECT_EQ(proc::run(c).end, proc::End::kNotStarted);
}

TEST(HostProc, TheWatchOrTheOutputEndsATool) {
  Scratch s;
  std::string loops = script(s, "loops", kLoops);
  std::string prints = script(s, "prints", kPrints);
  struct Case { std::string what; std::string program; bool by_watch; } cases[] = {
      {"the watch", loops, true}, {"an output callback", prints, false}};
  for (const Case& c : cases) {
    proc::Command cmd;
    cmd.program = c.program;
    int watched = 0;
    auto started = std::chrono::steady_clock::now();
    if (c.by_watch) {
      cmd.watch_ms = 50;
      cmd.watch = [&] { return ++watched < 4; };
    } else {
      cmd.out = [](std::string_view) { return false; };
    }
    proc::Outcome o = proc::run(cmd);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(o.end, proc::End::kWatch) << c.what;
    EXPECT_LT(took, 10.0) << c.what;
    if (c.by_watch) {
      EXPECT_EQ(watched, 4) << c.what;
    }
  }
}

// A tool past its memory bound cannot take more: here a shell that asks
// for 100 MB at once, under a bound of 32 MiB and with none; and ending a
// tool ends what it started too (a child of the script that would outlive
// it). Windows keeps the memory bound in the tool's job, which Wine does
// not enforce.
TEST(HostProc, AToolKeepsItsMemoryBoundAndEndsWithAllItStarted) {
#ifdef _WIN32
  GTEST_SKIP() << "a job's memory limit is not enforced under Wine";
#else
  Scratch s;
  std::string big = script(s, "big", "#!/bin/sh\nx=$(printf %100000000s '') && echo ${#x}\n");
  for (uint64_t bound : {uint64_t{0}, uint64_t{32} << 20}) {
    proc::Command cmd;
    cmd.program = big;
    cmd.memory_bytes = bound;
    std::string out;
    cmd.out = [&](std::string_view d) {
      out.append(d);
      return true;
    };
    proc::Outcome o = proc::run(cmd);
    if (bound == 0) {
      EXPECT_EQ(o.end, proc::End::kExited);
      EXPECT_EQ(o.code, 0);
      EXPECT_EQ(out, "100000000\n");
    } else {
      EXPECT_FALSE(o.end == proc::End::kExited && o.code == 0) << out;
    }
  }
  // A script that starts a sleeper and waits: the watch ends both.
  std::string pid_file = s / "child.pid";
  std::string parent = script(s, "parent", "#!/bin/sh\nsleep 30 &\necho $! >" + pid_file + "\nwait\n");
  proc::Command cmd;
  cmd.program = parent;
  cmd.watch_ms = 50;
  cmd.watch = [&] { return !sfs::exists(pid_file) || sfs::file_size(pid_file) == 0; };
  EXPECT_EQ(proc::run(cmd).end, proc::End::kWatch);
  std::string pid = testing_support::read_file(pid_file);
  pid = pid.substr(0, pid.find('\n'));
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = !sfs::exists("/proc/" + pid) ||
           testing_support::read_file("/proc/" + pid + "/stat").find(") Z ") != std::string::npos;
    if (!gone) testing_support::pause_us(10000);
  }
  EXPECT_TRUE(gone) << "the tool's child " << pid << " outlived it";
#endif
}

}  // namespace
