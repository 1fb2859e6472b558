// The whole upload check against what uploaders and slips of the operator
// can send it: TESTOR, runbat with the real unpacker and scanner, FLAGOR.
// No upload name may get an innocent file deleted or marked, or keep the
// other uploads from being tested; no work path may get the uploads or the
// check's own files deleted.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "host/testing/testing.h"
#include "tools/adapters/clamd/testing/eicar.h"
#include "tools/adapters/clamd/testing/fake_clamd.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::Scratch;

const std::string kSample = SAMPLE_DIR;
const std::string kMarks = "\xF0\xF0\xF0";

bool installed(const std::string& name) { return !testing_support::linux_program(name).empty(); }

// On Windows scan asks the test run's clamd (SKIP_WITHOUT_ADAPTERS), on
// Linux clamscan, which must be there.
bool scanner_installed() {
#ifdef _WIN32
  return true;
#else
  return installed("clamscan");
#endif
}

// The sample file area: C:\UPLOADS with the four sample uploads and
// FILES.BBS, the answer file C:\Y, the work folder D:\WORK, and the folder
// run/ where the check runs.
struct Area {
  Scratch s;
  RunOptions o;
  Area() {
    EXPECT_NE(std::string(TESTOR_EXE), "") << "testor is not part of this build";
    EXPECT_NE(std::string(FLAGOR_EXE), "") << "flagor is not part of this build";
    fs::create_directories(s.path() / "c/UPLOADS");
    fs::create_directories(s.path() / "d/WORK");
    fs::create_directories(s.path() / "run");
    RunResult made = testing_support::run_linux(
        "/bin/bash", {kSample + "/make-uploads.sh", (s.path() / "c/UPLOADS").string()});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    fs::copy_file(kSample + "/FILES.BBS", s.path() / "c/UPLOADS/FILES.BBS");
    fs::copy_file(kSample + "/y", s.path() / "c/y");
    o.cwd = s.path() / "run";
    o.env = testing_support::tools_env(TOOLS_DIR, kSample + "/eicar.hdb");
    o.env["FILEAREA_DRIVE_C"] = (s.path() / "c").string();
    o.env["FILEAREA_DRIVE_D"] = (s.path() / "d").string();
  }
  RunResult testor(const std::string& work) const {
    return testing_support::run(TESTOR_EXE, {work}, o);
  }
  RunResult runbat() const { return testing_support::run(RUNBAT_EXE, {"testfils.bat"}, o); }
  RunResult flagor() const {
    return testing_support::run(
        FLAGOR_EXE, {"c:\\uploads\\files.bbs", "c:\\uploads", "c:\\uploads\\files.tmp"}, o);
  }
  // The list's line of `name`, or "" when it has none.
  std::string list_line(const std::string& name) const {
    std::string list = s.read("c/UPLOADS/FILES.BBS");
    std::string key = name + std::string(12 - name.size(), ' ');
    for (size_t at = 0; at < list.size();) {
      size_t end = list.find("\r\n", at);
      std::string l = list.substr(at, end - at);
      if (l.compare(0, 12, key) == 0) return l;
      at = end == std::string::npos ? list.size() : end + 2;
    }
    return "";
  }
  std::string read_or_none(const std::string& name) const {
    return s.exists(name) ? s.read(name) : "(no file)";
  }
  bool marked(const std::string& name) const {
    return list_line(name).find(kMarks) != std::string::npos;
  }
};

std::string backslashed(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

bool has_control_byte(const std::string& text) {
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) return true;
  return false;
}

// Each hostile upload lies in C:\UPLOADS beside the sample ones, as a copy
// of the damaged or the infected sample, and is listed between them. It is
// left out of the test (TESTOR names its line); the innocent file it aims
// at, and that file's list line, stay; the other uploads are tested as
// ever: EDITOR.ZIP is found damaged, SAVE100%.ZIP infected, both marked
// and deleted, GAME.ZIP and OLDTOOL.ZIP kept.
TEST(HostileNames, NoNameHitsAnInnocentFileOrStopsTheOthers) {
#ifdef _WIN32
  GTEST_SKIP() << "its hostile upload names hold \\, ?, a colon and control bytes, which no "
                  "Windows file name may hold";
#endif
  SKIP_WITHOUT_ADAPTERS();
  ASSERT_TRUE(installed("bsdtar")) << "bsdtar is missing (Debian package libarchive-tools)";
  ASSERT_TRUE(scanner_installed()) << "clamscan is missing (Debian package clamav)";
  struct Case {
    std::string what;
    std::string name;  // of the hostile upload; "" for an empty list line
    std::string copy_of;
    std::string victim;  // a file that must stay, relative to the scratch folder
    std::string victim_line;  // a list line that must stay unmarked
    std::string testor_out;
  } cases[] = {
      {"a blank: FLAGOR would take OLDTOOL.ZIP", "OLDTOOL.ZIP X.ZIP", "EDITOR.ZIP",
       "c/UPLOADS/OLDTOOL.ZIP", "OLDTOOL.ZIP",
       "Line 2 of testfils.lst left out: it holds a blank, which would change the test "
       "commands\n"},
      {"a comma: a second problem entry outside the area",
       "X.ZIP,@VICTIM\\IMPORTANT.DAT", "EDITOR.ZIP", "victim/IMPORTANT.DAT", "",
       "Line 2 of testfils.lst left out: it holds the character ,, which would change the test "
       "commands\n"},
      {"a comma: a second problem entry for GAME.ZIP", "EVIL.ZIP,GAME.ZIP", "SAVE100%.ZIP",
       "c/UPLOADS/GAME.ZIP", "GAME.ZIP",
       "Line 2 of testfils.lst left out: it holds the character ,, which would change the test "
       "commands\n"},
      {"a colon past the drive: FLAGOR's name is GAME.ZIP", "D:GAME.ZIP", "SAVE100%.ZIP",
       "c/UPLOADS/GAME.ZIP", "GAME.ZIP",
       "Line 2 of testfils.lst left out: it holds a colon that does not follow a leading drive "
       "letter, which could make it name another file\n"},
      {"a .. part: the answer file", "..\\Y", "EDITOR.ZIP", "c/y", "",
       "Line 2 of testfils.lst left out: it holds a .. part, which could make it name a file "
       "outside its folder\n"},
      {"ESC: screen codes, and runbat refused the whole batch", "\x1b[2J\x1b]0;X\x07.ZIP",
       "EDITOR.ZIP", "c/UPLOADS/GAME.ZIP", "GAME.ZIP",
       "Line 2 of testfils.lst left out: it holds the control byte 1Bh, which no file name may "
       "hold\n"},
      {"?: runbat refused the whole batch", "GAME?.ZIP", "SAVE100%.ZIP", "c/UPLOADS/GAME.ZIP",
       "GAME.ZIP",
       "Line 2 of testfils.lst left out: it holds the character ?, which could make it name "
       "other files\n"},
      {"an empty line: a usage text and a junk entry", "", "", "c/UPLOADS/GAME.ZIP", "GAME.ZIP",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Area a;
    fs::create_directories(a.s.path() / "victim");
    a.s.write("victim/IMPORTANT.DAT", "the operator's own data\r\n");
    // "@" stands for the scratch folder, written as an absolute DOS name.
    std::string name = c.name;
    if (size_t at = name.find('@'); at != std::string::npos)
      name.replace(at, 1, backslashed(a.s.path().string()) + "\\");
    if (!name.empty())
      fs::copy_file(a.s.path() / "c/UPLOADS" / c.copy_of, a.s.path() / "c/UPLOADS" / name);
    const std::string victim_before = a.s.read(c.victim);
    a.s.write("run/testfils.lst", "C:\\UPLOADS\\GAME.ZIP\r\n" +
                                      (name.empty() ? "" : "C:\\UPLOADS\\" + name) +
                                      "\r\nC:\\UPLOADS\\EDITOR.ZIP\r\nC:\\UPLOADS\\SAVE100%.ZIP\r\n");

    RunResult t = a.testor("d:\\work");
    EXPECT_EQ(t.out, c.testor_out);
    RunResult r = a.runbat();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(has_control_byte(r.out + r.err)) << testing::PrintToString(r.out + r.err);
    EXPECT_EQ(a.read_or_none("run/problems.lst"),
              "C:\\UPLOADS\\EDITOR.ZIP Z \r\nC:\\UPLOADS\\SAVE100%.ZIP V \r\n");
    RunResult f = a.flagor();
    EXPECT_EQ(f.out, "Match found\nMatch found\n");

    EXPECT_TRUE(a.s.exists(c.victim) && a.s.read(c.victim) == victim_before) << c.victim;
    if (!c.victim_line.empty()) {
      EXPECT_FALSE(a.marked(c.victim_line));
    }
    EXPECT_TRUE(a.marked("EDITOR.ZIP"));
    EXPECT_TRUE(a.marked("SAVE100%.ZIP"));
    EXPECT_FALSE(a.s.exists("c/UPLOADS/EDITOR.ZIP"));
    EXPECT_FALSE(a.s.exists("c/UPLOADS/SAVE100%.ZIP"));
    for (const char* kept : {"GAME.ZIP", "OLDTOOL.ZIP"}) {
      EXPECT_TRUE(a.s.exists(std::string("c/UPLOADS/") + kept)) << kept;
      EXPECT_FALSE(a.marked(kept)) << kept;
    }
    // The hostile upload itself was not tested: it stays for the operator.
    if (!name.empty()) {
      EXPECT_TRUE(a.s.exists("c/UPLOADS/" + name));
    }
    EXPECT_TRUE(fs::is_empty(a.s.path() / "d/WORK"));
  }
}

// A work path that is the uploads' folder or the current directory, in any
// spelling, is refused before anything is deleted or written: the batch
// would have emptied it. The rest of the chain then has nothing to do.
TEST(HostileNames, AWorkPathTheBatchMustNotEmptyIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "makes a symbolic link, which a test cannot make on Windows";
#endif
  SKIP_WITHOUT_ADAPTERS();
  const std::string uploads_message =
      "Work path refused: it is the folder of the upload on line 1 of testfils.lst, whose files "
      "the test batch would delete; nothing was done\n";
  const std::string here_message =
      "Work path refused: it is the current directory, whose files the test batch would "
      "delete; nothing was done\n";
  struct Case {
    std::string work;  // "@" stands for the scratch folder's host path
    std::string message;
  } cases[] = {
      {"c:\\uploads", uploads_message},
      {"C:\\UPLOADS\\", uploads_message},
      {"c:/Uploads/", uploads_message},
      {"c:\\nothere\\..\\uploads", uploads_message},
      {"c:\\uploads\\.", uploads_message},
      {"e:\\", uploads_message},  // another drive mapped to the same folder
      {"@/c/uploads", uploads_message},
      {"link", uploads_message},  // a link to it
      {".", here_message},
      {"..\\run", here_message},
      {"c:\\..\\..\\uploads", uploads_message},  // never above the drive's folder
      {"@/RUN/", here_message},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.work);
    Area a;
    a.o.env["FILEAREA_DRIVE_E"] = (a.s.path() / "c/UPLOADS").string();
    fs::create_directory_symlink(a.s.path() / "c/UPLOADS", a.s.path() / "run/link");
    const std::string list = "C:\\UPLOADS\\GAME.ZIP\r\nC:\\UPLOADS\\EDITOR.ZIP\r\n";
    a.s.write("run/testfils.lst", list);
    a.s.write("run/problems.lst", "kept\r\n");
    const std::string files_bbs = a.s.read("c/UPLOADS/FILES.BBS");
    std::string work = c.work;
    if (work[0] == '@') work.replace(0, 1, a.s.path().string());

    RunResult t = a.testor(work);
    EXPECT_EQ(t.out, c.message);
    EXPECT_FALSE(a.s.exists("run/testfils.bat"));
    EXPECT_EQ(a.runbat().exit_code, 1);
    a.flagor();
    EXPECT_EQ(a.s.read("run/problems.lst"), "kept\r\n");
    EXPECT_EQ(a.s.read("run/testfils.lst"), list);
    EXPECT_EQ(a.s.read("c/UPLOADS/FILES.BBS"), files_bbs);
    for (const char* upload : {"GAME.ZIP", "EDITOR.ZIP", "SAVE100%.ZIP", "OLDTOOL.ZIP"})
      EXPECT_TRUE(a.s.exists(std::string("c/UPLOADS/") + upload)) << upload;
    EXPECT_TRUE(a.s.exists("c/y"));
  }
}

// An answer file that would not make del delete: the batch is refused
// before its first line, so no upload is tested in a work folder that is
// never emptied, and none is marked.
TEST(HostileNames, AnAnswerThatIsNotYesRefusesTheBatch) {
  SKIP_WITHOUT_ADAPTERS();
  for (const std::string answer : {"n\r\n", "", " y\r\n"}) {
    SCOPED_TRACE(testing::PrintToString(answer));
    Area a;
    a.s.write("c/y", answer);
    fs::copy_file(kSample + "/testfils.lst", a.s.path() / "run/testfils.lst");
    EXPECT_EQ(a.testor("d:\\work").out, "");
    RunResult r = a.runbat();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("line 6: the answer file c:\\y does not begin with Y or y"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(a.s.exists("run/problems.lst"));
    a.flagor();
    for (const char* upload : {"GAME.ZIP", "EDITOR.ZIP", "SAVE100%.ZIP", "OLDTOOL.ZIP"})
      EXPECT_TRUE(a.s.exists(std::string("c/UPLOADS/") + upload)) << upload;
    EXPECT_TRUE(fs::is_empty(a.s.path() / "d/WORK"));
  }
}

// Two checks at once on one work folder: the second batch is refused
// before its first line, and the first, held at its first unpack while the
// second tries, finds exactly what it finds alone.
TEST(HostileNames, TwoBatchesOnOneWorkFolder) {
  SKIP_WITH_SH_STAND_INS();
  SKIP_WITHOUT_ADAPTERS();
  ASSERT_TRUE(installed("bsdtar")) << "bsdtar is missing (Debian package libarchive-tools)";
  ASSERT_TRUE(scanner_installed()) << "clamscan is missing (Debian package clamav)";
  Area a;
  // On the first batch's PATH: a pkunzip that waits at its first upload
  // until told to go on, then is the real one.
  fs::create_directories(a.s.path() / "slow");
  const std::string started = a.s / "started", go = a.s / "go";
  testing_support::write_file(
      a.s.path() / "slow/pkunzip",
      "#!/bin/sh\nif [ \"$1\" != --self-check ] && [ ! -e " + started + " ]; then\n  touch " +
          started + "\n  while [ ! -e " + go + " ]; do sleep 0.01; done\nfi\nexec " +
          TOOLS_DIR + "/pkunzip \"$@\"\n");
  fs::permissions(a.s.path() / "slow/pkunzip", fs::perms::owner_all);
  fs::copy_file(kSample + "/testfils.lst", a.s.path() / "run/testfils.lst");
  ASSERT_EQ(a.testor("d:\\work").out, "");
  RunOptions first_options = a.o;
  first_options.env["PATH"] = (a.s.path() / "slow").string() + ":" + a.o.env["PATH"];
  testing_support::Child first(RUNBAT_EXE, {"testfils.bat"}, first_options);
  for (int i = 0; i < 3000 && !a.s.exists("started"); ++i) testing_support::pause_us(10000);
  ASSERT_TRUE(a.s.exists("started"));

  // The second check, from a folder of its own, on the same work folder.
  fs::create_directories(a.s.path() / "run2");
  a.s.write("run2/testfils.lst", "C:\\UPLOADS\\OLDTOOL.ZIP\r\n");
  RunOptions second = a.o;
  second.cwd = a.s.path() / "run2";
  EXPECT_EQ(testing_support::run(TESTOR_EXE, {"d:\\work"}, second).out, "");
  RunResult r = testing_support::run(RUNBAT_EXE, {"testfils.bat"}, second);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("testfils.bat line 6: the work folder D:\\WORK\\ is in use by another "
                       "batch"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(a.s.exists("run2/problems.lst"));

  a.s.write("go", "");
  EXPECT_EQ(first.wait().exit_code, 0);
  EXPECT_EQ(a.s.read("run/problems.lst"),
            "C:\\UPLOADS\\EDITOR.ZIP Z \r\nC:\\UPLOADS\\SAVE100%.ZIP V \r\n");
  EXPECT_TRUE(fs::is_empty(a.s.path() / "d/WORK"));
  EXPECT_EQ(a.flagor().out, "Match found\nMatch found\n");
  EXPECT_TRUE(a.s.exists("c/UPLOADS/GAME.ZIP"));
  EXPECT_TRUE(a.s.exists("c/UPLOADS/OLDTOOL.ZIP"));
  EXPECT_FALSE(a.s.exists("c/UPLOADS/EDITOR.ZIP"));
  EXPECT_FALSE(a.s.exists("c/UPLOADS/SAVE100%.ZIP"));
}

// Archives that show one unpacker other members than another, hide
// members from the scanner, nest too deep or ask a tool for too much, all
// in one batch with a good one: each gets the sound verdict through the
// whole chain, TESTOR, runbat with the real unpacker and scanner, FLAGOR.
// What carries the antivirus test string where any unpacker writes it,
// also where unpackers would read it two ways, is found infected (V): what
// each of them writes is scanned; what cannot be unpacked within the
// bounds is rejected as damaged (Z); the good zip of Info-ZIP's from a
// pipe is kept.
TEST(HostileArchives, EachGetsTheSoundVerdictThroughTheWholeChain) {
  SKIP_WITHOUT_ADAPTERS();
  ASSERT_TRUE(scanner_installed()) << "clamscan is missing (Debian package clamav)";
  Area a;
  Scratch made;
  RunResult r = testing_support::run_linux("/usr/bin/env", {"python3", MAKE_ARCHIVES, made.path().string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  struct Case { std::string made, upload; const char* code; } cases[] = {
      {"link-v.zip", "LINK.ZIP", "V"},
      {"link-v.7z", "LINK.7Z", "V"},
      {"appended-v.zip", "APPENDED.ZIP", "V"},
      {"second-directory-v.zip", "SECOND.ZIP", "V"},
      {"zip64-in-comment-v.zip", "COMMENT.ZIP", "V"},
      {"local-method-v.zip", "LOCAL.ZIP", "V"},
      {"nested-zip-v.zip", "PPMD.ZIP", "V"},
      {"nested-7z-v.zip", "BZIP2.ZIP", "V"},
      {"streamed.zip", "STREAMED.ZIP", nullptr},
      {"depth-7-v.zip", "DEEP.ZIP", "Z"},
      {"same-name-v.zip", "SAMENAME.ZIP", "V"},
      {"same-name-v.lzh", "SAMENAME.LZH", "V"},
      {"same-name-v.7z", "SAMENAME.7Z", "V"},
      {"memory-bomb.xz", "BOMB.XZ", "Z"},
  };
  std::string list, expected, files_bbs = a.s.read("c/UPLOADS/FILES.BBS");
  for (const Case& c : cases) {
    fs::copy_file(made.path() / c.made, a.s.path() / "c/UPLOADS" / c.upload);
    list += "C:\\UPLOADS\\" + c.upload + "\r\n";
    files_bbs += c.upload + std::string(12 - c.upload.size(), ' ') + "      1000 01-01-94  an upload\r\n";
    if (c.code) expected += "C:\\UPLOADS\\" + c.upload + " " + c.code + " \r\n";
  }
  a.s.write("c/UPLOADS/FILES.BBS", files_bbs);
  a.s.write("run/testfils.lst", list);
  // The memory bomb within seconds, on a memory bound of the test's own.
  a.o.env["FILEAREA_UNPACK_MAX_MEMORY"] = "268435456";
  EXPECT_EQ(a.testor("d:\\work").out, "");
  r = a.runbat();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(a.read_or_none("run/problems.lst"), expected) << r.err;
  a.flagor();
  for (const Case& c : cases) {
    EXPECT_EQ(a.s.exists("c/UPLOADS/" + c.upload), c.code == nullptr) << c.upload;
    EXPECT_EQ(a.marked(c.upload), c.code != nullptr) << c.upload;
  }
  EXPECT_TRUE(fs::is_empty(a.s.path() / "d/WORK"));
}

// A fault of the machine under the work folder stops the batch at its
// first unpack, so that no upload is blamed for it: a full disk, and what
// a killed run left there (which the scanner would find in every upload
// after it). Nothing is marked or deleted.
TEST(MachineFaults, AFullWorkDiskOrALeftoverStopsTheBatchAndMarksNothing) {
  SKIP_WITHOUT_ADAPTERS();
  struct Case { std::string what; bool full_disk; std::string left; std::string message; } cases[] = {
      {"a folder a killed run left", false, ".pkunzip.Ab12/COUPON.COM", "is not empty: it holds .pkunzip.Ab12"},
      {"a file left", false, "COUPON.COM", "is not empty: it holds COUPON.COM"},
      {"a full disk", true, "", "No space left on device"},  // last: it may be skipped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Area a;
    testing_support::SmallDisk disk(256);
    if (c.full_disk) {
      if (!disk.ready()) GTEST_SKIP() << disk.why_not();
      a.o.env["FILEAREA_DRIVE_D"] = disk / "";
      fs::create_directory(disk / "WORK");
      disk.fill(2048);
    } else {
      fs::create_directories((a.s.path() / "d/WORK" / c.left).parent_path());
      a.s.write("d/WORK/" + c.left, testing_support::eicar());
    }
    fs::copy_file(kSample + "/testfils.lst", a.s.path() / "run/testfils.lst");
    EXPECT_EQ(a.testor("d:\\work").out, "");
    RunResult r = a.runbat();
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(a.s.exists("run/problems.lst"));
    // The adapter left a record of the fault where the batch ran, and
    // FLAGOR applies nothing while it stands.
    ASSERT_TRUE(a.s.exists("run/toolfail.lst"));
    EXPECT_NE(a.s.read("run/toolfail.lst").find(" pkunzip: "), std::string::npos);
    EXPECT_EQ(a.flagor().out.rfind("toolfail.lst records that a test tool could not work (", 0), 0u);
    for (const char* upload : {"GAME.ZIP", "EDITOR.ZIP", "SAVE100%.ZIP", "OLDTOOL.ZIP"}) {
      EXPECT_TRUE(a.s.exists(std::string("c/UPLOADS/") + upload)) << upload;
      EXPECT_FALSE(a.marked(upload)) << upload;
    }
  }
}

// A scanner that fails stops the batch at its first scan of an upload, so
// that no upload passes or fails on a scan that never happened: a clamscan
// that hangs (here past FILEAREA_SCAN_MAX_SECONDS of 2), one that cannot
// make its temporary folder, says so and ends with 0, a clamd that sends a
// second reply after a clean one. Each passes the self-check first. runbat
// stops part-way (2), no problem is recorded, FLAGOR marks and deletes
// nothing, and the hanging scanner is gone.
TEST(MachineFaults, AFailingScannerStopsTheBatchAndMarksNothing) {
  SKIP_WITH_SH_STAND_INS();
  SKIP_WITHOUT_ADAPTERS();
  const std::string nul(1, '\0');
  // A clamscan that finds the self-check's test file and passes its clean
  // file, as the real one does, and then does what the case says.
  const std::string self_check =
      "#!/bin/sh\nfor a; do dir=$a; done\n"
      "sum() { printf '\\n----------- SCAN SUMMARY -----------\\nScanned files: 1\\nInfected files: %s\\n' $1; }\n"
      "if [ -e \"$dir/eicar.com\" ]; then echo \"$dir/eicar.com: Eicar-Test-Signature FOUND\"; sum 1; exit 1; fi\n"
      "if [ -e \"$dir/readme.txt\" ]; then sum 0; exit 0; fi\n";
  const std::string found = "fd[3]: Eicar-Test-Signature FOUND" + nul, clean = "fd[3]: OK" + nul;
  struct Case {
    std::string what;
    std::string clamscan;             // what a clamscan stand-in does after the self-check,
                                      // or "" for the clamd stand-in
    std::vector<std::string> replies;  // the clamd stand-in's, in order
    std::string message;
  } cases[] = {
      {"a clamscan that hangs", "exec /bin/sleep 60\n", {},
       "did not end within 2 seconds (FILEAREA_SCAN_MAX_SECONDS); the scanner was stopped"},
      {"a clamscan without a temporary folder",
       "echo \"LibClamAV Error: Can't create temporary directory for scan: /tmp/x\" >&2\nexit 0\n",
       {}, "clamscan ended with 0 and said: LibClamAV Error: Can't create temporary directory"},
      {"a clamd that sends two replies", "", {found, clean, clean + found},
       "more than the one reply, ended by its NUL, that clamd sends"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Area a;
    std::unique_ptr<testing_support::FakeClamd> fake;
    if (!c.clamscan.empty()) {
      fs::create_directories(a.s.path() / "bin");
      a.s.write("bin/clamscan", self_check + "echo $$ >>" + (a.s / "pids") + "\n" + c.clamscan);
      fs::permissions(a.s.path() / "bin/clamscan", fs::perms::owner_all);
      a.o.env["PATH"] = (a.s.path() / "bin").string() + ":" + a.o.env["PATH"];
      a.o.env["FILEAREA_SCAN_MAX_SECONDS"] = "2";
    } else {
      a.s.write("clamd.conf", testing_support::kFitClamdConfig);
      fake = std::make_unique<testing_support::FakeClamd>(a.s / "clamd.sock", c.replies, 9);
      a.o.env["FILEAREA_CLAMD_SOCKET"] = a.s / "clamd.sock";
      a.o.env["FILEAREA_CLAMD_CONF"] = a.s / "clamd.conf";
    }
    fs::copy_file(kSample + "/testfils.lst", a.s.path() / "run/testfils.lst");
    EXPECT_EQ(a.testor("d:\\work").out, "");
    RunResult r = a.runbat();
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("testfils.bat line 4: scan reported that it cannot work"), std::string::npos) << r.err;
    EXPECT_FALSE(a.s.exists("run/problems.lst"));
    a.flagor();
    for (const char* upload : {"GAME.ZIP", "EDITOR.ZIP", "SAVE100%.ZIP", "OLDTOOL.ZIP"}) {
      EXPECT_TRUE(a.s.exists(std::string("c/UPLOADS/") + upload)) << upload;
      EXPECT_FALSE(a.marked(upload)) << upload;
    }
    if (a.s.exists("pids")) {
      std::string pids = a.s.read("pids");
      for (size_t at = 0; at < pids.size();) {
        size_t end = pids.find('\n', at);
        std::string pid = pids.substr(at, end - at);
        at = end == std::string::npos ? pids.size() : end + 1;
        EXPECT_FALSE(fs::exists("/proc/" + pid)) << "the scanner " << pid << " still runs";
      }
    }
  }
}

}  // namespace
