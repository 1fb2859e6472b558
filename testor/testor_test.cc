/*
 * Runs the testor program in scratch folders that hold a prepared testfils.lst, then checks what
 * it leaves: the batch testfils.bat, the console text and the fate of an earlier problems.lst.
 * Expected batches are put together as "echo off" plus one block of lines per accepted entry and
 * compared as whole strings, so a change to the program's wording, order or line ends has to be
 * made here too. A case lays down its files first, runs the program, and only then reads the
 * folder. Tests that need DOS drives, own files or a status file hand the run FILEAREA_ settings;
 * the others use the short helper.
 */
#include <gtest/gtest.h>

#include <memory>

#include "host/testing/testing.h"

namespace {

using testing_support::RunResult;
using testing_support::Scratch;

// Passes no FILEAREA_ settings, so the tests using it keep to relative names or to the scratch
// folder's own path; a test that needs C: or D: mapped to a folder calls run_in itself.
RunResult testor(const Scratch& s, const std::vector<std::string>& args) {
  return testing_support::run_in(s.path(), TESTOR_EXE, args);
}

// The five batch lines of one entry, as the batch must hold them.
std::string five(const std::string& e, const std::string& w) {
  // Both arguments go in verbatim, so the caller gives them in their final form: percent signs
  // doubled and the work path in capitals. The del line takes its input from c:\y because del asks
  // for confirmation before it deletes *.*.
  return "pkunzip " + e + " " + w + "\r\n" +
         "if errorlevel 1 echo " + e + " Z >>problems.lst\r\n" +
         "scan " + w + "\r\n" +
         "if errorlevel 1 echo " + e + " V >>problems.lst\r\n" +
         "del " + w + "\\*.* <c:\\y\r\n";
}

// Compared with the whole output, so blanks count: the seven before the caret put it under the D
// of the line above.
const std::string kUsage =
    "Missing command line arg;\n"
    "testor D:\\path\n"
    "       ^ work drive & path for test procedures\n";

// Entries keep the letter case of the list, as last.zip shows, while the work path is put in
// capitals: d:\work becomes D:\WORK. Both old files must be gone or replaced, with nothing of the
// old batch left in the new one.
TEST(Testor, WritesFiveLinesPerEntry) {
  Scratch s;
  s.write("problems.lst", "old problems\r\n");
  s.write("testfils.bat", "old batch that is longer than the new one will be ......\r\n");
  // The percent sign must come out doubled, since a batch file takes a single one as the start of
  // a variable. Byte E9h must pass unchanged; its literal is split because the A after it would be
  // read as another hex digit. The last line has no CR LF and still counts as an entry.
  s.write("testfils.lst",
          "C:\\UPLOADS\\GAME.ZIP\r\n"
          "\r\n"
          "100%.ZIP\r\n"
          "D:GAME.ZIP\r\n"
          "\\UP\\S\xE9" "ANCE.ZIP\r\n"
          "last.zip");
  // The path ends at the first blank, so the two further words have no effect. Neither drive
  // folder is created here, which shows that an upload need not exist to get its batch lines.
  RunResult r = testing_support::run_in(s.path(), TESTOR_EXE, {"d:\\work", "ignored", "words"},
                                        {{"FILEAREA_DRIVE_C", s / "c"}, {"FILEAREA_DRIVE_D", s / "d"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");  // nothing on the screen in a normal run
  // The batch appends to problems.lst with >>, so a list left from an earlier run would mix its
  // old failures with the new ones.
  EXPECT_FALSE(s.exists("problems.lst"));
  // The empty line names no upload and gives no lines.
  EXPECT_EQ(s.read("testfils.bat"), "echo off\r\n" + five("C:\\UPLOADS\\GAME.ZIP", "D:\\WORK") +
                                        five("100%%.ZIP", "D:\\WORK") +
                                        five("D:GAME.ZIP", "D:\\WORK") +
                                        five("\\UP\\S\xE9" "ANCE.ZIP", "D:\\WORK") +
                                        five("last.zip", "D:\\WORK"));
}

// Apart from capitals and doubled percent signs the path is not normalised: a closing backslash
// stays, and forward slashes are not turned round.
TEST(Testor, WorkPathIsUsedAsTyped) {
  struct Case { std::vector<std::string> args; std::string work; } cases[] = {
      {{"d:\\work\\"}, "D:\\WORK\\"},  // gives "D:\WORK\\*.*"
      {{"/srv/work"}, "/SRV/WORK"},
      {{"w%rk"}, "W%%RK"},
      {{"", "d:\\work"}, "D:\\WORK"},  // leading blanks of the tail are skipped
  };
  for (const Case& c : cases) {
    // A fresh folder per case, so a batch written for one path cannot satisfy the check of the
    // next.
    Scratch s;
    s.write("testfils.lst", "a.zip\r\n");
    RunResult r = testor(s, c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(s.read("testfils.bat"), "echo off\r\n" + five("a.zip", c.work)) << c.args[0];
  }
}

// Covers the byte 1Ah, the DOS end-of-file mark, along with empty lines and a NUL. The console
// text is not looked at here, only the batch.
TEST(Testor, ListsThatEndEarlyOrAreEmpty) {
  // In the fourth row the mark stands before the name on the same line, so that line is dropped
  // and only the header remains. The last row needs its explicit length of 8, since a plain
  // literal would end at the NUL; the program drops that byte, and "a.", NUL, "zip" is tested as
  // a.zip.
  struct Case { std::string list, batch; } cases[] = {
      {"", "echo off\r\n"},
      {"\x1a", "echo off\r\n"},
      {"a.zip\r\n\x1a\x1a\x1a", "echo off\r\n" + five("a.zip", "W")},  // the end-of-file mark, padded
      {"\x1a" "a.zip\r\n", "echo off\r\n"},
      // A stray 1Ah: the lines after it are still tested, the line that
      // holds it is left out (it would end the batch).
      {"a.zip\r\nb.z\x1aip\r\nc.zip\r\n", "echo off\r\n" + five("a.zip", "W") + five("c.zip", "W")},
      {"a.zip\r\n\r\n", "echo off\r\n" + five("a.zip", "W")},
      {"\r\n\r\na.zip\r\n", "echo off\r\n" + five("a.zip", "W")},
      {std::string("a.\0zip\r\n", 8), "echo off\r\n" + five("a.zip", "W")},
  };
  for (const Case& c : cases) {
    Scratch s;
    s.write("testfils.lst", c.list);
    testor(s, {"w"});
    EXPECT_EQ(s.read("testfils.bat"), c.batch) << testing::PrintToString(c.list);
  }
}

TEST(Testor, UsageWithoutArguments) {
  // No argument, blanks alone and an empty argument all count as a missing path. The first element
  // spells out its type because the type of the braced list is deduced from it.
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"   "}, {""}}) {
    Scratch s;
    s.write("problems.lst", "kept\r\n");
    s.write("testfils.lst", "a.zip\r\n");
    RunResult r = testor(s, args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kUsage);
    // The usage text has to come before any file is touched: the old problems.lst stays and no
    // batch appears, although a usable list is there.
    EXPECT_EQ(s.read("problems.lst"), "kept\r\n");
    EXPECT_FALSE(s.exists("testfils.bat"));
  }
}

// Only an entry that every later stage reads back as the one file it names
// goes into the batch; the console names the others by line, and never
// shows a control byte of theirs.
TEST(Testor, EntriesThatAreNotOneFileAreLeftOut) {
  // Shared by the reasons about characters with a meaning on a command line. Colons, wildcards,
  // control bytes and .. parts carry endings of their own, because they endanger the file name
  // rather than the command.
  const std::string tail = ", which would change the test commands\n";
  Scratch s;
  s.write("testfils.lst",
          "good.zip\r\n"
          "a.zip > c:\\autoexec.bat\r\n"
          "b.zip<x\r\n"
          "c|d.zip\r\n"
          "e.zip&format\r\n"
          "f^.zip\r\n"
          "\"g.zip\"\r\n"
          "C:\\UP\\OLDTOOL.ZIP X.ZIP\r\n"
          "C:\\UP\\X.ZIP,\\TMP\\VICTIM\\IMPORTANT.DAT\r\n"
          "C:\\UP\\EVIL.ZIP;GAME.ZIP\r\n"
          "C:\\UP\\EVIL.ZIP=GAME.ZIP\r\n"
          "C:\\UP\\EVIL.ZIP\tGAME.ZIP\r\n"
          "C:\\UP\\D:GAME.ZIP\r\n"
          "C:\\UP\\*.ZIP\r\n"
          "C:\\UP\\GAME?.ZIP\r\n"
          "C:\\UP\\\x1b[2J.ZIP\r\n"
          "C:\\UP\\\x7f.ZIP\r\n"
          "C:\\UP\\..\\FILES.BBS\r\n"
          "\r\n"
          "also.zip\r\n");
  RunResult r = testor(s, {"w"});
  // Whole-output equality also proves that the two good lines and the empty one print nothing. A
  // tab is called a tab, while other control bytes appear as two hex digits and an h, such as 1Bh.
  EXPECT_EQ(r.out,
            "Line 2 of testfils.lst left out: it holds a blank" + tail +
            "Line 3 of testfils.lst left out: it holds the character <" + tail +
            "Line 4 of testfils.lst left out: it holds the character |" + tail +
            "Line 5 of testfils.lst left out: it holds the character &" + tail +
            "Line 6 of testfils.lst left out: it holds the character ^" + tail +
            "Line 7 of testfils.lst left out: it holds the character \"" + tail +
            "Line 8 of testfils.lst left out: it holds a blank" + tail +
            "Line 9 of testfils.lst left out: it holds the character ," + tail +
            "Line 10 of testfils.lst left out: it holds the character ;" + tail +
            "Line 11 of testfils.lst left out: it holds the character =" + tail +
            "Line 12 of testfils.lst left out: it holds a tab" + tail +
            "Line 13 of testfils.lst left out: it holds a colon that does not follow a leading "
            "drive letter, which could make it name another file\n"
            "Line 14 of testfils.lst left out: it holds the character *, which could make it "
            "name other files\n"
            "Line 15 of testfils.lst left out: it holds the character ?, which could make it "
            "name other files\n"
            "Line 16 of testfils.lst left out: it holds the control byte 1Bh, which no file "
            "name may hold\n"
            "Line 17 of testfils.lst left out: it holds the control byte 7Fh, which no file "
            "name may hold\n"
            "Line 18 of testfils.lst left out: it holds a .. part, which could make it name a "
            "file outside its folder\n");
  EXPECT_EQ(s.read("testfils.bat"), "echo off\r\n" + five("good.zip", "W") + five("also.zip", "W"));
}

// An entry that cannot be reached, or that names one of the check's own
// files, is left out and named; one beside a case twin is named with the
// file that is tested. The status file holds each, with its entry whole.
TEST(Testor, UnreachableEntriesAndTheChecksOwnFilesAreLeftOut) {
  // Files are laid out so that one list meets each reason in turn: an unmapped drive, an overlong
  // name, configured own files, built-in own files, the quarantine folder and a case twin.
  Scratch s;
  std::filesystem::create_directories(s.path() / "c/UP");
  std::filesystem::create_directories(s.path() / "q");
  s.write("c/UP/FILES.BBS", "the list");
  s.write("c/UP/GAME.ZIP", "infected");
  s.write("c/UP/game.zip", "clean");
  s.write("q/OLD.ZIP.2026-03-04.1", "quarantined");
  // Tells whether the host keeps names apart by letter case. Where it does not, the second write
  // replaced the first, GAME.ZIP reads back "clean", and no twin message may be expected.
  const bool twins = s.read("c/UP/GAME.ZIP") == "infected";
  // 310 characters in all, with a file name longer than the usual limit of 255, so the system
  // cannot look it up.
  const std::string too_long = "C:\\UP\\" + std::string(300, 'L') + ".ZIP";
  // Messages and status records below quote these line numbers, so a line added here shifts them.
  // GOOD.ZIP and FILES.NEW are both absent from the disk: the first is still tested, and the
  // second is still refused, because own files are matched by name and without regard to letter
  // case.
  s.write("testfils.lst", "C:\\UP\\GOOD.ZIP\r\n"
                          "E:\\UPLOADS\\OTHER.ZIP\r\n" +
                          too_long + "\r\n"
                          "C:\\UP\\files.bbs\r\n"
                          "C:\\UP\\FILES.NEW\r\n"
                          "testfils.lst\r\n"
                          "C:\\Y\r\n" +
                          "q\\OLD.ZIP.2026-03-04.1\r\n"
                          "C:\\UP\\GAME.ZIP\r\n");
  s.write("c/y", "Y\r\n");
  // FILEAREA_OWN_FILES separates its names with |. The list itself and c:\y are refused without
  // being named there, and the quarantine setting covers what lies inside its folder.
  RunResult r = testing_support::run_in(
      s.path(), TESTOR_EXE, {"d:\\work"},
      {{"FILEAREA_DRIVE_C", s / "c"}, {"FILEAREA_DRIVE_D", s / "d"},
       {"FILEAREA_OWN_FILES", "c:\\up\\files.bbs|c:\\up\\files.new"},
       {"FILEAREA_QUARANTINE", s / "q"}, {"FILEAREA_STATUS_FILE", s / "status"}});
  const std::string twin =
      twins ? "Line 9 of testfils.lst: the folder of C:\\UP\\GAME.ZIP holds names that differ "
              "from it only in letter case; GAME.ZIP is tested, and only a list line that names "
              "it exactly is marked\n"
            : "";
  const std::string own = " is one of the check's own files (";
  // The two "cannot be reached" items stop at the opening bracket, which leaves the system's own
  // reason unchecked. The console shows only the first 100 characters of the long entry.
  std::vector<std::string> lines = {
#ifndef _WIN32  // there E: is a drive of its own
      "Line 2 of testfils.lst left out: E:\\UPLOADS\\OTHER.ZIP cannot be reached (",
#endif
      "Line 3 of testfils.lst left out: " + too_long.substr(0, 100) + "... cannot be reached (",
      "Line 4 of testfils.lst left out: C:\\UP\\files.bbs" + own + "c:\\up\\files.bbs), never an upload\n",
      "Line 5 of testfils.lst left out: C:\\UP\\FILES.NEW" + own + "c:\\up\\files.new), never an upload\n",
      "Line 6 of testfils.lst left out: testfils.lst" + own + "testfils.lst), never an upload\n",
      "Line 7 of testfils.lst left out: C:\\Y" + own + "c:\\y), never an upload\n",
      "Line 8 of testfils.lst left out: q\\OLD.ZIP.2026-03-04.1" + own +
          "the quarantine folder " + (s / "q") + "), never an upload\n",
  };
  // Each expected text must start exactly where the previous message line ended, which fixes the
  // order and rules out extra lines between them. What remains at the end must be the twin message
  // or nothing.
  size_t at = 0;
  for (const std::string& l : lines) {
    size_t found = r.out.find(l, at);
    EXPECT_EQ(found, at) << l << "\nin\n" << r.out;
    at = r.out.find('\n', found) + 1;
  }
  EXPECT_EQ(r.out.substr(at), twin);
#ifdef _WIN32
  // On Windows the E: entry is accepted, so it adds a block here and raises the upload count below
  // from 2 to 3.
  const std::string other = five("E:\\UPLOADS\\OTHER.ZIP", "D:\\WORK");
#else
  const std::string other;
#endif
  EXPECT_EQ(s.read("testfils.bat"), "echo off\r\n" + five("C:\\UP\\GOOD.ZIP", "D:\\WORK") + other +
                                        five("C:\\UP\\GAME.ZIP", "D:\\WORK"));
  // Status records are separated by tabs and keep the entry at full length, unlike the console, so
  // a reader of the file can match it with its list line.
  std::string status = s.read("status");
  EXPECT_NE(status.find("left-out\t3\tunreachable\t" + too_long + "\tLine 3 "), std::string::npos);
  EXPECT_NE(status.find("left-out\t5\town-file\tC:\\UP\\FILES.NEW\tLine 5 "), std::string::npos);
  if (twins) {
    EXPECT_NE(status.find("case-twin\t9\tC:\\UP\\GAME.ZIP\tGAME.ZIP\n"), std::string::npos);
  }
  // Both possible endings are 14 characters long. The count covers accepted entries only, and
  // "end" must be the last line.
  EXPECT_EQ(status.substr(status.size() - 14), other.empty() ? "uploads\t2\nend\n" : "uploads\t3\nend\n");
}

// What is known of a folder is found once and holds for every later entry
// in it, however the folders are mixed: an own file after an ordinary name
// of its folder, case twins in one folder and none in the other.
TEST(Testor, EveryEntryOfAFolderSeenBeforeIsCheckedAlike) {
  Scratch s;
  std::filesystem::create_directories(s.path() / "c/UP");
  std::filesystem::create_directories(s.path() / "c/NEW");
  s.write("c/UP/FILES.BBS", "the list");
  s.write("c/UP/GAME.ZIP", "infected");
  s.write("c/UP/game.zip", "clean");
  s.write("c/NEW/GAME.ZIP", "another");
  // The same probe for a host that keeps letter cases apart as in the test before.
  const bool twins = s.read("c/UP/GAME.ZIP") == "infected";
  // The two folders alternate so that an answer remembered for one would show if it were applied
  // to the other. C:\NEW\game.zip meets just one file of that name and gets no twin message, and
  // C:\NEW\FILES.BBS is an ordinary upload because the own file lies in C:\UP.
  s.write("testfils.lst", "C:\\UP\\TOOL.ZIP\r\n"
                          "C:\\NEW\\GAME.ZIP\r\n"
                          "C:\\UP\\game.zip\r\n"
                          "C:\\NEW\\game.zip\r\n"
                          "C:\\UP\\files.bbs\r\n"
                          "C:\\NEW\\FILES.BBS\r\n");
  RunResult r = testing_support::run_in(
      s.path(), TESTOR_EXE, {"d:\\work"},
      {{"FILEAREA_DRIVE_C", s / "c"}, {"FILEAREA_DRIVE_D", s / "d"},
       {"FILEAREA_OWN_FILES", "c:\\up\\files.bbs"}});
  std::string want =
      twins ? "Line 3 of testfils.lst: the folder of C:\\UP\\game.zip holds names that differ "
              "from it only in letter case; game.zip is tested, and only a list line that names "
              "it exactly is marked\n"
            : "";
  want += "Line 5 of testfils.lst left out: C:\\UP\\files.bbs is one of the check's own files "
          "(c:\\up\\files.bbs), never an upload\n";
  EXPECT_EQ(r.out, want);
  std::string batch = "echo off\r\n";
  // Five of the six entries remain, each spelled as in the list. A case twin draws a message but
  // keeps its place in the batch.
  for (const char* e : {"C:\\UP\\TOOL.ZIP", "C:\\NEW\\GAME.ZIP", "C:\\UP\\game.zip",
                        "C:\\NEW\\game.zip", "C:\\NEW\\FILES.BBS"})
    batch += five(e, "D:\\WORK");
  EXPECT_EQ(s.read("testfils.bat"), batch);
}

TEST(Testor, ListWithLfOnlyLineEndsIsRefused) {
  Scratch s;
  s.write("testfils.lst", "a.zip\nb.zip\n");
  RunResult r = testor(s, {"w"});
  EXPECT_EQ(r.out,
            "Line 1 of testfils.lst left out: it holds a line feed (the list has LF-only line ends; "
            "its lines must end with CR LF)\n");
  EXPECT_EQ(s.read("testfils.bat"), "echo off\r\n");
}

TEST(Testor, WorkPathThatIsNotOneFolderStopsEverything) {
  struct Case { std::string arg, holds; } cases[] = {
      {"d:\\work>nul", "the character >, which would change the test commands"},
      {"d:\\work,c:\\up", "the character ,, which would change the test commands"},
      {"d:\\work;x", "the character ;, which would change the test commands"},
      {"d:\\w=x", "the character =, which would change the test commands"},
      {"d:\\w*", "the character *, which could make it name other files"},
      {"d:\\w?", "the character ?, which could make it name other files"},
      {"d:\\w:x", "a colon that does not follow a leading drive letter, which could make it "
                  "name another file"},
      {"d:\\w\x1b[2J", "the control byte 1Bh, which no file name may hold"},
      // Quotes reach the program as typed: the tail is taken whole, as DOS
      // gave it, even where the host would take quotes off its arguments.
      {"\"d:\\work\"", "the character \", which would change the test commands"},
  };
  for (const Case& c : cases) {
    Scratch s;
    s.write("problems.lst", "kept\r\n");
    s.write("testfils.lst", "a.zip\r\n");
    RunResult r = testor(s, {c.arg});
    EXPECT_EQ(r.out, "Work path refused: it holds " + c.holds + "; nothing was done\n")
        << testing::PrintToString(c.arg);
    // The refusal must come before the old problems.lst is deleted and before the batch is
    // created.
    EXPECT_EQ(s.read("problems.lst"), "kept\r\n");
    EXPECT_FALSE(s.exists("testfils.bat"));
  }
}

// The folder checks come before problems.lst is deleted and read the list
// on their own; the rest keeps its order.
TEST(Testor, WorkFolderChecksAndTheOrderOfFailures) {
  {
    // With the list missing, the refusal is still the only message, so this check cannot depend on
    // testfils.lst being readable.
    Scratch s;  // the current directory, with no testfils.lst at all
    s.write("problems.lst", "kept\r\n");
    RunResult r = testor(s, {s.path().string()});
    EXPECT_EQ(r.out,
              "Work path refused: it is the current directory, whose files the test batch "
              "would delete; nothing was done\n");
    EXPECT_EQ(s.read("problems.lst"), "kept\r\n");
  }
  {
    Scratch s;  // an upload's folder, named after lines that are left out
    std::filesystem::create_directories(s.path() / "up");
    s.write("problems.lst", "kept\r\n");
    s.write("testfils.bat", "earlier batch\r\n");
    s.write("testfils.lst", "\r\nUP\\A B.ZIP\r\nother\\a.zip\r\nup\\a.zip\r\nUP\\B.ZIP\r\n");
    RunResult r = testor(s, {"up\\"});
    EXPECT_EQ(r.out,
              "Work path refused: it is the folder of the upload on line 4 of testfils.lst, "
              "whose files the test batch would delete; nothing was done\n");
    EXPECT_EQ(s.read("problems.lst"), "kept\r\n");
    EXPECT_EQ(s.read("testfils.bat"), "earlier batch\r\n");
  }
  {
    Scratch s;  // a work folder that is not there yet is no upload's folder
    s.write("problems.lst", "old\r\n");
    s.write("testfils.lst", "work\\a.zip\r\n");
    RunResult r = testor(s, {"work"});
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(s.exists("problems.lst"));
    EXPECT_EQ(s.read("testfils.bat"), "echo off\r\n" + five("work\\a.zip", "WORK"));
  }
}

TEST(Testor, FailuresAndWhatTheyLeave) {
  // An address follows this text in the output. It is not compared, so the checks below cut the
  // output to the known part.
  const std::string tail = " in module TESTOR   at address ";
  {
    // Shows the order of the steps: problems.lst is already deleted when opening the list fails,
    // and the batch has not been touched yet. The exit code stays 0, so a caller cannot tell the
    // failure from it.
    Scratch s;  // no testfils.lst
    s.write("problems.lst", "old\r\n");
    s.write("testfils.bat", "earlier batch\r\n");
    RunResult r = testor(s, {"w"});
    EXPECT_EQ(r.exit_code, 0);
    // 15 is the length of the line feed plus "File not found"; the 23 and 18 further down are
    // counted the same way and must change with their texts.
    EXPECT_EQ(r.out.substr(0, 15 + tail.size()), "\nFile not found" + tail);
    EXPECT_EQ(r.err, "testor: testfils.lst: No such file or directory\n");
    EXPECT_FALSE(s.exists("problems.lst"));
    EXPECT_EQ(s.read("testfils.bat"), "earlier batch\r\n");
  }
  {
    Scratch s;  // read-only testfils.bat
    s.write("testfils.lst", "a.zip\r\n");
    s.write("testfils.bat", "earlier batch\r\n");
    testing_support::set_read_only(s.path() / "testfils.bat", true);
    RunResult r = testor(s, {"w"});
    EXPECT_EQ(r.out.substr(0, 23 + tail.size()), "\nPath/File access error" + tail);
    EXPECT_EQ(s.read("testfils.bat"), "earlier batch\r\n");
  }
  {
    Scratch s;  // a directory where the batch should be
    s.write("testfils.lst", "a.zip\r\n");
    std::filesystem::create_directory(s.path() / "testfils.bat");
    RunResult r = testor(s, {"w"});
    EXPECT_EQ(r.out.substr(0, 23 + tail.size()), "\nPath/File access error" + tail);
  }
  {
    Scratch s;  // the batch held by another program
    s.write("testfils.lst", "a.zip\r\n");
    s.write("testfils.bat", "earlier batch\r\n");
    // Kept behind a pointer so that the hold can be released before the batch is read back, not
    // just at the end of the block.
    auto held = std::make_unique<testing_support::HeldFile>(s / "testfils.bat");
    RunResult r = testor(s, {"w"});
    EXPECT_EQ(r.out.substr(0, 18 + tail.size()), "\nPermission denied" + tail);
    held.reset();  // (where sharing modes are the host's own, nobody reads a held file)
    EXPECT_EQ(s.read("testfils.bat"), "earlier batch\r\n");
  }
}

// Failing to delete problems.lst is silent and does not stop the run, unlike failing to open the
// list or the batch.
TEST(Testor, ReadOnlyProblemListStaysAndTheRunGoesOn) {
  Scratch s;
  s.write("problems.lst", "old\r\n");
  testing_support::set_read_only(s.path() / "problems.lst", true);
  s.write("testfils.lst", "a.zip\r\n");
  RunResult r = testor(s, {"w"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(s.read("problems.lst"), "old\r\n");
  EXPECT_EQ(s.read("testfils.bat"), "echo off\r\n" + five("a.zip", "W"));
}

// On a host that keeps letter cases apart, the program has to search the folder for its file names
// instead of opening them as spelled, and the deletion must hit the spelling it found.
TEST(Testor, FindsItsFilesWhateverTheirLetterCase) {
  Scratch s;
  s.write("TESTFILS.LST", "a.zip\r\n");
  s.write("Problems.Lst", "old\r\n");
  testor(s, {"w"});
  EXPECT_FALSE(s.exists("Problems.Lst"));
  EXPECT_EQ(s.read("testfils.bat"), "echo off\r\n" + five("a.zip", "W"));
}

TEST(Testor, FailureOnATerminalWaitsForAKey) {
  if (const char* why = testing_support::why_no_terminal()) GTEST_SKIP() << why;
  Scratch s;  // no testfils.lst
  testing_support::RunOptions o;
  o.cwd = s.path();
  // The missing list provokes the failure; the prompt text and the blank are handed over as what
  // to wait for and the key to answer with.
  testing_support::PtyResult t = testing_support::run_on_terminal(
      TESTOR_EXE, {"d:\\work"}, o, "Hit any key to return to system", " ");
  EXPECT_EQ(t.run.exit_code, 0);
  // Line ends arrive from a terminal as CR LF, so the text starts with \r\n where the captured
  // runs above have a lone \n.
  EXPECT_NE(t.run.out.find("\r\nFile not found in module TESTOR   at address "), std::string::npos);
  EXPECT_NE(t.run.out.find("\r\n\r\nHit any key to return to system\r\n"), std::string::npos);
  // Reading a single key needs a changed terminal mode, which must be put back before the program
  // ends.
  EXPECT_TRUE(t.terminal_restored);
}

}  // namespace
