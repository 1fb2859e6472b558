#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include "base/ascii.h"
#include "dirlist/dirline.h"
#include "host/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunResult;
using testing_support::Scratch;

// The notices as std::string, so that tests can cut them with substr. Code letter Z in
// problems.lst puts kZ on the line and V puts kV; the tests lay either over 27 characters from
// offset 33, which is columns 34 to 60.
const std::string kZ(dirlist::kDamagedNotice);
const std::string kV(dirlist::kVirusNotice);

RunResult flagor(const Scratch& s, const std::vector<std::string>& args = {"files.bbs", "d:\\up", "tmp.lst"}) {
  return testing_support::run_in(s.path(), FLAGOR_EXE, args);
}

// A file line: the name field, size, date, and the description from
// column 34.
std::string file_line(const std::string& name, const std::string& description) {
  // The resize pads a short name with blanks to 12 columns and would cut a longer one without a
  // word. The fixed text that follows is 21 characters long, so the description starts at offset
  // 12 + 21 = 33. Changing its width would break each replace(33, ...) below.
  std::string l = name;
  l.resize(12, ' ');
  return l + "     12345 12-01-94  " + description;
}

// Ends the last line with CR LF too, which is the form in which the program writes the list back.
// An expected list can therefore be built with the same call as the input.
std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// A failure report opens with a line end of its own, so after "Match found" a blank line stands
// before it. The text stops where the address begins, to be compared with what before_address
// returns.
std::string report(const std::string& text) { return "\n" + text + " in module FLAGOR   at address "; }

// The console up to the failure report's address, which is checked apart.
std::string before_address(const std::string& out) {
  // Output without a report comes back whole, so a missing report shows up as a plain mismatch in
  // the caller.
  size_t at = out.find(" at address ");
  if (at == std::string::npos) return out;
  // The marker is 12 characters, the address 9 and the line end 1. The size check thus also proves
  // that the report is the last thing printed.
  EXPECT_EQ(out.size(), at + 12 + 9 + 1) << out;  // "XXXX:XXXX\n"
  return out.substr(0, at + 12);
}

const std::string kHeading = "Uploads of this week";
// With 33 columns before it the line is 75 characters long. A notice of 27 leaves the last 15,
// "yers, in colour", standing, so tests with this description also show that the tail is
// untouched.
const std::string kGameDesc = "A game of cards for two players, in colour";  // 42 characters

TEST(Flagor, MarksEachMatchedLineAndDeletesTheUpload) {
  Scratch s;
  fs::create_directory(s.path() / "up");
  s.write("up/GAME.ZIP", "pk");
  s.write("TOOL.ARJ", "arj");
  s.write("KEEP.ZIP", "kept");
  const std::string game = file_line("GAME.ZIP", kGameDesc);
  const std::string cont = std::string(31, ' ') + "| and a second line of its description";
  const std::string tool = file_line("TOOL.ARJ", "Disk tools");
  const std::string keep = file_line("KEEP.ZIP", "Kept as it is");
  s.write("files.bbs", crlf({kHeading, game, cont, tool, keep}));
  s.write("problems.lst", s.path().string() + "/up/GAME.ZIP Z \r\nTOOL.ARJ V \r\n");

  RunResult r = flagor(s);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "Match found\nMatch found\n");
  // The short line of TOOL.ARJ is lengthened to hold its notice whole.
  std::string game_marked = game, tool_marked = tool.substr(0, 33) + kV;
  game_marked.replace(33, 27, kZ);
  EXPECT_EQ(s.read("files.bbs"), crlf({kHeading, game_marked, cont, tool_marked, keep}));
  EXPECT_EQ(s.read("TMP.LST"), "");
  EXPECT_FALSE(s.exists("up/GAME.ZIP"));
  EXPECT_FALSE(s.exists("TOOL.ARJ"));
  EXPECT_EQ(s.read("KEEP.ZIP"), "kept");
  EXPECT_TRUE(s.exists("problems.lst"));

  // A second run matches the same lines again, leaves their notices as
  // they are, and finds the uploads gone.
  r = flagor(s);
  EXPECT_EQ(r.out,
            "Match found\nThe line carries a notice already, which stays.\n"
            "Match found\nThe line carries a notice already, which stays.\n");
  EXPECT_EQ(s.read("files.bbs"), crlf({kHeading, game_marked, cont, tool_marked, keep}));
  EXPECT_EQ(s.read("TMP.LST"), "");
}

// A line too short for the notice is lengthened with blanks to hold it
// whole; a longer one keeps what follows column 60.
TEST(Flagor, AShortLineIsLengthenedToHoldTheNotice) {
  Scratch s;
  s.write("F.ZIP", "x");
  const std::string name = "F.ZIP       ";
  // Lines of 70, 60, 59, 45, 34, 33 and 12 characters match; the name
  // alone, shorter than the name field, does not.
  std::vector<std::string> lines;
  for (size_t n : {70, 60, 59, 45, 34, 33, 12}) {
    std::string l = name;
    for (size_t i = 12; i < n; ++i) l.push_back(static_cast<char>('a' + i % 26));
    lines.push_back(l);
  }
  lines.push_back("F.ZIP");
  s.write("files.bbs", crlf(lines));
  s.write("problems.lst", "F.ZIP Z\r\n");
  RunResult r = flagor(s);
  std::string seven;
  for (int i = 0; i < 7; ++i) seven += "Match found\n";
  EXPECT_EQ(r.out, seven);
  std::vector<std::string> want = lines;
  want[0].replace(33, 27, kZ);                // 61 to 70 keep their characters
  want[1].replace(33, 27, kZ);
  for (size_t i = 2; i < 7; ++i) {            // 59 characters down to the name alone
    want[i].resize(33, ' ');
    want[i] += kZ;
  }
  EXPECT_EQ(want[0].substr(60), lines[0].substr(60));
  EXPECT_EQ(s.read("files.bbs"), crlf(want));
  EXPECT_FALSE(s.exists("F.ZIP"));
}

// The first entry has already deleted the upload when the second is taken up. The line is still
// matched and marked, so marking does not depend on the file being there.
TEST(Flagor, LaterEntryOverwritesEarlierNoticeOnOneUpload) {
  Scratch s;
  s.write("F.ZIP", "x");
  const std::string line = file_line("F.ZIP", kGameDesc);
  s.write("files.bbs", crlf({line}));
  s.write("problems.lst", "F.ZIP Z \r\nF.ZIP V \r\n");
  RunResult r = flagor(s);
  EXPECT_EQ(r.out, "Match found\nMatch found\n");
  std::string marked = line;
  marked.replace(33, 27, kV);
  EXPECT_EQ(s.read("files.bbs"), crlf({marked}));
  EXPECT_FALSE(s.exists("F.ZIP"));
}

// The first verdict stands: a later entry for the same line leaves its
// notice, except that a virus notice takes the place of a damage notice.
TEST(Flagor, ANoticeThatIsThereStays) {
  const std::string line = file_line("F.ZIP", kGameDesc);
  // Works on a copy of the line, so each case starts from the same unmarked text.
  auto with = [&](const std::string& notice) { return std::string(line).replace(33, 27, notice); };
  const std::string kept = "Match found\nThe line carries a notice already, which stays.\n";
  // None of these cases creates F.ZIP, so only the notice already on the line decides the outcome.
  // The order of rank is virus over damage: Z then V changes the line, V then Z does not.
  struct Case { std::string before, problems, after, out; } cases[] = {
      {with(kV), "F.ZIP Z \r\n", with(kV), kept},  // a second run: the upload is gone
      {with(kZ), "F.ZIP Z \r\n", with(kZ), kept},
      {with(kZ), "F.ZIP V \r\n", with(kV), "Match found\n"},
      {with(kV), "F.ZIP V \r\n", with(kV), kept},
      // Cut where a short line ends, a notice still counts as one.
      {line.substr(0, 43).replace(33, 10, kV.substr(0, 10)), "F.ZIP Z \r\n",
       line.substr(0, 43).replace(33, 10, kV.substr(0, 10)), kept},
  };
  for (const Case& c : cases) {
    Scratch s;
    s.write("files.bbs", crlf({c.before}));
    s.write("problems.lst", c.problems);
    RunResult r = flagor(s);
    EXPECT_EQ(r.out, c.out) << c.problems;
    EXPECT_EQ(s.read("files.bbs"), crlf({c.after})) << c.problems;
  }
}

// Beside a file whose name differs only in letter case, only the line
// that names the upload's own file exactly is marked, and only that file
// goes.
TEST(Flagor, CaseTwinsMarkOnlyTheExactLine) {
  Scratch s;
  // The twins can exist only where the host tells letter case apart, so elsewhere the test is
  // skipped. The helper also fills the files, and the content "lower" checked at the end proves
  // which of them survived.
  if (!testing_support::make_case_twins(s.path(), "GAME.ZIP", "game.zip"))
    GTEST_SKIP() << "this host finds names without regard to letter case: no case twins";
  const std::string upper = file_line("GAME.ZIP", kGameDesc);
  const std::string lower = file_line("game.zip", kGameDesc);
  // The line in small letters comes first, so a program that took the first match regardless of
  // case would mark the wrong one.
  s.write("files.bbs", crlf({lower, upper}));
  s.write("problems.lst", "GAME.ZIP V \r\n");
  RunResult r = flagor(s);
  EXPECT_EQ(r.out, "Match found\n");
  EXPECT_EQ(s.read("files.bbs"), crlf({lower, std::string(upper).replace(33, 27, kV)}));
  EXPECT_FALSE(s.exists("GAME.ZIP"));
  EXPECT_EQ(s.read("game.zip"), "lower");
}

// While a test tool's fault record stands, problems.lst may hold the
// verdicts of tests that never ran: nothing is marked or deleted.
TEST(Flagor, NothingIsAppliedWhileAToolFaultRecordStands) {
  Scratch s;
  const std::string line = file_line("F.ZIP", kGameDesc);
  s.write("F.ZIP", "sound");
  s.write("files.bbs", crlf({line}));
  s.write("problems.lst", "F.ZIP Z \r\n");
  s.write("toolfail.lst", "2026-03-04 03:31:02 pkunzip: the work folder W is not empty\r\n");
  // The status file is named through the environment. A refusal must reach it as well as the
  // console, as one "refused" line followed by "end".
  RunResult r = testing_support::run_in(s.path(), FLAGOR_EXE, {"files.bbs", "x", "tmp.lst"},
                                        {{"FILEAREA_STATUS_FILE", s / "status"}});
  // The record's own text is quoted inside the message without its line end, so the operator sees
  // the cause in one line.
  const std::string message =
      "toolfail.lst records that a test tool could not work (2026-03-04 03:31:02 pkunzip: the "
      "work folder W is not empty), so problems.lst may call sound uploads damaged or "
      "infected; nothing was marked or deleted. Mend the fault, delete toolfail.lst and "
      "problems.lst, and run the test batch again.";
  EXPECT_EQ(r.out, message + "\n");
  EXPECT_EQ(s.read("status"), "refused\t" + message + "\nend\n");
  EXPECT_EQ(s.read("files.bbs"), crlf({line}));
  EXPECT_EQ(s.read("F.ZIP"), "sound");
  // The refusal comes before the working copy is created, so not even an empty TMP.LST is left
  // behind.
  EXPECT_FALSE(s.exists("TMP.LST"));
  // Once the operator has cleared it, the list is applied.
  fs::remove(s.path() / "toolfail.lst");
  // The same problems.lst now takes effect, which shows that the record alone held it back and
  // that the refused run used nothing up.
  EXPECT_EQ(flagor(s, {"files.bbs", "x", "tmp.lst"}).out, "Match found\n");
  EXPECT_FALSE(s.exists("F.ZIP"));
}

// With a quarantine, the upload is moved there under a name of its own and
// logged with its verdict and the list line as it was; the status file
// tells what became of every entry.
TEST(Flagor, TheQuarantineTakesTheUploadAndLogsIt) {
  Scratch s;
  fs::create_directories(s.path() / "q");
  fs::create_directories(s.path() / "up");
  s.write("up/GAME.ZIP", "infected");
  s.write("up/KEEP.ZIP", "keep");
  s.write("q/GAME.ZIP.taken", "");
  const std::string game = file_line("GAME.ZIP", kGameDesc);
  const std::string keep = file_line("KEEP.ZIP", kGameDesc);
  s.write("files.bbs", crlf({game, keep}));
  const std::string problems = "up\\GAME.ZIP V \r\nup\\GONE.ZIP Z \r\nup\\KEEP.ZIP Z \r\n";
  s.write("problems.lst", problems);
  testing_support::set_read_only(s.path() / "up/KEEP.ZIP", true);
  std::map<std::string, std::string> env = {{"FILEAREA_QUARANTINE", s / "q"},
                                            {"FILEAREA_STATUS_FILE", s / "status"}};
  RunResult r = testing_support::run_in(s.path(), FLAGOR_EXE, {"files.bbs", "x", "tmp.lst"}, env);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(s.path() / "q")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 3u) << r.out;
  const std::string as = names[0];  // GAME.ZIP.YYYY-MM-DD.1
  EXPECT_TRUE(std::regex_match(as, std::regex(R"(GAME\.ZIP\.\d{4}-\d\d-\d\d\.1)"))) << as;
  EXPECT_EQ(names[1], "GAME.ZIP.taken");
  EXPECT_EQ(names[2], "quarantine.log");
  EXPECT_EQ(s.read("q/" + as), "infected");
  EXPECT_FALSE(s.exists("up/GAME.ZIP"));
  EXPECT_EQ(s.read("up/KEEP.ZIP"), "keep");
  // KEEP.ZIP can be neither moved nor deleted: it is still on offer, so its
  // line would not be marked.
  const std::string not_removed =
      "it could not be moved into the quarantine (the file is read-only) and it could not be "
      "deleted (the file is read-only); its line is not marked";
  EXPECT_EQ(r.out, "Match found\nup\\GAME.ZIP is in the quarantine as " + as +
                       "\nup\\KEEP.ZIP: " + not_removed + "\nMatch found\n");
  EXPECT_EQ(s.read("files.bbs"), crlf({std::string(game).replace(33, 27, kV), keep}));
  const std::string when = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)";
  EXPECT_TRUE(std::regex_match(
      s.read("q/quarantine.log"),
      std::regex(when + "\tinfected\tup\\\\GAME\\.ZIP\t" + as + "\r\n" + when +
                 "\tline\tup\\\\GAME\\.ZIP\tGAME\\.ZIP +12345 12-01-94  A game of cards "
                 "for two players, in colour\r\n" + when +
                 "\tdamaged\tup\\\\KEEP\\.ZIP\tKEEP\\.ZIP\\.\\d{4}-\\d\\d-\\d\\d\\.1\r\n" + when +
                 "\tline\tup\\\\KEEP\\.ZIP\tKEEP\\.ZIP +12345 12-01-94  A game of cards "
                 "for two players, in colour\r\n" + when +
                 "\tnot-moved\tup\\\\KEEP\\.ZIP\tthe file is read-only\r\n")))
      << s.read("q/quarantine.log");
  EXPECT_EQ(s.read("status"),
            "entry\tV\t1\t0\tquarantined\tup\\GAME.ZIP\t" + as + "\n"
            "entry\tZ\t0\t0\tmissing\tup\\GONE.ZIP\t\n"
            "entry\tZ\t0\t0\tkept\tup\\KEEP.ZIP\t" + not_removed + "\n"
            "end\n");
  testing_support::set_writable(s.path() / "up/KEEP.ZIP");

  // A quarantine folder that is not there: nothing is done.
  s.write("files.bbs", crlf({game}));
  env["FILEAREA_QUARANTINE"] = s / "nofolder";
  r = testing_support::run_in(s.path(), FLAGOR_EXE, {"files.bbs", "x", "tmp.lst"}, env);
  EXPECT_EQ(r.out, "The quarantine folder " + (s / "nofolder") +
                       " (FILEAREA_QUARANTINE) is not there; nothing was marked or deleted.\n");
  EXPECT_EQ(s.read("files.bbs"), crlf({game}));
}

// An upload the quarantine cannot take is deleted instead, its line marked;
// so is one whose record cannot be written first (nothing is moved without
// one). The console and the status file say which.
TEST(Flagor, WhatTheQuarantineCannotTakeIsDeleted) {
  const std::string game = file_line("GAME.ZIP", kGameDesc);
  struct Case {
    const char* what;
    std::string fault;     // for the host double, or none
    bool log_is_a_folder;  // quarantine.log cannot be opened
    std::string why;
  } cases[] = {
      {"a full quarantine", "move:1:disk-full", false,
       "it could not be moved into the quarantine (Disk full)"},
      {"a log that cannot be written", "", true, "quarantine.log in QUARANTINE could not be written ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    fs::create_directories(s.path() / "q");
    if (c.log_is_a_folder) fs::create_directories(s.path() / "q/quarantine.log");
    s.write("GAME.ZIP", "infected");
    s.write("files.bbs", crlf({game}));
    s.write("problems.lst", "GAME.ZIP V \r\n");
    std::vector<std::string> args = {"files.bbs", "x", "tmp.lst"};
    std::string exe = FLAGOR_EXE;
    if (!c.fault.empty()) {
      args.insert(args.begin(), {c.fault, "flagor"});
      exe = FAULTRUN_EXE;
    }
    RunResult r = testing_support::run_in(
        s.path(), exe, args, {{"FILEAREA_QUARANTINE", s / "q"}, {"FILEAREA_STATUS_FILE", s / "status"}});
    std::string why = c.why;
    if (size_t at = why.find("QUARANTINE"); at != std::string::npos) why.replace(at, 10, s / "q");
    const std::string head = "Match found\nGAME.ZIP: " + why, tail = "; it was deleted instead\n";
    EXPECT_EQ(r.out.rfind(head, 0), 0u) << r.out;
    ASSERT_GE(r.out.size(), head.size() + tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
    EXPECT_FALSE(s.exists("GAME.ZIP"));
    EXPECT_EQ(s.read("files.bbs"), crlf({std::string(game).replace(33, 27, kV)}));
    EXPECT_EQ(s.read("status").rfind("entry\tV\t1\t0\tdeleted\tGAME.ZIP\t" + why, 0), 0u) << s.read("status");
    // Nothing of the upload is in the quarantine.
    std::vector<std::string> in_quarantine;
    for (const auto& e : fs::directory_iterator(s.path() / "q")) in_quarantine.push_back(e.path().filename().string());
    EXPECT_EQ(in_quarantine, std::vector<std::string>{"quarantine.log"});
  }
  // With the full quarantine, the record says the move never happened.
  Scratch s;
  fs::create_directories(s.path() / "q");
  s.write("GAME.ZIP", "infected");
  s.write("files.bbs", crlf({game}));
  s.write("problems.lst", "GAME.ZIP V \r\n");
  testing_support::run_in(s.path(), FAULTRUN_EXE, {"move:1:disk-full", "flagor", "files.bbs", "x", "tmp.lst"},
                          {{"FILEAREA_QUARANTINE", s / "q"}});
  const std::string when = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)";
  EXPECT_TRUE(std::regex_match(
      s.read("q/quarantine.log"),
      std::regex(when + "\tinfected\tGAME\\.ZIP\tGAME\\.ZIP\\.[-0-9]+\\.1\r\n" + when +
                 "\tline\tGAME\\.ZIP\tGAME\\.ZIP +12345 12-01-94  A game[^\r]*\r\n" + when +
                 "\tnot-moved\tGAME\\.ZIP\tDisk full\r\n")))
      << s.read("q/quarantine.log");
}

// An entry U (the nightly command's, for an upload that could not be
// tested) puts the upload into the quarantine and its notice on the line;
// it gives way to a damage or virus notice and never takes their place.
// Without a quarantine the upload and its line are left alone.
TEST(Flagor, AnUntestedUploadGoesIntoTheQuarantineNeverAway) {
  const std::string game = file_line("GAME.ZIP", kGameDesc), tool = file_line("TOOL.ARJ", "Tools");
  const std::string bad = std::string(file_line("BAD.ZIP", kGameDesc)).replace(33, 27, kV);
  const std::string kU(dirlist::kUntestedNotice);
  Scratch s;
  fs::create_directories(s.path() / "q");
  for (const char* f : {"GAME.ZIP", "TOOL.ARJ", "BAD.ZIP"}) s.write(f, f);
  s.write("files.bbs", crlf({game, tool, bad}));
  s.write("problems.lst", "GAME.ZIP U \r\nTOOL.ARJ U \r\nTOOL.ARJ Z \r\nBAD.ZIP U \r\n");
  std::map<std::string, std::string> env = {{"FILEAREA_STATUS_FILE", s / "status"}};

  // No quarantine: nothing changes, and the status file says why.
  RunResult r = testing_support::run_in(s.path(), FLAGOR_EXE, {"files.bbs", "x", "tmp.lst"}, env);
  const std::string left = " is untested and there is no quarantine (FILEAREA_QUARANTINE): it stays, its line not marked\n";
  EXPECT_EQ(r.out, "GAME.ZIP" + left + "TOOL.ARJ" + left + "Match found\n" + "BAD.ZIP" + left);
  EXPECT_EQ(s.read("files.bbs"), crlf({game, tool.substr(0, 33) + kZ, bad}));
  EXPECT_TRUE(s.exists("GAME.ZIP"));
  EXPECT_TRUE(s.exists("BAD.ZIP"));
  EXPECT_FALSE(s.exists("TOOL.ARJ"));  // damaged: deleted
  const std::string why = "untested, and there is no quarantine to take it; its line is not marked";
  EXPECT_EQ(s.read("status"), "entry\tU\t0\t0\tkept\tGAME.ZIP\t" + why + "\n" +
                                  "entry\tU\t0\t0\tkept\tTOOL.ARJ\t" + why + "\n" +
                                  "entry\tZ\t1\t0\tdeleted\tTOOL.ARJ\t\n" +
                                  "entry\tU\t0\t0\tkept\tBAD.ZIP\t" + why + "\nend\n");

  // With a quarantine.
  s.write("TOOL.ARJ", "TOOL.ARJ");
  s.write("files.bbs", crlf({game, tool, bad}));
  fs::remove(s.path() / "status");
  env["FILEAREA_QUARANTINE"] = s / "q";
  r = testing_support::run_in(s.path(), FLAGOR_EXE, {"files.bbs", "x", "tmp.lst"}, env);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(s.path() / "q")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 4u) << r.out;
  EXPECT_EQ(names[0].rfind("BAD.ZIP.", 0), 0u);
  EXPECT_EQ(names[1].rfind("GAME.ZIP.", 0), 0u);
  EXPECT_EQ(names[2].rfind("TOOL.ARJ.", 0), 0u);
  EXPECT_EQ(r.out, "Match found\nGAME.ZIP is in the quarantine as " + names[1] + "\n" +
                       "TOOL.ARJ is in the quarantine as " + names[2] + "\nMatch found\n" +
                       "Match found\n" +  // TOOL.ARJ Z: its upload gone already
                       "BAD.ZIP is in the quarantine as " + names[0] + "\nMatch found\n" +
                       "The line carries a notice already, which stays.\n");
  EXPECT_EQ(s.read("files.bbs"), crlf({std::string(game).replace(33, 27, kU), tool.substr(0, 33) + kZ, bad}));
  EXPECT_EQ(s.read("status"), "entry\tU\t1\t0\tquarantined\tGAME.ZIP\t" + names[1] + "\n" +
                                  "entry\tU\t1\t0\tquarantined\tTOOL.ARJ\t" + names[2] + "\n" +
                                  "entry\tZ\t1\t0\tmissing\tTOOL.ARJ\t\n" +
                                  "entry\tU\t0\t1\tquarantined\tBAD.ZIP\t" + names[0] + "\nend\n");
  EXPECT_NE(s.read("q/quarantine.log").find("\tuntested\tGAME.ZIP\t" + names[1] + "\r\n"), std::string::npos);

  // An untested upload the quarantine cannot take stays, its line unmarked.
  s.write("GAME.ZIP", "GAME.ZIP");
  s.write("files.bbs", crlf({game}));
  s.write("problems.lst", "GAME.ZIP U \r\n");
  r = testing_support::run_in(s.path(), FAULTRUN_EXE, {"move:1:disk-full", "flagor", "files.bbs", "x", "tmp.lst"}, env);
  EXPECT_EQ(r.out, "Match found\nGAME.ZIP: it could not be moved into the quarantine (Disk full); an "
                   "untested upload is never deleted, and its line is not marked\n");
  EXPECT_EQ(s.read("files.bbs"), crlf({game}));
  EXPECT_EQ(s.read("GAME.ZIP"), "GAME.ZIP");
}

// Entries are taken against the upload folder as it is when FLAGOR
// starts: a second entry for one of two case twins finds it gone, and
// never takes the other twin, which no test found at fault.
TEST(Flagor, ASecondEntryNeverTakesTheOtherCaseTwin) {
  Scratch s;
  if (!testing_support::make_case_twins(s.path(), "GAME.ZIP", "game.zip"))
    GTEST_SKIP() << "this host finds names without regard to letter case: no case twins";
  const std::string upper = file_line("GAME.ZIP", kGameDesc), lower = file_line("game.zip", kGameDesc);
  s.write("files.bbs", crlf({lower, upper}));
  s.write("problems.lst", "GAME.ZIP Z \r\nGAME.ZIP V \r\n");
  RunResult r = flagor(s);
  EXPECT_EQ(r.out, "Match found\nMatch found\n");
  EXPECT_EQ(s.read("files.bbs"), crlf({lower, std::string(upper).replace(33, 27, kV)}));
  EXPECT_FALSE(s.exists("GAME.ZIP"));
  EXPECT_EQ(s.read("game.zip"), "lower");
}

// The code letter decides only about the notice, and in capitals only: a small z or v marks
// nothing. The upload is deleted all the same, whatever the letter.
TEST(Flagor, CodeLetterOtherThanZOrVOnlyMatches) {
  for (std::string letter : {"z", "v", "X", "1"}) {
    Scratch s;
    s.write("F.ZIP", "x");
    const std::string line = file_line("F.ZIP", kGameDesc);
    s.write("files.bbs", crlf({line}));
    s.write("problems.lst", "F.ZIP " + letter + " \r\n");
    RunResult r = flagor(s);
    EXPECT_EQ(r.out, "Match found\n") << letter;
    EXPECT_EQ(s.read("files.bbs"), crlf({line})) << letter;
    EXPECT_FALSE(s.exists("F.ZIP")) << letter;
  }
}

TEST(Flagor, NameKeyMatchesLettersInEitherCase) {
  const std::string upper = file_line("INFECT.ZIP", kGameDesc);
  const std::string lower = file_line("infect.zip", kGameDesc);
  const std::string mixed = file_line("Infect.Zip", kGameDesc);
  const std::string longer = file_line("INFECT.ZIPX", kGameDesc);
  const std::string accent = file_line("\x80T\xE9.ZIP", kGameDesc);  // code page 437's C and e accented
  const std::string list = crlf({upper, lower, mixed, longer, accent});
  // Takes the line by value, so the shared lines stay unmarked for the other cases.
  auto z = [](std::string l) { return l.replace(33, 27, kZ); };
  struct Case { std::string entry; std::vector<std::string> marked; } cases[] = {
      {"c:\\files\\infect.zip Z", {z(upper), z(lower), z(mixed), longer, accent}},
      {"D:\\UP\\INFECT.ZIP Z", {z(upper), z(lower), z(mixed), longer, accent}},
      {"\x80t\xE9.zip Z", {upper, lower, mixed, longer, z(accent)}},
      {"\x87T\xE9.ZIP Z", {upper, lower, mixed, longer, accent}},  // above 7Fh: exactly
      {"\x80T\x90.ZIP Z", {upper, lower, mixed, longer, accent}},
  };
  for (const Case& c : cases) {
    Scratch s;
    s.write("files.bbs", list);
    s.write("problems.lst", c.entry + " \r\n");  // drives C and D are not mapped: no delete
    RunResult r = flagor(s);
    EXPECT_EQ(s.read("files.bbs"), crlf(c.marked)) << c.entry;
  }
  // The upload the entry names goes, whatever the case of either side.
  Scratch s;
  // There is no case twin here, so the entry in capitals finds the file in small letters and,
  // unlike in the twins test, all three spellings in the list are matched.
  s.write("infect.zip", "x");
  s.write("files.bbs", list);
  s.write("problems.lst", "INFECT.ZIP V \r\n");
  EXPECT_EQ(flagor(s).out, "Match found\nMatch found\nMatch found\n");
  EXPECT_FALSE(s.exists("infect.zip"));
}

TEST(Flagor, EntriesThatNameNoFileChangeNothingButCount) {
  Scratch s;
  fs::create_directory(s.path() / "up");
  // Files named Z and V catch a program that takes the code letter for the file name when an entry
  // has no name in front of it.
  s.write("Z", "a file named like the code letter");
  s.write("V", "another");
  s.write("ABCDEFGHIJ.ZIP", "long name");
  s.write("F.ZIP", "x");
  const std::string heading = kHeading;
  const std::string cont = std::string(31, ' ') + "| continued description";
  const std::string blanks = std::string(40, ' ');
  // ABCDEFGHIJ.ZIP has 14 characters and its first 12 are exactly this name field. The line must
  // stay unmarked, although the upload itself is deleted.
  const std::string cut = file_line("ABCDEFGHIJ.Z", kGameDesc);  // what a cut name would match
  const std::string f = file_line("F.ZIP", kGameDesc);
  const std::string list = crlf({heading, cont, blanks, cut, f});
  s.write("files.bbs", list);
  s.write("problems.lst",
          " Z \r\n"               // an empty upload list entry
          "\r\n"                  // an empty line
          "\" V\"\r\n"            // no file path at all
          "UP\\ Z \r\n"           // a directory, no file name
          "UP/ V \r\n"
          "D: Z \r\n"
          "ABCDEFGHIJ.ZIP Z \r\n"  // too long for a name field: matches nothing
          "F.ZIP V \r\n");
  RunResult r = flagor(s);
  // Only the last entry matches. That it does also shows that the odd entries before it neither
  // end the run nor put the reading out of step.
  EXPECT_EQ(r.out, "Match found\n");
  std::string marked = f;
  marked.replace(33, 27, kV);
  EXPECT_EQ(s.read("files.bbs"), crlf({heading, cont, blanks, cut, marked}));
  EXPECT_EQ(s.read("TMP.LST"), "");
  EXPECT_TRUE(s.exists("Z"));
  EXPECT_TRUE(s.exists("V"));
  EXPECT_TRUE(fs::is_directory(s.path() / "up"));
  EXPECT_FALSE(s.exists("ABCDEFGHIJ.ZIP"));
  EXPECT_FALSE(s.exists("F.ZIP"));
}

TEST(Flagor, ProblemListForms) {
  // Quoted entries, commas, Ctrl-Z, no line end at the end: the entries
  // handled are the ones the reading rules give.
  const std::string a = file_line("A.ZIP", kGameDesc), b = file_line("B.ZIP", kGameDesc),
                    c = file_line("C.ZIP", kGameDesc);
  auto z = [](std::string l) { return l.replace(33, 27, kZ); };
  auto v = [](std::string l) { return l.replace(33, 27, kV); };
  // Where a letter follows 1Ah the literal is split in two, because a hex escape would otherwise
  // take in the C as a further digit. In that case the stray 1Ah stays with the name, so C.ZIP is
  // not matched while the entry after it is.
  struct Case { std::string problems; std::vector<std::string> list; int matches; } cases[] = {
      {"A.ZIP Z,B.ZIP V", {z(a), v(b), c}, 2},
      {"\"A.ZIP Z\", \"C.ZIP V\"\r\n", {z(a), b, v(c)}, 2},
      {"  A.ZIP Z \r\nB.ZIP V\x1a\x1a", {z(a), v(b), c}, 2},  // the end-of-file mark, padded
      {"A.ZIP Z\r\n\x1a" "C.ZIP V\r\nB.ZIP V\r\n", {z(a), v(b), c}, 2},  // a stray 1Ah ends nothing
      {"\x1a\x1a", {a, b, c}, 0},
      {"", {a, b, c}, 0},
      {"A.ZIP\tZ\r\nB.ZIP Z\r\n", {a, z(b), c}, 1},  // a tab is no blank
      {"C.ZIP  x V\r\n", {a, b, v(c)}, 1},          // what stands between is ignored
  };
  for (const Case& k : cases) {
    Scratch s;
    s.write("files.bbs", crlf({a, b, c}));
    s.write("problems.lst", k.problems);
    RunResult r = flagor(s);
    std::string m;
    // Each line in this list has a different name, so the count of matches is also the count of
    // entries that were read as a name with a line of its own.
    for (int i = 0; i < k.matches; ++i) m += "Match found\n";
    EXPECT_EQ(r.out, m) << testing::PrintToString(k.problems);
    EXPECT_EQ(s.read("files.bbs"), crlf(k.list)) << testing::PrintToString(k.problems);
    EXPECT_EQ(s.read("TMP.LST"), "");
  }
}

// Every pass writes the whole list anew, even when no line matches, so lines that are not marked
// are put into standard form too: CR LF is added at the end, NUL bytes and a closing run of 1Ah
// are dropped. A lone LF does not end a line.
TEST(Flagor, ListIsRewrittenByTheLineRules) {
  const std::string f = file_line("F.ZIP", kGameDesc);
  std::string marked = f;
  marked.replace(33, 27, kZ);
  // The NUL case gives its length, 5, since a string built from the bare literal would stop at the
  // NUL. The line of 100000 characters must come through uncut.
  struct Case { std::string before, after; } cases[] = {
      {"", ""},
      {f, marked + "\r\n"},                                   // no line end at the end
      {f + "\r\nA\r\nB\x1a" "C\r\nD\r\n", marked + "\r\nA\r\nB\x1a" "C\r\nD\r\n"},  // a stray 1Ah
      {f + "\r\nA\r\n\x1a\x1a\x1a", marked + "\r\nA\r\n"},  // the end-of-file mark, padded
      {"one\ntwo\n", "one\ntwo\n\r\n"},                       // LF-only: one line
      {std::string("x\0y\r\n", 5), "xy\r\n"},
      {std::string(100000, 'L') + "\r\n", std::string(100000, 'L') + "\r\n"},
  };
  for (const Case& c : cases) {
    Scratch s;
    s.write("F.ZIP", "x");
    s.write("files.bbs", c.before);
    s.write("problems.lst", "F.ZIP Z \r\n");
    flagor(s);
    EXPECT_EQ(s.read("files.bbs"), c.after) << testing::PrintToString(c.before.substr(0, 40));
    EXPECT_EQ(s.read("TMP.LST"), "");
    // An empty list has no line to go with the delete.
    EXPECT_EQ(s.exists("F.ZIP"), c.before.empty());
  }
}

// ------------------------------------------- the entries one after another
//
// What FLAGOR must give is what applying the entries one after another
// gives: for each, a pass over the whole list that marks its lines, prints
// "Match found" for each, deletes its upload once the first line is
// written, and a copy back. The reference below does that on a model of
// the current folder (the names of its files) and of the list (its lines),
// and the table runs FLAGOR and the reference on the same lists and
// entries and compares everything either leaves: the list, tempdirfile,
// the console, the uploads left and the status file.

struct Applied {
  std::string list, tmp, out, status;
  std::set<std::string> files;
};

std::string folded(std::string_view s) { return ascii::lowered(std::string(s)); }

// The weight of a notice: a line keeps its own unless the entry's weighs more.
int weight(char code) { return static_cast<int>(std::string_view(" UZV").find(code)); }

Applied one_after_another(std::vector<std::string> lines, std::set<std::string> files,
                          const std::vector<std::string>& entries) {
  const std::map<std::string, std::string> own = {
      {"files.bbs", "FILES.BBS"},       {"tmp.lst", "TMP.LST"},
      {"problems.lst", "problems.lst"}, {"testfils.lst", "testfils.lst"},
      {"testfils.bat", "testfils.bat"}, {"toolfail.lst", "toolfail.lst"}};
  Applied a;
  for (const std::string& entry : entries) {
    const size_t blank = entry.find(' ');
    const char code = blank == std::string::npos ? ' ' : entry.back();
    const std::string name = blank == std::string::npos ? "" : entry.substr(0, blank);
    long marked = 0, kept = 0;
    std::string outcome = "missing", detail;
    // The file the entry reaches: its own name, else one that differs in case.
    std::string file;
    size_t variants = 0;
    for (const std::string& f : files) {
      if (folded(f) != folded(name)) continue;
      ++variants;
      if (file.empty() || f == name) file = f;
    }
    bool names_file = !name.empty(), can_match = names_file && name.size() <= 12;
    std::string key = name;
    bool exact = false;
    if (names_file && own.count(folded(name))) {
      a.out += name + " is one of the check's own files (" + own.at(folded(name)) +
               "): not marked, not deleted\n";
      names_file = can_match = false;
      detail = own.at(folded(name));
    } else if (variants > 1) {
      exact = true;
      key = file;
    }
    key.resize(12, ' ');
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string& l = lines[i];
      const std::string field = l.substr(0, 12);
      if (can_match && l.size() >= 12 && (exact ? field == key : folded(field) == folded(key))) {
        a.out += "Match found\n";
        if (code == 'Z' || code == 'V') {
          if (weight(dirlist::notice_of(l)) >= weight(code)) {
            ++kept;
            a.out += "The line carries a notice already, which stays.\n";
          } else {
            if (l.size() < 60) l.resize(60, ' ');
            l.replace(33, 27, code == 'Z' ? kZ : kV);
            ++marked;
          }
        }
      }
      if (i > 0) continue;
      if (!names_file) {
        outcome = detail.empty() ? "no-file" : "own-file";
      } else if (!file.empty() && files.erase(file)) {
        outcome = "deleted";
      }
    }
    a.status += "entry\t" + std::string(1, code) + "\t" + std::to_string(marked) + "\t" +
                std::to_string(kept) + "\t" + outcome + "\t" + name + "\t" + detail + "\n";
  }
  a.status += "end\n";
  a.list = crlf(lines);
  a.files = files;
  return a;
}

std::set<std::string> files_in(const Scratch& s) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(s.path())) names.insert(e.path().filename().string());
  return names;
}

TEST(Flagor, OnePassGivesWhatTheEntriesOneAfterAnotherGive) {
  const std::string game = file_line("GAME.ZIP", kGameDesc), lower = file_line("game.zip", kGameDesc);
  const std::string tool = file_line("TOOL.ARJ", "Disk tools");  // too short for a notice
  const std::string big = file_line("BIG.LZH", kGameDesc + ", and more after column sixty");
  auto with = [](std::string l, const std::string& notice) { return l.replace(33, 27, notice); };
  const std::string cont = std::string(31, ' ') + "| its description goes on";
  struct Case {
    const char* what;
    std::vector<std::string> list;
    std::vector<std::string> files;
    std::vector<std::string> entries;
    bool twins = false;  // needs a host that tells names apart by case
  } cases[] = {
      {"two uploads, one line each", {kHeading, game, cont, tool, big}, {"GAME.ZIP", "TOOL.ARJ"},
       {"GAME.ZIP Z", "TOOL.ARJ V"}},
      {"notices already there",
       {with(game, kV), with(file_line("OLD.ZIP", kGameDesc), kZ), with(big, kZ),
        file_line("CUT.ZIP", "\xF0\xF0\xF0VIR"), with(file_line("U.ZIP", kGameDesc), std::string(dirlist::kUntestedNotice))},
       {"BIG.LZH"},
       {"GAME.ZIP Z", "OLD.ZIP Z", "BIG.LZH V", "CUT.ZIP Z", "U.ZIP Z", "OLD.ZIP V"}},
      {"one upload twice, and Z then V", {game, tool, cont, game, with(tool, kZ)}, {"GAME.ZIP", "TOOL.ARJ"},
       {"GAME.ZIP Z", "TOOL.ARJ Z", "GAME.ZIP Z", "TOOL.ARJ V", "GAME.ZIP V", "game.zip V"}},
      {"letter case and other code letters", {game, lower, file_line("Game.Zip", "short"), tool},
       {"game.zip", "TOOL.ARJ"}, {"GAME.ZIP V", "tool.arj x", "TOOL.ARJ z", "NONE.ZIP Z"}},
      {"case twins", {lower, game, tool, file_line("GAME.ZIP", "Its second line")},
       {"GAME.ZIP", "game.zip", "TOOL.ARJ"}, {"GAME.ZIP V", "TOOL.ARJ Z"}, true},
      {"own files and names that fit no name field",
       {file_line("TMP.LST", "the work file"), file_line("ABCDEFGHIJ.Z", kGameDesc), game},
       {"ABCDEFGHIJ.ZIP", "GAME.ZIP"},
       {"TMP.LST V", "files.bbs Z", "problems.lst V", "ABCDEFGHIJ.ZIP Z", "Z", "GAME.ZIP V"}},
      {"the upload's line first, no line at all, and the end", {game}, {"GAME.ZIP", "LOST.ZIP"},
       {"LOST.ZIP Z", "GAME.ZIP Z"}},
      {"an empty list", {}, {"GAME.ZIP"}, {"GAME.ZIP V"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    for (const std::string& f : c.files) s.write(f, f);
    if (c.twins && files_in(s).size() != c.files.size()) {
      std::cout << "[  SKIPPED ] " << c.what << ": this host finds names without regard to case\n";
      continue;
    }
    std::string problems;
    for (const std::string& e : c.entries) problems += e + " \r\n";
    s.write("problems.lst", problems);
    s.write("files.bbs", crlf(c.list));
    std::set<std::string> files(c.files.begin(), c.files.end());
    Applied want = one_after_another(c.list, files, c.entries);
    RunResult r = testing_support::run_in(s.path(), FLAGOR_EXE, {"files.bbs", "x", "tmp.lst"},
                                          {{"FILEAREA_STATUS_FILE", s / "status"}});
    EXPECT_EQ(r.out, want.out);
    EXPECT_EQ(s.read("files.bbs"), want.list);
    EXPECT_EQ(s.read("TMP.LST"), "");
    EXPECT_EQ(s.read("status"), want.status);
    want.files.insert({"files.bbs", "problems.lst", "TMP.LST", "status"});
    EXPECT_EQ(files_in(s), want.files);

    // A copy back that fails: the list stays as it was and no upload goes;
    // tempdirfile holds the list with every entry applied.
    if (c.entries.size() < 2) continue;
    Scratch t;
    for (const std::string& f : c.files) t.write(f, f);
    t.write("problems.lst", problems);
    t.write("files.bbs", crlf(c.list));
    r = testing_support::run_in(t.path(), FAULTRUN_EXE,
                                {"begin-replace:1:disk-full", "flagor", "files.bbs", "x", "tmp.lst"},
                                {{"FILEAREA_STATUS_FILE", t / "status"}});
    const std::string message =
        "The updated list could not be copied to FILES.BBS; FILES.BBS is as it was before this "
        "run. No upload was removed.";
    EXPECT_EQ(r.out, want.out + message + "\nThe updated list is in TMP.LST.\n");
    EXPECT_EQ(t.read("files.bbs"), crlf(c.list));
    EXPECT_EQ(t.read("TMP.LST"), want.list);
    EXPECT_EQ(t.read("status"), "copy-failed\t" + message + " The updated list is in TMP.LST.\nend\n");
    files.insert({"files.bbs", "problems.lst", "TMP.LST", "status"});
    EXPECT_EQ(files_in(t), files);
  }
}

TEST(Flagor, UsageWithoutCommandWords) {
  const std::string usage =
      "Syntax:\n"
      "flagor dirfile dirpath tempdirfile\n"
      "\n"
      "where;\n"
      "  dirfile = The complete fspec of your dir list file\n"
      "  dirpath = The drive & path to the directory to be processed\n"
      "  tempdirfile = The complete fspec of the new directory file to be created\n"
      "  problems.lst = The list of failed uploads, read from the current directory\n";
  // No words, an empty word and a blank word all count as no command line. The usage text is
  // printed with exit code 0, and the entry that stands ready in problems.lst is not applied.
  for (std::vector<std::string> args : {std::vector<std::string>{}, {""}, {" "}}) {
    Scratch s;
    s.write("problems.lst", "F.ZIP Z\r\n");
    s.write("F.ZIP", "x");
    RunResult r = flagor(s, args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, usage);
    EXPECT_TRUE(s.exists("F.ZIP"));
  }
}

// The names are checked before the first entry is applied, so after each of these failures the
// list and the upload are as they were and there is no working copy. The exit code is 0 even so; a
// caller has to look at the output to notice the failure.
TEST(Flagor, FailuresBeforeAnyPassChangeNothing) {
  const std::string list = crlf({kHeading, file_line("F.ZIP", kGameDesc)});
  // With fewer than three words the name of the working copy is empty, which gives the bad file
  // name report. The last three cases name the list itself as the working copy, which must be
  // refused however it is spelled, since writing the copy would destroy the list being read.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool problems, dirfile;
    std::string failure;
    std::string err;  // the line on standard error
  } cases[] = {
      {"no problems.lst", {"files.bbs", "x", "tmp.lst"}, false, true, "File not found",
       "flagor: problems.lst: No such file or directory"},
      {"no dirfile", {"missing.bbs", "x", "tmp.lst"}, true, true, "File not found",
       "flagor: MISSING.BBS: No such file or directory"},
      {"dirfile's folder missing", {"nodir\\files.bbs", "x", "tmp.lst"}, true, true, "Path not found",
       "flagor: NODIR\\FILES.BBS: No such file or directory"},
      {"one word", {"files.bbs"}, true, true, "Bad file name or number",
       "flagor: (no file name): Bad file name or number"},
      {"two words", {"files.bbs", "x"}, true, true, "Bad file name or number",
       "flagor: (no file name): Bad file name or number"},
      {"same text twice", {"files.bbs", "x", "files.bbs"}, true, true, "File already open",
       "flagor: FILES.BBS: File already open"},
      {"same file, other text", {"files.bbs", "x", "./FILES.BBS"}, true, true, "File already open",
       "flagor: ./FILES.BBS: File already open"},
      {"same file by a link", {"files.bbs", "x", "link.bbs"}, true, true, "File already open",
       "flagor: LINK.BBS: File already open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    if (c.problems) s.write("problems.lst", "F.ZIP Z\r\n");
    s.write("files.bbs", list);
#ifdef _WIN32  // (no symbolic links for a test to make; a hard link is a link too)
    fs::create_hard_link(s.path() / "files.bbs", s.path() / "link.bbs");
#else
    fs::create_symlink("files.bbs", s.path() / "link.bbs");
#endif
    s.write("F.ZIP", "x");
    RunResult r = flagor(s, c.args);
    EXPECT_EQ(r.exit_code, 0);
    // The console carries the report with its address, while standard error has one line that
    // names the file, in capitals if it came from the command line.
    EXPECT_EQ(before_address(r.out), report(c.failure));
    EXPECT_EQ(r.err, c.err + "\n");
    EXPECT_EQ(s.read("files.bbs"), list);
    EXPECT_FALSE(s.exists("TMP.LST"));
    EXPECT_TRUE(s.exists("F.ZIP"));
  }
}

// An empty line or a closing 1Ah lets the run end quietly, but blanks with nothing after them
// promise an entry that never comes, and that is reported as a failure.
TEST(Flagor, BlanksWhereAnEntryShouldBeginEndTheRun) {
  Scratch s;
  const std::string f = file_line("F.ZIP", kGameDesc);
  s.write("files.bbs", crlf({f}));
  s.write("problems.lst", "F.ZIP Z\r\n   ");
  RunResult r = flagor(s);
  // The match of the first entry is printed before the report, so that pass was complete when the
  // reading failed.
  EXPECT_EQ(before_address(r.out), "Match found\n" + report("Input past end of file"));
  // The completed pass stands; the failure comes before the next one
  // writes a line.
  std::string marked = f;
  marked.replace(33, 27, kZ);
  EXPECT_EQ(s.read("files.bbs"), crlf({marked}));
  EXPECT_EQ(s.read("TMP.LST"), "");
}

TEST(Flagor, FailedCopyStopsWithTheListKept) {
  Scratch s;
  s.write("F.ZIP", "x");
  s.write("G.ZIP", "y");
  const std::string f = file_line("F.ZIP", kGameDesc), g = file_line("G.ZIP", kGameDesc);
  s.write("files.bbs", crlf({f, g}));
  testing_support::set_read_only(s.path() / "files.bbs", true);
  s.write("problems.lst", "F.ZIP Z \r\nG.ZIP V \r\n");
  RunResult r = flagor(s);
  EXPECT_EQ(r.out,
            "Match found\nMatch found\n"
            "The updated list could not be copied to FILES.BBS; FILES.BBS is as it was before "
            "this run. No upload was removed.\n"
            "The updated list is in TMP.LST.\n");
  EXPECT_EQ(s.read("files.bbs"), crlf({f, g}));
  EXPECT_EQ(s.read("TMP.LST"), crlf({std::string(f).replace(33, 27, kZ), std::string(g).replace(33, 27, kV)}));
  // The uploads go only once the list says so.
  EXPECT_TRUE(s.exists("F.ZIP"));
  EXPECT_TRUE(s.exists("G.ZIP"));
}

// An entry that names the list, its working copy or another of the check's
// own files is never marked or deleted as an upload; the entries after it
// are applied as ever.
TEST(Flagor, TheChecksOwnFilesAreNeverUploads) {
  // The list holds lines for TMP.LST and NEW.BBS, so without the guard these entries would match
  // and be marked.
  const std::string f = file_line("F.ZIP", kGameDesc);
  const std::string tmp = file_line("TMP.LST", "the name of the work file");
  const std::string own = file_line("NEW.BBS", "the name of the new list");
  std::string marked = f;
  marked.replace(33, 27, kZ);
  Scratch s;
  s.write("F.ZIP", "x");
  s.write("NEW.BBS", "last night's new list");
  s.write("files.bbs", crlf({tmp, own, f}));
  s.write("problems.lst", "TMP.LST V \r\nfiles.bbs V \r\nNEW.BBS V \r\nproblems.lst Z \r\nF.ZIP Z \r\n");
  // The variable adds names to the guard, separated by "|". The first is on a drive that is not
  // there and must not keep the second from being used. The list, the working copy and
  // problems.lst are guarded without being named in it.
  RunResult r = testing_support::run_in(s.path(), FLAGOR_EXE, {"files.bbs", "d:\\up", "tmp.lst"},
                                        {{"FILEAREA_OWN_FILES", "c:\\nodrive|NEW.BBS"}});
  // Each refusal gives the name as the entry has it and, in brackets, as the program knows it:
  // files.bbs against FILES.BBS.
  EXPECT_EQ(r.out,
            "TMP.LST is one of the check's own files (TMP.LST): not marked, not deleted\n"
            "files.bbs is one of the check's own files (FILES.BBS): not marked, not deleted\n"
            "NEW.BBS is one of the check's own files (NEW.BBS): not marked, not deleted\n"
            "problems.lst is one of the check's own files (problems.lst): not marked, not deleted\n"
            "Match found\n");
  EXPECT_EQ(s.read("files.bbs"), crlf({tmp, own, marked}));
  EXPECT_EQ(s.read("NEW.BBS"), "last night's new list");
  EXPECT_EQ(s.read("TMP.LST"), "");
  EXPECT_TRUE(s.exists("problems.lst"));
  EXPECT_FALSE(s.exists("F.ZIP"));
}

TEST(Flagor, ClearsTheScreenFirstOnATerminal) {
  if (const char* why = testing_support::why_no_terminal()) GTEST_SKIP() << why;
  Scratch s;
  s.write("files.bbs", crlf({file_line("F.ZIP", kGameDesc)}));
  s.write("problems.lst", "F.ZIP Z\r\n");
  testing_support::RunOptions o;
  o.cwd = s.path();
  auto t = testing_support::run_on_terminal(FLAGOR_EXE, {"files.bbs", "x", "tmp.lst"}, o);
  // rfind from position 0 tests for a prefix. The sequence moves the cursor home and clears the
  // screen, and it has to come before any other output; the other tests, whose output is captured,
  // expect none of it.
  EXPECT_EQ(t.run.out.rfind("\x1b[H\x1b[2J", 0), 0u) << t.run.out;
  EXPECT_NE(t.run.out.find("Match found"), std::string::npos);
}

}  // namespace
