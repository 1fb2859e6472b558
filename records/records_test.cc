// What each writer of a record writes, its reader reads back: every field
// whole, whatever bytes it holds.
#include "records/records.h"
#include "records/verdicts.h"

#include <gtest/gtest.h>

namespace {

// Fields a hostile upload list or a tool could put in a record.
const std::string kAllBytes = [] {
  // Byte 0 is left out here and has a string of its own in kHostile. The counter is an int because
  // a char could not reach 256 to end the loop.
  std::string all;
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  return all;
}();
// Besides control bytes these try the escape's edges: a percent sign before a dot, one with a
// single digit after it, and one alone. The last string gives its length, 9, because it would
// otherwise end at its NUL. kAllBytes has to be defined above, since it is copied here during
// start-up.
const std::string kHostile[] = {"C:\\UP\\SAVE100%.ZIP", "a\tb\r\nc", "%4", "%", "", kAllBytes,
                                std::string("nul\0in it", 9)};

// A record through its status line and back.
template <typename Record>
Record through_a_line(const Record& written) {
  // Takes the same path as real lines: fields_of, status_line, decode_line, read. The checks are
  // EXPECT because ASSERT cannot be used in a function that returns a value; after a failed read
  // the caller compares against an empty record.
  std::string line = records::status_line(records::fields_of(written));
  // The first CR or LF found must be the last character, which also proves that none from a field
  // got through unescaped.
  EXPECT_EQ(line.find_first_of("\r\n"), line.size() - 1) << "one line, LF at its end";
  records::Fields fields;
  records::decode_line(std::string_view(line).substr(0, line.size() - 1), fields);
  Record read{};
  EXPECT_TRUE(records::read(fields, read));
  return read;
}

// Puts each hostile string into the text fields of the records. Where neighbouring fields get
// different text, such as h and h + "why", a writer and reader that disagree on the order fail
// here.
TEST(Records, EveryStatusRecordReadsBackWhatWasWritten) {
  for (const std::string& h : kHostile) {
    // Adds the string in use to a failure's message, since the line number is the same for all of
    // them.
    SCOPED_TRACE(testing::PrintToString(h));
    records::Failure failure = through_a_line(records::Failure{h, h + "why"});
    EXPECT_EQ(failure.report, h);
    EXPECT_EQ(failure.why, h + "why");
    records::LeftOut left = through_a_line(records::LeftOut{12, "unsafe", h, "message " + h});
    EXPECT_EQ(left.line, 12);
    EXPECT_EQ(left.kind, "unsafe");
    EXPECT_EQ(left.entry, h);
    EXPECT_EQ(left.message, "message " + h);
    records::CaseTwin twin = through_a_line(records::CaseTwin{3, h, "game.zip"});
    EXPECT_EQ(twin.entry, h);
    EXPECT_EQ(twin.tested, "game.zip");
    EXPECT_EQ(through_a_line(records::Refused{h}).message, h);
    EXPECT_EQ(through_a_line(records::CopyFailed{h}).message, h);
    // The two counts differ so that swapping them would show.
    records::Entry entry = through_a_line(records::Entry{'V', 2, 1, "kept", h, h});
    EXPECT_EQ(entry.code, 'V');
    EXPECT_EQ(entry.marked, 2);
    EXPECT_EQ(entry.kept, 1);
    EXPECT_EQ(entry.outcome, "kept");
    EXPECT_EQ(entry.upload, h);
    EXPECT_EQ(entry.detail, h);
    records::Verdict verdict = through_a_line(records::Verdict{"7", h, "untested", "ace", "", "unace", h});
    EXPECT_EQ(verdict.line, "7");
    EXPECT_EQ(verdict.upload, h);
    EXPECT_EQ(verdict.outcome, "untested");
    EXPECT_EQ(verdict.format, "ace");
    EXPECT_EQ(verdict.way, "");
    EXPECT_EQ(verdict.package, "unace");
    EXPECT_EQ(verdict.why, h);
    records::Scanned scanned = through_a_line(records::Scanned{"9", h, "infected", "clamd", h, h + "!"});
    EXPECT_EQ(scanned.line, "9");
    EXPECT_EQ(scanned.folder, h);
    EXPECT_EQ(scanned.outcome, "infected");
    EXPECT_EQ(scanned.scanner, "clamd");
    EXPECT_EQ(scanned.findings, h);
    EXPECT_EQ(scanned.note, h + "!");
    records::Audited audited = through_a_line(records::Audited{20000, 31, h, "infected", h});
    EXPECT_EQ(audited.number, 20000);
    EXPECT_EQ(audited.line, 31);
    EXPECT_EQ(audited.upload, h);
    EXPECT_EQ(audited.verdict, "infected");
    EXPECT_EQ(audited.why, h);
  }
  // These records hold no free text, so one pass outside the loop is enough.
  EXPECT_EQ(through_a_line(records::Uploads{123456}).count, 123456);
  EXPECT_EQ(through_a_line(records::Stamped{7}).count, 7);
  // End has no fields to compare; the checks inside through_a_line are the test.
  through_a_line(records::End{});
}

TEST(Records, AReaderTakesOnlyItsOwnKind) {
  records::Fields entry = records::fields_of(records::Entry{'Z', 1, 0, "deleted", "A.ZIP", ""});
  records::Uploads uploads;
  records::Entry short_entry;
  // The entry has more fields than an uploads line needs, so only the kind word can turn it away.
  EXPECT_FALSE(records::read(entry, uploads));
  // Here the kind is right, but there are three fields where an entry needs seven.
  EXPECT_FALSE(records::read(records::Fields{"entry", "Z", "1"}, short_entry));
  // An empty list must be refused before its first field is looked at.
  EXPECT_FALSE(records::read(records::Fields{}, uploads));
}

// An entry of problems.lst as TESTOR's batch appends it (echo ENTRY >>...,
// the blank before >> kept) is the upload and code FLAGOR takes from it.
TEST(Records, AProblemEntryNamesItsUploadAndCode) {
  for (const char* path : {"C:\\UPLOADS\\GAME.ZIP", "/srv/up/F.ZIP", "D:\\A%%B.ZIP"}) {
    for (char code : {records::kDamaged, records::kInfected}) {
      std::string written;
      records::problem_entry(path, code, written);
      // A view into written, which therefore lives until the comparisons below are done.
      std::string_view read_path;
      char read_code = 0;
      // ASSERT, because the path and code mean nothing once the split has failed.
      ASSERT_TRUE(records::split_entry(written, read_path, read_code)) << written;
      EXPECT_EQ(read_path, path);
      EXPECT_EQ(read_code, code);
    }
  }
}

TEST(Records, TheFaultRecordsFirstLineIsWhatTheToolSaid) {
  // The message holds an escape byte, 0x1B, which must come out as a question mark while the
  // printable characters after it stay.
  std::string line = records::fault_line("2026-03-04 03:31:02", "pkunzip", "cannot write\x1b[2J X");
  EXPECT_EQ(line, "2026-03-04 03:31:02 pkunzip: cannot write?[2J X\r\n");
  // Two records in a row: the result must stop before the first CR and take nothing of the second.
  EXPECT_EQ(records::first_fault_line(line + line), "2026-03-04 03:31:02 pkunzip: cannot write?[2J X");
  // The text before the message takes 19 + 1 + 4 + 2 = 26 characters, so the line end lies beyond
  // 1000 more and the result is cut at the limit.
  std::string long_line = records::fault_line("2026-03-04 03:31:02", "scan", std::string(1000, 'x'));
  EXPECT_EQ(records::first_fault_line(long_line).size(), records::kFaultLineShown);
}

}  // namespace
