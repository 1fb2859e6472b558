#include "flagor/problems.h"

#include <gtest/gtest.h>

#include "host/testing/testing.h"
#include "records/records.h"

namespace {

using testing_support::Scratch;
using namespace std::string_literals;

// Every entry a problems.lst gives, read as FLAGOR does: an entry while the
// file is not at its end.
std::vector<std::string> entries_of(const std::string& bytes) {
  Scratch s;
  s.write("problems.lst", bytes);
  rt::InputFile in;
  in.open(s / "problems.lst");
  std::vector<std::string> got;
  std::string entry = "left over";
  while (!in.at_end()) {
    flagor::read_entry(in, entry);
    got.push_back(entry);
  }
  return got;
}

using Entries = std::vector<std::string>;

TEST(ReadEntry, TheRulesCaseByCase) {
  struct Case { std::string bytes; Entries entries; } cases[] = {
      // As the test batch writes them: the blank after the letter goes.
      {"D:\\UP\\F.ZIP Z \r\nG.ZIP V \r\n", {"D:\\UP\\F.ZIP Z", "G.ZIP V"}},
      {"", {}},
      {"\x1a" "F.ZIP Z\r\n", {"\x1a" "F.ZIP Z"}},
      {"F.ZIP Z", {"F.ZIP Z"}},                           // no line end at the end
      {"\x1a\x1a", {}},
      {"F.ZIP Z\r\n\x1a\x1a", {"F.ZIP Z"}},             // the end-of-file mark and padding
      {"F.ZIP Z\x1a\x1a", {"F.ZIP Z"}},
      {"F.ZIP Z\x1a" "G.ZIP V\r\n", {"F.ZIP Z\x1a" "G.ZIP V"}},  // a stray 1Ah is a character
      {"  \t F.ZIP  Z \t  \r\n", {"F.ZIP  Z \t"}},         // tabs go at the start only
      {"A Z,B V\r\n", {"A Z", "B V"}},                     // a comma ends an entry
      {"A Z,\r\n", {"A Z", ""}},
      {",,A Z", {"", "", "A Z"}},
      {" Z \r\n\r\n", {"Z", ""}},                          // an empty upload list entry, an empty line
      {"A\nB Z\r\n", {"AB Z"}},                            // LF dropped, does not end
      {"\n\nA Z\r\n", {"A Z"}},
      {"A\n\rB Z\r\n", {"AB Z"}},                          // a CR right after a LF is dropped too
      {"A\n\r\rB Z\r\n", {"A", "B Z"}},                    // ... but only the one
      {"A\rB Z\r\n", {"A", "B Z"}},                        // CR alone ends
      {"A\r\r\nB Z", {"A", "", "B Z"}},
      {"A \0Z\r\n"s, {"A Z"}},                             // NUL dropped
      {"A\n\0\rB\r\n"s, {"AB"}},                           // ... and does not part LF and CR
      // Quoted entries: up to the next quote, untrimmed, line ends and all.
      {"\"  A Z  \"\r\n", {"  A Z  "}},
      {"  \"A,B Z\" , C V\r\n", {"A,B Z", "C V"}},
      {"\"A\r\nB Z\"\r\nC V", {"A\r\nB Z", "C V"}},
      {"\"A Z\"B V\r\n", {"A Z", "B V"}},                  // anything else begins the next entry
      {"\"A Z\"  \r\n\r\n", {"A Z", ""}},
      {"\" V\"\r\n", {" V"}},
      {"\"\"", {""}},
      {"\"A Z", {"A Z"}},                                  // no closing quote: the rest of the file
      {"\"A Z\x1a\" B V", {"A Z\x1a", "B V"}},
      {"\"A Z\x1a", {"A Z"}},
      {"A\"B\" Z\r\n", {"A\"B\" Z"}},                      // a quote later on is ordinary
  };
  for (const Case& c : cases) EXPECT_EQ(entries_of(c.bytes), c.entries) << testing::PrintToString(c.bytes);
}

// Entries of plain letters, each with its CR LF, that take exactly `size`
// bytes of the file; none is longer than the longest text.
std::string entries_taking(size_t size, Entries& entries) {
  size_t count = size / 20000 + 1;
  size_t letters = size - 2 * count;
  std::string bytes;
  for (size_t i = 0; i < count; ++i) {
    std::string entry(letters / count + (i < letters % count ? 1 : 0), static_cast<char>('a' + i % 26));
    entries.push_back(entry);
    bytes += entry + "\r\n";
  }
  return bytes;
}

TEST(ReadEntry, EntriesAcrossReadBlocks) {
  // The reader fills a block at a time: put a CR LF and a closing quote on
  // the edge of the first block.
  Entries want;
  std::string bytes = entries_taking(rt::kFileBlock + 1, want);  // the last LF opens block 2
  ASSERT_EQ(bytes.substr(rt::kFileBlock - 1, 2), "\r\n");
  want.push_back("B Z");
  EXPECT_EQ(entries_of(bytes + "B Z\r\n"), want);

  want.clear();
  const std::string q(1000, 'q');
  bytes = entries_taking(rt::kFileBlock - 2 - q.size(), want) + "\"" + q + "\"\r\nB Z";
  ASSERT_EQ(bytes[rt::kFileBlock - 1], '"');
  want.push_back(q);
  want.push_back("B Z");
  EXPECT_EQ(entries_of(bytes), want);
}

TEST(SplitEntry, FileBeforeTheFirstBlankCodeLetterLast) {
  struct Case { std::string entry; bool names; std::string path; char code; } cases[] = {
      {"D:\\UP\\F.ZIP Z", true, "D:\\UP\\F.ZIP", 'Z'},
      {"F.ZIP  junk V", true, "F.ZIP", 'V'},
      {"F.ZIP z", true, "F.ZIP", 'z'},
      {" V", true, "", 'V'},
      {"F.ZIP ", true, "F.ZIP", ' '},
      {"Z", false, "", 0},
      {"", false, "", 0},
      {"F.ZIP", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string_view path;
    char code = 0;
    EXPECT_EQ(records::split_entry(c.entry, path, code), c.names) << c.entry;
    EXPECT_EQ(path, c.path) << c.entry;
    EXPECT_EQ(code, c.code) << c.entry;
  }
}

}  // namespace
