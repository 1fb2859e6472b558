// Folder trees and the launcher, on the host this is built for.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "host/host.h"
#include "host/testing/testing.h"

namespace {

namespace sfs = std::filesystem;
using host::Code;
using host::Kind;
using End = host::Outcome::End;
using testing_support::Scratch;

host::Host& h() { return host::current(); }

// A launch of a tool that gives its output to `out` and `err`.
host::Launch tool(const std::string& program, std::string* out = nullptr,
                  std::string* err = nullptr) {
  host::Launch l = host::Launch::of_tool(program, {});
  // The callback keeps the bare pointer, so the string must outlive the run. The comma expression
  // appends the text and then yields true, which lets the tool go on; a false ends it.
  if (out) l.out = host::Redirect::pipe([out](std::string_view t) { return out->append(t), true; });
  if (err) l.err = host::Redirect::pipe([err](std::string_view t) { return err->append(t), true; });
  return l;
}

#ifdef _WIN32
constexpr const char* kScript = ".cmd";
// Writes to both streams and exits with 3, a code that neither a success nor an unset zero could
// be taken for. The line ends differ between hosts, so the tests compare just the first three
// characters.
const std::string kPrints = "@echo out\r\n@echo err 1>&2\r\n@exit /b 3\r\n";
// Spins without output and never exits by itself, so a run of it ends only from outside.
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
  // The script needs its execute permission before a POSIX host will start it by path; owner_all
  // replaces whatever mode the write left.
  sfs::permissions(path, sfs::perms::owner_all);
  return path;
}

TEST(HostFs, FilesAreReadAtAnyOffsetAndNeverReplaced) {
  Scratch s;
  std::string path = s / "data.bin";
  std::string bytes(70000, 'a');
  // The marker fills bytes 65530 to 65534, just short of 64 KiB, so a read that lands at a wrong
  // offset brings back other bytes than "12345".
  bytes.replace(65530, 5, "12345");
  ASSERT_EQ(h().write_new(path, bytes), Code::kOk);
  // The size check below also shows that the refused write changed nothing: the file still has
  // 70000 bytes, not the 5 of "other".
  host::Error taken = h().write_new(path, "other");
  EXPECT_TRUE(host::taken(taken)) << taken;

  host::InputFile f;
  ASSERT_EQ(f.open(path), Code::kOk);
  EXPECT_TRUE(f.is_plain());
  EXPECT_EQ(f.size(), bytes.size());
  // Reads at the end are short, not failed: 10 bytes asked at 69998 give the 2 that are left, and
  // a read at 70000, the very end, succeeds with none.
  struct Case { uint64_t at; size_t n; std::string want; } cases[] = {
      {65530, 5, "12345"}, {69998, 10, "aa"}, {70000, 4, ""}, {0, 3, "aaa"}};
  for (const Case& c : cases) {
    std::string buf(c.n, '\0');
    // Starts at a wrong count so that the read at the end must set it to 0; left at 99, the
    // comparison would see four zero bytes in place of "".
    size_t got = 99;
    ASSERT_EQ(f.read_at(c.at, buf.data(), c.n, got), Code::kOk) << c.at;
    EXPECT_EQ(buf.substr(0, got), c.want) << c.at;
  }

  host::InputFile folder, missing;
  // Opening a folder succeeds, so callers tell it from a file by is_plain and not by the error.
  ASSERT_EQ(folder.open(s.path().string()), Code::kOk);
  EXPECT_FALSE(folder.is_plain());
  host::Error e = missing.open(s / "nothere");
  EXPECT_TRUE(host::missing(e)) << e;
  EXPECT_FALSE(host::taken(e));
  EXPECT_FALSE(host::describe(e).empty());
}

TEST(HostFs, KindsNamesAndFreeRoom) {
  Scratch s;
  for (const char* n : {"A.TXT", "B.TXT", ".hidden"}) s.write(n, "x");
  sfs::create_directory(s.path() / "SUB");
  struct Case { std::string name; Kind want; } cases[] = {
      {"A.TXT", Kind::kFile}, {"SUB", Kind::kDir}, {"nothere", Kind::kMissing},
      {"nothere/deeper", Kind::kMissing}};
  for (const Case& c : cases) {
    // No case expects kOther, so a call that reports kOk without setting the kind fails here.
    Kind k = Kind::kOther;
    // A name that is not there is an answer and not an error: the code is kOk and the kind
    // kMissing, even where the folder above it is missing too.
    ASSERT_EQ(h().kind_of(s / c.name, k), Code::kOk) << c.name;
    EXPECT_EQ(k, c.want) << c.name;
  }
  std::vector<std::string> names;
  bool more = false;
  ASSERT_EQ(h().first_names(s.path().string(), 10, names, more), Code::kOk);
  // A directory gives its names in no set order, so they are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "A.TXT", "B.TXT", "SUB"}));
  EXPECT_FALSE(more);
  // The folder holds four names, so a limit of 2 must fill exactly two and set `more`. Which two
  // they are is left open.
  ASSERT_EQ(h().first_names(s.path().string(), 2, names, more), Code::kOk);
  EXPECT_EQ(names.size(), 2u);
  EXPECT_TRUE(more);
  // `names` still holds two entries from the call before, so an empty folder must clear the vector
  // and not merely add nothing.
  ASSERT_EQ(h().first_names((s.path() / "SUB").string(), 2, names, more), Code::kOk);
  EXPECT_TRUE(names.empty());
  // An Error is true when something failed. Unlike kind_of, listing a missing folder is a failure.
  EXPECT_TRUE(h().first_names(s / "nothere", 2, names, more));
  uint64_t room = 0;
  ASSERT_EQ(h().free_bytes(s.path().string(), room), Code::kOk);
  EXPECT_GT(room, 0u);
}

TEST(HostFs, MovesNeverReplaceAndTreesGoWhole) {
  Scratch s;
  s.write("FROM.TXT", "from");
  s.write("TAKEN.TXT", "taken");
  // A refused move must leave both sides as they were, so the contents of source and target are
  // read back.
  host::Error e = h().move_new(s / "FROM.TXT", s / "TAKEN.TXT");
  EXPECT_TRUE(host::taken(e)) << e;
  EXPECT_EQ(s.read("TAKEN.TXT"), "taken");
  EXPECT_EQ(s.read("FROM.TXT"), "from");
  ASSERT_EQ(h().move_new(s / "FROM.TXT", s / "NEW.TXT"), Code::kOk);
  EXPECT_EQ(s.read("NEW.TXT"), "from");
  EXPECT_FALSE(s.exists("FROM.TXT"));

  // A tree as a tool may leave it: read-only files in a read-only folder.
  std::string tmp;
  ASSERT_EQ(h().make_temp_dir("hostproc.", tmp), Code::kOk);
  std::string other;
  ASSERT_EQ(h().make_temp_dir("hostproc.", other), Code::kOk);
  EXPECT_NE(tmp, other);
  const std::string deep = host::join_path(tmp, "DEEP");
  ASSERT_EQ(h().make_dir(deep), Code::kOk);
  ASSERT_EQ(h().write_new(host::join_path(deep, "RO.TXT"), "12345"), Code::kOk);
  ASSERT_EQ(h().write_new(host::join_path(tmp, "TOP.TXT"), "1"), Code::kOk);
  testing_support::set_read_only(host::join_path(deep, "RO.TXT"), true);
  // The folder is made read-only last, since on POSIX it would then take no new file. Deleting a
  // name there also needs write permission on its folder, so remove_tree has to cope with the mode
  // of DEEP as well as that of the file.
  testing_support::set_read_only(deep, true);

  std::vector<std::string> seen;
  uint64_t bytes = 0;
  ASSERT_EQ(h().walk(tmp, [&](const host::Entry& en) {
              seen.push_back(std::string(en.name) + (en.kind == Kind::kDir ? "/" : ""));
              // RO.TXT gives 5 bytes and TOP.TXT 1, so the sum of 6 below holds only if the folder
              // DEEP is reported with size 0. The root of the walk is not itself an entry.
              bytes += en.size;
              EXPECT_EQ(en.path, host::join_path(sfs::path(en.path).parent_path().string(),
                                                 std::string(en.name)));
              return true;
            }),
            Code::kOk);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"DEEP/", "RO.TXT", "TOP.TXT"}));
  EXPECT_EQ(bytes, 6u);
  size_t visits = 0;
  // The first visit raises the count to 1, and 1 < 1 is false, so the walk stops there. Stopping
  // early still returns kOk.
  ASSERT_EQ(h().walk(tmp, [&](const host::Entry&) { return ++visits < 1; }), Code::kOk);
  EXPECT_EQ(visits, 1u) << "a false from the visit ends the walk";

  EXPECT_EQ(h().remove_tree(tmp), Code::kOk);
  EXPECT_FALSE(sfs::exists(tmp));
  EXPECT_EQ(h().remove_tree(tmp), Code::kOk) << "a missing tree is no error";
  EXPECT_EQ(h().remove_tree(other), Code::kOk);
}

// An archive may unpack deeper than the plain form of a Windows path
// reaches (260 characters); its tree is still walked, read and removed.
TEST(HostFs, TreesDeeperThanAPlainPathReaches) {
  std::string tmp;
  ASSERT_EQ(h().make_temp_dir("hostproc.", tmp), Code::kOk);
  std::string dir = tmp;
  // Each level adds 40 characters and a separator, 328 in all; "MEMBER.TXT" with its separator
  // brings that to 339 before the temporary folder's own length is counted.
  for (int i = 0; i < 8; ++i) {
    dir = host::join_path(dir, std::string(40, static_cast<char>('A' + i)));
    ASSERT_EQ(h().make_dir(dir), Code::kOk) << dir.size();
  }
  const std::string file = host::join_path(dir, "MEMBER.TXT");
  ASSERT_GT(file.size(), 330u);
  ASSERT_EQ(h().write_new(file, "deep"), Code::kOk);
  Kind kind;
  ASSERT_EQ(h().kind_of(file, kind), Code::kOk);
  EXPECT_EQ(kind, Kind::kFile);
  {
    // The inner scope ends the life of `in` before the file is moved, as Windows can refuse to
    // rename a file that is still open.
    host::InputFile in;
    ASSERT_EQ(in.open(file), Code::kOk);
    char buf[8];
    size_t got = 0;
    ASSERT_EQ(in.read_at(0, buf, sizeof buf, got), Code::kOk);
    EXPECT_EQ(std::string(buf, got), "deep");
  }
  ASSERT_EQ(h().move_new(file, host::join_path(dir, "MOVED.TXT")), Code::kOk);
  std::vector<std::string> files;
  ASSERT_EQ(h().walk(tmp, [&](const host::Entry& en) {
              if (en.kind == Kind::kFile) files.push_back(en.path);
              return true;
            }),
            Code::kOk);
  EXPECT_EQ(files, std::vector<std::string>{host::join_path(dir, "MOVED.TXT")});
  EXPECT_EQ(h().remove_tree(tmp), Code::kOk);
  // `kind` still holds kFile from above, so kMissing can only come from this call.
  h().kind_of(tmp, kind);
  EXPECT_EQ(kind, Kind::kMissing);
}

// A folder deeper than the plain form of a Windows path reaches (260
// characters) is entered, and a program started in it, from its path or
// as the folder it is given, writes its output to a file there.
TEST(HostProc, AFolderDeeperThanAPlainPathIsEnteredAndRunIn) {
  Scratch s;
  std::string dir = s.path().string();
  // Five levels of 60 characters and a separator add 305 to the scratch folder's path.
  for (int i = 0; i < 5; ++i) {
    dir = host::join_path(dir, std::string(60, static_cast<char>('a' + i)));
    ASSERT_EQ(h().make_dir(dir), Code::kOk) << dir.size();
  }
  ASSERT_GT(dir.size(), 300u);
  const std::string prints = host::join_path(dir, std::string("prints") + kScript);
  ASSERT_EQ(h().write_new(prints, kPrints), Code::kOk);
  sfs::permissions(sfs::path(prints), sfs::perms::owner_all);
  // Gives "-" when the file cannot be opened or read, so a missing output shows up as a failed
  // comparison and the test goes on to its next launch.
  auto output = [&](const std::string& name) {
    host::InputFile in;
    char buf[16];
    size_t got = 0;
    if (in.open(host::join_path(dir, name)) || in.read_at(0, buf, sizeof buf, got)) return std::string("-");
    return std::string(buf, got).substr(0, 3);
  };

  // The current folder belongs to the whole process. It is put back right after the run, before
  // the outcome is checked, so that later tests are not affected and the tree can be removed:
  // Windows does not delete a folder that is current.
  const std::string before = sfs::current_path().string();
  ASSERT_EQ(h().change_dir(dir), Code::kOk);
  host::Launch entered = tool(prints);
  entered.out = host::Redirect::file("entered.txt");  // in the folder entered
  host::Outcome o = h().run(entered);
  ASSERT_EQ(h().change_dir(before), Code::kOk);
  EXPECT_EQ(o.end, End::kExited) << o.error;
  EXPECT_EQ(o.code, 3);
  EXPECT_EQ(output("entered.txt"), "out");

  host::Launch given = tool(prints);
  // This time the test's own current folder stays put and only the tool is given `dir`. The output
  // file has its full path, so the result does not hang on which folder a relative one would be
  // taken against.
  given.cwd = dir;
  given.out = host::Redirect::file(host::join_path(dir, "given.txt"));
  o = h().run(given);
  EXPECT_EQ(o.end, End::kExited) << o.error;
  EXPECT_EQ(o.code, 3);
  EXPECT_EQ(output("given.txt"), "out");
  EXPECT_EQ(h().remove_tree(host::join_path(s.path().string(), std::string(60, 'a'))), Code::kOk);
}

TEST(HostProc, OutputExitCodeAndFind) {
  Scratch s;
  std::string prints = script(s, "prints", kPrints);
  // The scratch folder becomes the whole of PATH, so no installed program can answer for either
  // name.
  testing_support::ScopedEnv path("PATH", s.path().string().c_str());
  std::string found;
  ASSERT_EQ(h().find_program("prints", found), Code::kOk);
  // Compares the files and not their paths, since the found path may be spelled differently, for
  // example in the letter case of its extension.
  EXPECT_TRUE(sfs::equivalent(found, prints)) << found;
  EXPECT_EQ(h().find_program("nothere", found), Code::kFileNotFound);
#ifdef _WIN32
  // An extension outside PATHEXT makes no program.
  s.write("notrun.txt", "x");
  EXPECT_EQ(h().find_program("notrun", found), Code::kFileNotFound);
  // Stays in force for the rest of the test; the launches below name their programs by full path
  // and need no search.
  testing_support::ScopedEnv ext("PATHEXT", ".EXE");
  EXPECT_EQ(h().find_program("prints", found), Code::kFileNotFound) << "PATHEXT without .CMD";
#endif

  std::string out, err;
  host::Outcome o = h().run(tool(prints, &out, &err));
  EXPECT_EQ(o.end, End::kExited);
  EXPECT_EQ(o.code, 3);
  EXPECT_EQ(out.substr(0, 3), "out");
  EXPECT_EQ(err.substr(0, 3), "err");

  // A program that cannot be started has an end of its own, kNotStarted, with the reason in
  // `error`, so it is not mistaken for a tool that ran and failed.
  o = h().run(tool(s / "nothere.exe"));
  EXPECT_EQ(o.end, End::kNotStarted);
  EXPECT_TRUE(host::missing(o.error)) << o.error;
}

TEST(HostProc, TheWatchOrTheOutputEndsATool) {
  Scratch s;
  std::string loops = script(s, "loops", kLoops);
  std::string prints = script(s, "prints", kPrints);
  struct Case { std::string what; std::string program; bool by_watch; } cases[] = {
      {"the watch", loops, true}, {"an output callback", prints, false}};
  for (const Case& c : cases) {
    host::Launch cmd = tool(c.program);
    int watched = 0;
    auto started = std::chrono::steady_clock::now();
    if (c.by_watch) {
      cmd.watch_ms = 50;
      cmd.watch = [&] { return ++watched < 4; };
    } else {
      cmd.out = host::Redirect::pipe([](std::string_view) { return false; });
    }
    host::Outcome o = h().run(cmd);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(o.end, End::kWatch) << c.what;
    EXPECT_LT(took, 10.0) << c.what;
    if (c.by_watch) {
      EXPECT_EQ(watched, 4) << c.what;
    }
  }
}

#ifndef _WIN32
// Whether the process `pid` is gone (or a zombie) within two seconds.
bool gone_soon(const std::string& pid) {
  for (int i = 0; i < 200; ++i) {
    if (!sfs::exists("/proc/" + pid) ||
        testing_support::read_file("/proc/" + pid + "/stat").find(") Z ") != std::string::npos)
      return true;
    testing_support::pause_us(10000);
  }
  return false;
}
#endif

// A program that leaves a child behind, which keeps its output pipe open,
// ends the run at its own end, with all it wrote: the child (which gives
// up after half a minute) has not ended when the run has, and the test
// then tells it to go.
TEST(HostProc, AChildLeftHoldingThePipesKeepsNoRunWaiting) {
#ifdef _WIN32
  GTEST_SKIP() << "a script cannot leave a child holding the pipes under Wine: the child that "
                  "cmd's start /b starts does not hold them (the run ends at the script's end "
                  "even when they are never let go)";
#else
  Scratch s;
  std::string leaves = script(s, "leaves",
                              "#!/bin/sh\necho out\n(i=0; while [ ! -e stop ] && [ $i -lt 300 ]; do "
                              "sleep 0.1; i=$((i + 1)); done; echo >gone) &\nexit 4\n");
  std::string out, err;
  host::Launch cmd = tool(leaves, &out, &err);
  cmd.cwd = s.path().string();
  host::Outcome o = h().run(cmd);
  bool child_gone = s.exists("gone");
  s.write("stop", "");
  EXPECT_TRUE(o.exited(4)) << static_cast<int>(o.end) << " " << o.code << " " << o.error;
  EXPECT_EQ(out.substr(0, 3), "out");
  EXPECT_FALSE(child_gone) << "the run waited for the child left behind";
  for (int i = 0; i < 100 && !s.exists("gone"); ++i) testing_support::pause_us(50000);
#endif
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
    std::string out;
    host::Launch cmd = tool(big, &out);
    cmd.memory_bytes = bound;
    host::Outcome o = h().run(cmd);
    if (bound == 0) {
      EXPECT_EQ(o.end, End::kExited);
      EXPECT_EQ(o.code, 0);
      EXPECT_EQ(out, "100000000\n");
    } else {
      EXPECT_FALSE(o.exited(0)) << out;
    }
  }
  // A script that starts a sleeper and waits: the watch ends both.
  std::string pid_file = s / "child.pid";
  std::string parent = script(s, "parent", "#!/bin/sh\nsleep 30 &\necho $! >" + pid_file + "\nwait\n");
  host::Launch cmd = tool(parent);
  cmd.watch_ms = 50;
  cmd.watch = [&] { return !sfs::exists(pid_file) || sfs::file_size(pid_file) == 0; };
  EXPECT_EQ(h().run(cmd).end, End::kWatch);
  std::string pid = testing_support::read_file(pid_file);
  pid = pid.substr(0, pid.find('\n'));
  EXPECT_TRUE(gone_soon(pid)) << "the tool's child " << pid << " outlived it";
#endif
}

// A stop request that comes while a tool runs, as catch_stops says: passed
// on, a tool that takes it ends by it, and one that ignores it is ended
// with all it started once the bound (here a second) is over; under
// kEndProgram the tool and all it started are ended at once. After it no
// program starts. A stop caught stays caught, so each case runs in a
// process of its own.
TEST(HostProc, AStopIsPassedOnWithItsBoundOrEndsTheToolAtOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "a console's stop request reaches every program on the console, the test run too";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    host::Stops how;
    bool ignores;  // the tool and its child ignore SIGTERM
    End end;
    int code;
  } cases[] = {
      {"passed on and taken", host::Stops::kPassOn, false, End::kKilled, SIGTERM},
      {"passed on and ignored", host::Stops::kPassOn, true, End::kKilled, SIGKILL},
      {"ending the tool", host::Stops::kEndProgram, true, End::kStopped, SIGTERM},
  };
  for (const Case& c : cases) {
    auto in_a_process_of_its_own = [&c] {
      Scratch s;
      const std::string pid_file = s / "child.pid";
      // The tool runs a minute at most, on its own.
      std::string tool_path = script(
          s, "tool",
          std::string("#!/bin/sh\n") + (c.ignores ? "trap '' TERM\n" : "") + "sleep 30 &\necho $! >" +
              pid_file + "\ni=0\nwhile [ $i -lt 60 ]; do sleep 1; i=$((i + 1)); done\n");
      ::alarm(20);  // a run that is never ended fails the case
      host::catch_stops(c.how, 1);
      host::Launch l = tool(tool_path);
      l.watch_ms = 20;
      l.watch = [&] {
        if (sfs::exists(pid_file) && sfs::file_size(pid_file) > 0) std::raise(SIGTERM);
        return true;
      };
      host::Outcome o = h().run(l);
      host::Outcome after = h().run(tool(tool_path));
      std::string pid = testing_support::read_file(pid_file);
      pid = pid.substr(0, pid.find('\n'));
      bool child_gone = gone_soon(pid);
      std::fprintf(stderr, "ended %d with %d; then %d with %d; its child %s\n",
                   static_cast<int>(o.end), o.code, static_cast<int>(after.end), after.code,
                   child_gone ? "gone" : "left");
      bool as_said = o.end == c.end && o.code == c.code && after.end == End::kStopped &&
                     after.code == SIGTERM && child_gone;
      h().remove_tree(s.path().string());
      std::exit(as_said ? 0 : 1);
    };
    EXPECT_EXIT(in_a_process_of_its_own(), testing::ExitedWithCode(0), "") << c.what;
  }
#endif
}

}  // namespace
