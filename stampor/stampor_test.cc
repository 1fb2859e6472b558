/*
 * Runs the built STAMPOR program in scratch folders and compares what it leaves behind: the
 * printed text, the new list, the status file and the modification times of the files. Small
 * helpers build list lines in their fixed columns and the heading the program prints, and set the
 * time zone, so that expected times can be written as local ones. Files are given the time kOld
 * before a run, so a time still equal to kOld afterwards means that no stamp was made. The tests
 * of the progress row need a terminal or a console and are skipped where the host has none to
 * give.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "host/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::Scratch;

// The programs run in a zone five hours behind UTC, without summer time.
constexpr const char* kZone = "EST5";

sys_seconds utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}
// The zone is behind UTC, so the hours are added: 10:30:20 local is 15:30:20 UTC.
sys_seconds local(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return utc(y, mo, d, h, mi, s) + hours{5};
}
// File times are compared in whole seconds since the epoch.
sys_seconds mtime(const fs::path& p) {
  return sys_seconds(seconds(testing_support::mtime(p)));
}
void set_mtime(const fs::path& p, sys_seconds t) {
  testing_support::set_mtime(p, t.time_since_epoch().count());
}

// TZ is set after the caller's variables are taken over, so a test cannot replace the zone by
// accident, and local() holds for each run made with these options.
RunOptions in(const Scratch& s, std::map<std::string, std::string> env = {}) {
  RunOptions o;
  o.cwd = s.path();
  o.env = std::move(env);
  o.env["TZ"] = kZone;
  return o;
}

// The scratch folder is the working directory of the run, so the relative names in args are looked
// up there.
RunResult stampor(const Scratch& s, const std::vector<std::string>& args,
                  std::map<std::string, std::string> env = {}) {
  return testing_support::run(STAMPOR_EXE, args, in(s, std::move(env)));
}

// A file line: name field, columns 13 to 23, date field, two blanks, description.
std::string file_line(std::string name, const std::string& date, const std::string& desc) {
  // The name is padded or cut to 12 characters and 11 more follow, so the date stands in columns
  // 24 to 31 and the description begins in column 34, which is offset 33.
  name.resize(12, ' ');
  return name + "     12345 " + date + "  " + desc;
}
// The bar stands in column 32, behind 31 blanks, and the continuation text begins right after it.
std::string more(const std::string& text) { return std::string(31, ' ') + "|" + text; }

// The names must be given as the program shows them: in capitals, and dirpath with its closing
// separator. The blank line comes from the empty print between dirpath and the new list's name.
std::string heading(const std::string& dirfile, const std::string& dirpath,
                    const std::string& tempdirfile) {
  return "Reconciling file dates for;\n" + dirfile + "\n" + dirpath + "\n\noutput directory file is " +
         tempdirfile + "\n";
}

// The second is odd on purpose: a stamp brings 21 back as 20, so a stamped file differs from an
// untouched one in its time of day as well as in its date.
const sys_seconds kOld = utc(2000, 1, 1, 15, 30, 21);  // 10:30:21 in the programs' zone

// One run takes all the rows as a single list, so the rows also show that a line that stamps
// nothing does not stop the lines after it.
TEST(Stampor, ReconcilesListAndStampsFiles) {
  struct Row {
    std::string in, out;   // the line as read and as written
    std::string file;      // a file it names on disk, or ""
    sys_seconds stamp;     // what that file ends with
  };
  // The result for a file that must not be stamped.
  const sys_seconds kept = kOld;
  // The time of day 10:30:21 comes back as 10:30:20, on the list's date.
  auto on = [](int y, unsigned m, unsigned d) { return local(y, m, d, 10, 30, 20); };
  // Some rows sit at an edge. NEW UPLOADS has the shape of a file line, so its text is folded, but
  // its month reads as 0 and nothing is stamped. SHORT.ZIP is cut to 31 characters and is passed
  // on as it is, while EMPTY.ZIP with 32 is a file line and takes its date. In OCTAL.ZIP the parts
  // read as 6, 7 and octal 7, which is June 7, 2007. The first DUP.ZIP row names no file here,
  // because the second row decides the date that stays.
  const Row rows[] = {
      {"files of the area, as uploaded this week", "files of the area, as uploaded this week", "", kept},
      {file_line("NEW UPLOADS", "OF THIS ", "WEEK are listed BELOW"),
       file_line("NEW UPLOADS", "OF THIS ", "Week Are Listed Below"), "", kept},
      {file_line("FOO.ZIP", "06-15-93", "a FINE program"),
       file_line("FOO.ZIP", "06-15-93", "A Fine Program"), "foo.zip", on(1993, 6, 15)},
      {more(" more TEXT, see README.1ST"), more(" More Text, See Readme.1St"), "", kept},
      {file_line("KEEP.ZIP", "07-04-94", "\xF0KEEP this CASE"),
       file_line("KEEP.ZIP", "07-04-94", "\xF0KEEP this CASE"), "keep.zip", on(1994, 7, 4)},
      {more("   still FOLDED"), more("   Still Folded"), "", kept},
      {more(""), more(""), "", kept},
      // The upload of a line with a notice was taken away: a file of its
      // name now is another, and keeps its date.
      {file_line("GONE.ZIP", "01-02-93", "\xF0\xF0\xF0VIRUS DETECTED: DELETED the GAME"),
       file_line("GONE.ZIP", "01-02-93", "\xF0\xF0\xF0VIRUS DETECTED: DELETED the GAME"), "gone.zip",
       kept},
      {file_line("READONLY.ZIP", "03-03-93", "x"), file_line("READONLY.ZIP", "03-03-93", "X"),
       "readonly.zip", kept},
      {file_line("SHORT.ZIP", "06-15-93", "").substr(0, 31),
       file_line("SHORT.ZIP", "06-15-93", "").substr(0, 31), "short.zip", kept},
      {file_line("EMPTY.ZIP", "08-09-95", "").substr(0, 32),
       file_line("EMPTY.ZIP", "08-09-95", "").substr(0, 32), "empty.zip", on(1995, 8, 9)},
      {file_line("ZERO.ZIP", "00-15-93", "zero month"), file_line("ZERO.ZIP", "00-15-93", "Zero Month"),
       "zero.zip", kept},
      {file_line("BLANK.ZIP", "  -  -  ", "no date"), file_line("BLANK.ZIP", "  -  -  ", "No Date"),
       "blank.zip", kept},
      {file_line("BADDATE.ZIP", "02-30-93", "bad"), file_line("BADDATE.ZIP", "02-30-93", "Bad"),
       "baddate.zip", kept},
      {file_line("MONTH13.ZIP", "13-01-93", "bad"), file_line("MONTH13.ZIP", "13-01-93", "Bad"),
       "month13.zip", kept},
      {file_line("Y2K.ZIP", "01-15-24", "y2k"), file_line("Y2K.ZIP", "01-15-24", "Y2K"), "y2k.zip",
       on(2024, 1, 15)},
      {file_line("OCTAL.ZIP", " 6-7.-&7", "n"), file_line("OCTAL.ZIP", " 6-7.-&7", "N"), "octal.zip",
       on(2007, 6, 7)},
      {file_line("SUB", "06-15-93", "a directory"), file_line("SUB", "06-15-93", "A Directory"), "sub",
       kept},
      {file_line("A\\OUT.ZIP", "06-15-93", "x"), file_line("A\\OUT.ZIP", "06-15-93", "X"), "a/out.zip",
       kept},
      {file_line("A/OUT.ZIP", "06-15-93", "x"), file_line("A/OUT.ZIP", "06-15-93", "X"), "a/out.zip",
       kept},
      {file_line("..", "06-15-93", "x"), file_line("..", "06-15-93", "x"), "", kept},  // an other line
      {file_line("DUP.ZIP", "01-01-90", "first"), file_line("DUP.ZIP", "01-01-90", "First"), "", kept},
      {file_line("DUP.ZIP", "02-02-91", "second"), file_line("DUP.ZIP", "02-02-91", "Second"),
       "dup.zip", on(1991, 2, 2)},
      {file_line("LF.ZIP", "06-15-93", "one\ntwo\n\rthree"),
       file_line("LF.ZIP", "06-15-93", "One\nTwo\n\rThree"), "lf.zip", on(1993, 6, 15)},
      {file_line("ARROW.ZIP", "06-15-93", "left \x1a right"),  // a stray 1Ah ends nothing
       file_line("ARROW.ZIP", "06-15-93", "Left \x1a Right"), "arrow.zip", on(1993, 6, 15)},
      {more(" \x1a"), more(" \x1a"), "", kept},
      {file_line("LONG.ZIP", "06-15-93", std::string(300, 'x')),
       file_line("LONG.ZIP", "06-15-93", "X" + std::string(299, 'x')), "long.zip", on(1993, 6, 15)},
  };
  Scratch s;
  fs::create_directories(s.path() / "files" / "sub");
  // The file a/out.zip really exists below dirpath, so the two rows with a separator in the name
  // show that the name is refused, not merely not found.
  fs::create_directories(s.path() / "files" / "a");
  std::string list, want, shown;
  for (const Row& r : rows) {
    list += r.in + "\r\n";
    want += r.out + "\r\n";
    // A line is shown before it is folded, so the expected screen text comes from the line as read
    // and not from the one written.
    shown += ascii::printable(r.in) + "\n";
    // The files get names in small letters while the list has capitals, so each match also depends
    // on the search without regard to case. The entry sub is a folder made above and gets no data.
    if (!r.file.empty() && r.file != "sub") s.write("files/" + r.file, "data of " + r.file);
  }
  // Put in after want and shown are complete, so both expect the line without the byte.
  list.insert(list.find("a FINE"), std::string(1, '\0'));  // NUL bytes are dropped
  // The end-of-file mark and its padding end the list.
  list += "\x1a\x1a\x1a";
  s.write("LIST.BBS", list);
  // Times are set once all the files are written, since a later write would move them again. The
  // same file may come up twice, which does no harm.
  for (const Row& r : rows)
    if (!r.file.empty()) set_mtime(s.path() / "files" / r.file, kOld);
  // Made read-only last, when its data and its time are in place.
  testing_support::set_read_only(s.path() / "files" / "readonly.zip", true);

  RunResult r = stampor(s, {"list.bbs", "files", "new.bbs"}, {{"FILEAREA_STATUS_FILE", s / "status"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, heading("LIST.BBS", "FILES\\", "NEW.BBS") + shown);
  // The count is of stamps, not of files: FOO, KEEP, EMPTY, Y2K, OCTAL, LF, ARROW and LONG give
  // eight and DUP gives two.
  EXPECT_EQ(s.read("status"), "stamped\t10\nend\n");  // dup.zip twice
  EXPECT_EQ(s.read("NEW.BBS"), want);
  EXPECT_EQ(s.read("LIST.BBS"), list);  // never changed
  for (const Row& row : rows) {
    if (!row.file.empty()) {
      EXPECT_EQ(mtime(s.path() / "files" / row.file), row.stamp) << row.in;
    }
  }
  // A stamp touches the time only, not the data.
  EXPECT_EQ(s.read("files/foo.zip"), "data of foo.zip");

  // Again on its own new list: the same list, the same stamps.
  stampor(s, {"new.bbs", "files", "again.bbs"});
  // Folding a folded text changes nothing, and the time of day is now the even 10:30:20, so a
  // second stamp leaves it where it is.
  EXPECT_EQ(s.read("AGAIN.BBS"), want);
  for (const Row& row : rows) {
    if (!row.file.empty()) {
      EXPECT_EQ(mtime(s.path() / "files" / row.file), row.stamp) << row.in;
    }
  }
}

// Beside a case twin, a line stamps only the file it names exactly; a
// name that matches neither exactly stamps neither.
TEST(Stampor, CaseTwinsAreStampedOnlyByTheirExactName) {
  Scratch s;
  if (!testing_support::make_case_twins(s.path(), "GAME.ZIP", "game.zip") ||
      !testing_support::make_case_twins(s.path(), "TOOL.ZIP", "tool.zip"))
    GTEST_SKIP() << "this host finds names without regard to letter case: no case twins";
  for (const char* f : {"GAME.ZIP", "game.zip", "TOOL.ZIP", "tool.zip"}) set_mtime(s.path() / f, kOld);
  // GAME.ZIP is spelled exactly as one of its twins. Tool.Zip differs from both of its twins, so
  // whichever file the name finds has another beside it, and other_twin holds the stamp back.
  s.write("list.bbs", file_line("GAME.ZIP", "06-15-93", "x") + "\r\n" +
                          file_line("Tool.Zip", "06-15-93", "x") + "\r\n");
  RunResult r = stampor(s, {"list.bbs", ".", "new.bbs"}, {{"FILEAREA_STATUS_FILE", s / "status"}});
  EXPECT_EQ(mtime(s.path() / "GAME.ZIP"), local(1993, 6, 15, 10, 30, 20));
  for (const char* f : {"game.zip", "TOOL.ZIP", "tool.zip"}) EXPECT_EQ(mtime(s.path() / f), kOld) << f;
  // The name that could not be told apart is left out of the count and is not reported as a
  // failure.
  EXPECT_EQ(s.read("status"), "stamped\t1\nend\n");
}

TEST(Stampor, DirpathWithOrWithoutSeparator) {
  // A backslash is added only where dirpath does not already end in a separator of either kind,
  // and a separator that was given is shown as it was typed. The drive cases lead to the same
  // folder through FILEAREA_DRIVE_D.
  struct Case { std::vector<std::string> args; std::string shown; } cases[] = {
      {{"list.bbs", "files", "new.bbs"}, "FILES\\"},
      {{"list.bbs", "files\\", "new.bbs"}, "FILES\\"},
      {{"list.bbs", "files/", "new.bbs"}, "FILES/"},
      {{"list.bbs", "d:", "new.bbs"}, "D:\\"},
      {{"list.bbs", "d:\\", "new.bbs"}, "D:\\"},
      {{"list.bbs", "d:/", "new.bbs"}, "D:/"},
  };
  // Each case gets a folder of its own, so a stamp made by an earlier case cannot pass for this
  // one's.
  for (const Case& c : cases) {
    Scratch s;
    fs::create_directory(s.path() / "files");
    s.write("files/foo.zip", "");
    set_mtime(s.path() / "files" / "foo.zip", kOld);
    std::string line = file_line("FOO.ZIP", "06-15-93", "x");
    s.write("list.bbs", line + "\r\n");
    RunResult r = stampor(s, c.args, {{"FILEAREA_DRIVE_D", s / "files"}});
    EXPECT_EQ(r.out, heading("LIST.BBS", c.shown, "NEW.BBS") + line + "\n") << c.args[1];
    EXPECT_EQ(mtime(s.path() / "files" / "foo.zip"), local(1993, 6, 15, 10, 30, 20)) << c.args[1];
  }

  // No dirpath at all is the root: a name there is not found, and the list is
  // still written.
  Scratch s;
  s.write("list.bbs", file_line("NO_SUCH.ZIP", "06-15-93", "x") + "\r\n");
  // The empty word in the middle has to keep its place; if it were dropped, new.bbs would be taken
  // for dirpath.
  RunResult r = stampor(s, {"list.bbs", "", "new.bbs"});
  EXPECT_EQ(r.out, heading("LIST.BBS", "\\", "NEW.BBS") + file_line("NO_SUCH.ZIP", "06-15-93", "x") + "\n");
  // The line is written before its file is looked for, so a name that is not found still appears
  // in the new list, folded.
  EXPECT_EQ(s.read("NEW.BBS"), file_line("NO_SUCH.ZIP", "06-15-93", "X") + "\r\n");
}

TEST(Stampor, UsageAndListsWithoutFileLines) {
  const std::string usage =
      "Syntax:\n"
      "stampor dirfile dirpath tempdirfile\n"
      "\n"
      "where;\n"
      "  dirfile = The complete fspec of your dir list file\n"
      "  dirpath = The drive & path to the directory to be processed\n"
      "  tempdirfile = The complete fspec of the new directory file to be created\n";
  Scratch s;
  // Only the first word decides, so no words at all, one empty word and two empty words all print
  // the usage text.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {""}, {"", ""}}) {
    RunResult r = stampor(s, args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, usage);
  }
  // The usage text ends the run before a list is opened, so no new list is left behind.
  EXPECT_TRUE(fs::is_empty(s.path()));

  // Bytes of 1Ah end the list only where nothing but more of them follows; in front of "two" the
  // byte is data and is written again. A last line without CR LF gets one. A lone LF ends no line,
  // so the last case is a single line with two LFs in it, closed by CR LF.
  struct Case { std::string list, out; } cases[] = {
      {"", ""},
      {"\x1a\x1a", ""},
      {"one\r\n\x1a" "two\r\nthree\r\n\x1a", "one\r\n\x1a" "two\r\nthree\r\n"},
      {"one\r\ntwo", "one\r\ntwo\r\n"},
      {"only LF\nlines\n", "only LF\nlines\n\r\n"},
  };
  for (const Case& c : cases) {
    Scratch t;
    t.write("list.bbs", c.list);
    RunResult r = stampor(t, {"list.bbs", ".", "new.bbs"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(t.read("NEW.BBS"), c.out) << testing::PrintToString(c.list);
    // Only the heading is compared here, since the lines shown after it differ from case to case.
    EXPECT_EQ(r.out.substr(0, heading("LIST.BBS", ".\\", "NEW.BBS").size()),
              heading("LIST.BBS", ".\\", "NEW.BBS"));
  }
}

TEST(Stampor, RedirectedOutputHoldsNoControlByte) {
  Scratch s;
  // The 1Ah stands at the end of its line but CR LF comes after it, so it is a byte of the line
  // and not the end of the list.
  const std::string list = file_line("FOO.ZIP", "06-15-93", "clear \x1b[2J title \x1b]0;owned\x07 tab\tend") +
                           "\r\n" + more(" back\b\b\x7f \x01\x1f\x1a") + "\r\n";
  s.write("list.bbs", list);
  // The dirpath carries an escape code as well, because the heading prints the arguments and must
  // hold back control bytes there too. No such folder exists, which stops only the stamp.
  RunResult r = stampor(s, {"list.bbs", "fi\x1b[1mles", "new.bbs"});
  EXPECT_EQ(r.out, heading("LIST.BBS", "FI?[1MLES\\", "NEW.BBS") +
                       file_line("FOO.ZIP", "06-15-93", "clear ?[2J title ?]0;owned? tab\tend") + "\n" +
                       more(" back??? ???") + "\n");
}

TEST(Stampor, NoNameThatIsALinkIsStamped) {
#ifdef _WIN32
  GTEST_SKIP() << "no symbolic links for a test to make on Windows";
#endif
  Scratch s;
  fs::create_directory(s.path() / "files");
  s.write("outside.dat", "not of the file area");
  s.write("files/real.zip", "");
  // One link leads out of the folder and the other to a file within it, so the target's place
  // cannot be what decides.
  fs::create_symlink("../outside.dat", s.path() / "files" / "link.zip");
  fs::create_symlink("real.zip", s.path() / "files" / "alias.zip");
  for (const char* f : {"outside.dat", "files/real.zip"}) set_mtime(s.path() / f, kOld);
  // The order matters: ALIAS.ZIP comes after REAL.ZIP, so if the link were followed, real.zip
  // would end with the June date instead of its own July one.
  s.write("list.bbs", file_line("LINK.ZIP", "06-15-93", "x") + "\r\n" +
                          file_line("REAL.ZIP", "07-04-94", "x") + "\r\n" +
                          file_line("ALIAS.ZIP", "06-15-93", "x") + "\r\n");
  stampor(s, {"list.bbs", "files", "new.bbs"});
  EXPECT_EQ(mtime(s.path() / "outside.dat"), kOld);
  EXPECT_EQ(mtime(s.path() / "files" / "real.zip"), local(1994, 7, 4, 10, 30, 20));  // by its own line only
  // The lines of the links are folded and written like the others; only the stamp is left out.
  EXPECT_EQ(s.read("NEW.BBS"), file_line("LINK.ZIP", "06-15-93", "X") + "\r\n" +
                                   file_line("REAL.ZIP", "07-04-94", "X") + "\r\n" +
                                   file_line("ALIAS.ZIP", "06-15-93", "X") + "\r\n");
}

TEST(Stampor, StampsItsOwnListWhenTheListNamesIt) {
  Scratch s;
  fs::create_directory(s.path() / "files");
  const std::string list = file_line("FILES.BBS", "06-15-93", "this list") + "\r\n" +
                           file_line("FOO.ZIP", "07-04-94", "x") + "\r\n";
  // The list lies in the very folder it describes and has a line of its own, so it is stamped
  // while the program still has it open for reading.
  s.write("files/FILES.BBS", list);
  s.write("files/foo.zip", "");
  for (const char* f : {"files/FILES.BBS", "files/foo.zip"}) set_mtime(s.path() / f, kOld);
  stampor(s, {"files\\files.bbs", "files", "new.bbs"});
  EXPECT_EQ(mtime(s.path() / "files" / "FILES.BBS"), local(1993, 6, 15, 10, 30, 20));
  EXPECT_EQ(mtime(s.path() / "files" / "foo.zip"), local(1994, 7, 4, 10, 30, 20));
  // Only the list's time may change, not its text.
  EXPECT_EQ(s.read("files/FILES.BBS"), list);
}

TEST(Stampor, NewListTakesTheOlderOnesPlaceAndPermissions) {
  Scratch s;
  const std::string line = file_line("FOO.ZIP", "06-15-93", "x");
  s.write("list.bbs", line + "\r\n");
  // The older text is the longer one, so writing over it in place without cutting it off would
  // leave a tail that the comparison finds.
  s.write("NEW.BBS", "an older new list, longer than the new one\r\n");
#ifndef _WIN32  // (no permission bits on Windows)
  // These bits, 0604, are unlikely as the default of a new file, so finding them again means they
  // were taken over from the older list.
  const fs::perms perms = fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read;
  fs::permissions(s.path() / "NEW.BBS", perms);
#endif
  stampor(s, {"list.bbs", "files", "new.bbs"});
  EXPECT_EQ(s.read("NEW.BBS"), file_line("FOO.ZIP", "06-15-93", "X") + "\r\n");
#ifndef _WIN32
  EXPECT_EQ(fs::status(s.path() / "NEW.BBS").permissions(), perms);
#endif
}

TEST(Stampor, Failures) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    // Each case fails at opening one of the two lists, which comes before the heading and before
    // the first line is read. Three of them name the list itself as the new list in different
    // spellings, so the check has to compare files and not texts. With only two words the new
    // list's name is empty.
    bool heading_shown;
  } cases[] = {
      {{"missing.bbs", "files", "new.bbs"}, "File not found", false},
      {{"nodir\\list.bbs", "files", "new.bbs"}, "Path not found", false},
      {{"list.bbs", "files"}, "Bad file name or number", false},
      {{"list.bbs", "files", "list.bbs"}, "File already open", false},
      {{"list.bbs", "files", ".\\LIST.BBS"}, "File already open", false},
      {{"list.bbs", "files", "sub\\..\\list.bbs"}, "File already open", false},
      {{"list.bbs", "files", "nodir\\new.bbs"}, "Path not found", false},
      {{"list.bbs", "files", "files"}, "Path/File access error", false},
  };
  for (const Case& c : cases) {
    Scratch s;
    fs::create_directory(s.path() / "files");
    fs::create_directory(s.path() / "sub");
    const std::string list = file_line("FOO.ZIP", "06-15-93", "x") + "\r\n";
    s.write("list.bbs", list);
    s.write("files/foo.zip", "");
    set_mtime(s.path() / "files" / "foo.zip", kOld);
    RunResult r = stampor(s, c.args);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(r.exit_code, 0);
    // The comparison stops before the address itself, whose value the test leaves open.
    const std::string start = "\n" + c.message + " in module STAMPOR  at address ";
    EXPECT_EQ(r.out.substr(0, start.size()), start);
    EXPECT_EQ(r.out.find("Reconciling"), std::string::npos);
    // In the cases where the new list would be the old one, the refusal has to come before
    // anything is written.
    EXPECT_EQ(s.read("list.bbs"), list);
    EXPECT_FALSE(s.exists("NEW.BBS"));
    EXPECT_EQ(mtime(s.path() / "files" / "foo.zip"), kOld);
  }
}

// What reached the terminal, without the program's own cursor codes.
std::string strip_codes(std::string out) {
  // Only clearing the screen and moving to row 20 are taken out, so any other escape code, such as
  // one that came from the list, stays in the text for the caller to find.
  for (const std::string code : {"\x1b[H\x1b[2J", "\x1b[20;1H"})
    for (size_t pos; (pos = out.find(code)) != std::string::npos;) out.erase(pos, code.size());
  return out;
}

TEST(Stampor, ProgressOnATerminal) {
  if (const char* why = testing_support::why_no_terminal()) GTEST_SKIP() << why;
  Scratch s;
  fs::create_directory(s.path() / "files");
  s.write("files/foo.zip", "");
  set_mtime(s.path() / "files" / "foo.zip", kOld);
  // The description begins with the mark that keeps its letter case, so the line is written
  // exactly as it was read and can be compared with itself below.
  const std::string first = file_line("FOO.ZIP", "06-15-93", "\xF0KEEP \x1b[2J\x01 bell\x07");
  std::string list = first + "\r\n";
  // Enough lines that many can be read within one refresh interval. Which of them are shown
  // depends on the speed of the run, so only the first and the last are checked.
  for (int i = 0; i < 3000; ++i) list += "filler line " + std::to_string(i) + "\r\n";
  const std::string last = "the last line \x7f\x82";
  list += last + "\r\n";
  s.write("list.bbs", list);

  // One showing moves to the row, blanks 79 of its 80 columns and moves back. The second move is
  // needed because printing the blanks also ends the line.
  const std::string row = "\x1b[20;1H" + std::string(79, ' ') + "\r\n\x1b[20;1H";
  struct Case { std::string lang, first_shown, last_shown; } cases[] = {
      {"en_US.UTF-8", "\u2261KEEP \u2190[2J\u263A bell\u2022", "the last line \u2302\u00E9"},
      {"C", "?KEEP ?[2J? bell?", "the last line ??"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    // LC_ALL and LC_CTYPE would take precedence over LANG, so they are emptied to let LANG alone
    // choose between glyphs in UTF-8 and question marks.
    testing_support::PtyResult p = testing_support::run_on_terminal(
        STAMPOR_EXE, {"list.bbs", "files", "new.bbs"},
        in(s, {{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", c.lang}}));
    EXPECT_EQ(p.run.exit_code, 0);
    const std::string& out = p.run.out;
    const std::string head = "\x1b[H\x1b[2J" "Reconciling file dates for;\r\nLIST.BBS\r\nFILES\\\r\n\r\n"
                             "output directory file is NEW.BBS\r\n";
    // The last showing is first set one refresh interval into the past, so the first line is shown
    // at once, right behind the heading.
    EXPECT_EQ(out.substr(0, head.size() + row.size()), head + row);
    const std::string first_shown = file_line("FOO.ZIP", "06-15-93", c.first_shown) + "\r\n";
    EXPECT_EQ(out.substr(head.size() + row.size(), first_shown.size()), first_shown);
    // The last line read is on the screen at the end, whatever was skipped.
    const std::string tail = row + c.last_shown + "\r\n";
    // Without this the subtraction below would wrap around on a short output.
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    // No byte of the list reaches the terminal as a control code.
    for (char ch : strip_codes(out)) {
      unsigned char u = static_cast<unsigned char>(ch);
      // CR and LF are the program's own line ends. Bytes from 80h up are parts of glyphs in UTF-8.
      EXPECT_TRUE(u >= 0x20 ? u != 0x7F : (u == '\r' || u == '\n')) << int(u);
    }
    EXPECT_EQ(s.read("NEW.BBS").substr(0, first.size()), first);
    EXPECT_EQ(mtime(s.path() / "files" / "foo.zip"), local(1993, 6, 15, 10, 30, 20));
    // The cases share one folder, so the old time is put back for the next case to show a stamp of
    // its own.
    set_mtime(s.path() / "files" / "foo.zip", kOld);
  }
}

TEST(Stampor, ProgressRowNeverWrapsOrScrolls) {
  if (const char* why = testing_support::why_no_terminal()) GTEST_SKIP() << why;
  Scratch s;
  // At 333 characters the line is longer than the widest terminal tried here, so it has to be cut
  // in each case.
  const std::string long_line = file_line("FOO.ZIP", "06-15-93", std::string(300, 'd'));
  s.write("list.bbs", long_line + "\r\nshort\r\n");
  // The row is one less than the number of rows, but at most 20: 25 and 50 rows give 20, 21 rows
  // just give 20, and 12 rows give 11.
  struct Case { unsigned short columns, rows; std::string at; } cases[] = {
      {40, 25, "\x1b[20;1H"}, {80, 25, "\x1b[20;1H"}, {132, 50, "\x1b[20;1H"},
      {80, 21, "\x1b[20;1H"}, {80, 12, "\x1b[11;1H"},  // a short screen: the last row but one
  };
  for (const Case& c : cases) {
    const unsigned short columns = c.columns;
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    RunOptions o = in(s, {{"LANG", "C"}, {"LC_ALL", ""}, {"LC_CTYPE", ""}});
    o.columns = c.columns;
    o.rows = c.rows;
    testing_support::PtyResult p =
        testing_support::run_on_terminal(STAMPOR_EXE, {"list.bbs", "files", "new.bbs"}, o);
    const std::string row = c.at + std::string(columns - 1, ' ') + "\r\n" + c.at;
    // The row is blanked before each showing, so nothing of the long line is left behind the word
    // "short".
    const std::string want = row + long_line.substr(0, columns - 1) + "\r\n" + row + "short\r\n";
    const std::string& out = p.run.out;
    ASSERT_GE(out.size(), want.size());
    EXPECT_EQ(out.substr(out.size() - want.size()), want);
    // The cut is made for the screen only; the new list gets the line in full length.
    EXPECT_EQ(s.read("NEW.BBS").substr(0, long_line.size()), file_line("FOO.ZIP", "06-15-93", "D" + std::string(299, 'd')));
  }
}

}  // namespace

// On a console of Windows the line shows the PC's glyph of every byte,
// whatever the console's code page, in all but the last column, and runs
// on into no other row.
TEST(Stampor, ProgressOnAConsoleInEveryCodePage) {
  if (const char* why = testing_support::why_no_console()) GTEST_SKIP() << why;
  Scratch s;
  fs::create_directory(s.path() / "files");
  // Line drawing, shades, control codes and letters in one text. The tab and the line feed among
  // them must each take one column as a picture and not move the cursor.
  const std::string desc = "\xDA\xC4\xC4\xC2\xC4\xBF \xC9\xCD\xD1\xCD\xBB \xB0\xB1\xB2\xDB "
                           "\x01\x07\x09\x0A\x1B[2J\x7F\x82\x90\xE1\xF0 ";
  const std::string line = file_line("FOO.ZIP", "06-15-93", desc + std::string(300, 'd'));
  s.write("list.bbs", line + "\r\n");
  const std::string shown =
      file_line("FOO.ZIP", "06-15-93",
                "\u250C\u2500\u2500\u252C\u2500\u2510 \u2554\u2550\u2564\u2550\u2557 "
                "\u2591\u2592\u2593\u2588 \u263A\u2022\u25CB\u25D9\u2190[2J\u2302\u00E9\u00C9"
                "\u00DF\u2261 ") +
      std::string(79 - 33 - 32, 'd');
  // The expected screen is the same for each code page, as the bytes are to be shown by glyph and
  // not through the console's own translation.
  for (unsigned code_page : {437u, 850u, 65001u}) {
    SCOPED_TRACE(code_page);
    testing_support::ConsoleResult r = testing_support::run_on_console(
        STAMPOR_EXE, {"list.bbs", "files", "new.bbs"}, in(s), code_page);
    EXPECT_EQ(r.exit_code, 0);
    // The rows are read by index below, so a screen of another size has to stop the case here.
    ASSERT_EQ(r.screen.size(), 25u);
    const std::vector<std::string> head = {"Reconciling file dates for;", "LIST.BBS", "FILES\\", "",
                                           "output directory file is NEW.BBS"};
    EXPECT_EQ(std::vector<std::string>(r.screen.begin(), r.screen.begin() + 5), head);
    EXPECT_EQ(r.screen[19], shown);
    // Index 19 is row 20, the progress row. Text in any other row below the heading would mean
    // that the line had wrapped or the screen had scrolled.
    for (size_t row = 5; row < r.screen.size(); ++row) {
      if (row == 19) continue;
      EXPECT_EQ(r.screen[row], "") << "row " << row + 1;
    }
    // The first 33 characters are the fields that folding leaves alone; the description behind
    // them is changed.
    EXPECT_EQ(s.read("NEW.BBS").substr(0, 33), line.substr(0, 33));
  }
}
