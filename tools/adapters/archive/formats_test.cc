// The formats' rows are what the man page says, and where the messages say
// their tools come from.
#include <gtest/gtest.h>

#include <string>

#include "host/testing/testing.h"
#include "tools/adapters/archive/formats.h"
#include "tools/adapters/toolfacts.h"

namespace {

using archive::FormatRow;

// A text as roff shows it: `code` in bold, a dash escaped.
std::string roff(const std::string& text) {
  std::string out;
  // Each backtick flips the font, so they have to come in pairs: "`7zz`: listed" becomes
  // "\fB7zz\fR: listed", and an odd one would leave the rest bold.
  bool bold = false;
  for (char c : text) {
    if (c == '`') {
      out += bold ? "\\fR" : "\\fB";
      bold = !bold;
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

// The man page's paragraph of a row.
std::string man_paragraph(const FormatRow& row) {
  std::string p = ".TP\n" + std::string(row.name) + "\nTold by " + roff(row.signature) + "; " +
                  roff(row.unpacked_by);
  if (*row.debian) p += std::string(" (Debian package \\fB") + row.debian + "\\fR; on Windows " + row.windows + ")";
  return p + ".\n";
}

TEST(Formats, TheManPageFollowsTheRows) {
  std::string man = testing_support::read_file(std::string(SOURCE_DIR) + "/man/pkunzip.1");
  for (const FormatRow& row : archive::formats()) {
    EXPECT_NE(man.find(man_paragraph(row)), std::string::npos)
        << "man/pkunzip.1 lacks\n" << man_paragraph(row);
  }
}

TEST(Formats, MessagesNameTheToolsWhereTheRowsSay) {
  for (const FormatRow& row : archive::formats()) {
    if (!row.tool) continue;
    std::string source = adapters::tool_source(row.tool);
#ifdef _WIN32
    // A row whose Windows column says none ("none: untested there"): the
    // message says that no Windows build of its tool is used.
    std::string windows = std::string_view(row.windows).starts_with("none")
                              ? "no Windows build of " + std::string(row.tool) + " is used"
                              : row.windows;
    EXPECT_NE(source.find(windows), std::string::npos) << row.name << ": " << source;
#else
    EXPECT_NE(source.find(std::string("Debian package ") + row.debian), std::string::npos)
        << row.name << ": " << source;
#endif
  }
}

TEST(Formats, EachFileIsOfOneFormatOrNone) {
  std::string tar(512, '\0');
  tar.replace(0, 5, "A.TXT");
  tar.replace(257, 5, "ustar");
  unsigned sum = 0;
  for (size_t i = 0; i < 512; ++i) sum += i >= 148 && i < 156 ? ' ' : static_cast<unsigned char>(tar[i]);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%06o", sum);
  tar.replace(148, 7, std::string(digits, 6) + '\0');
  std::string not_tar = tar;
  not_tar[0] = 'B';  // the checksum no longer adds up
  struct Case { std::string what, head, tail; const char* format; } cases[] = {
      {"a zip", "PK\3\4rest", "", "zip"},
      {"a zip behind a program", "MZ", std::string("PK\5\6", 4) + std::string(18, '\0'), "zip"},
      {"a 7z", "7z\xBC\xAF\x27\x1C", "", "7z"},
      {"a tar", tar, "", "tar"},
      {"ustar by chance", not_tar, "", nullptr},
      {"a bzip2", "BZh91AY&SY", "", "bzip2"},
      {"BZh by chance", "BZh is how it began", "", nullptr},
      {"gzip", "\x1F\x8B\x08", "", "gzip"},
      {"text", "just some text", "", nullptr},
  };
  for (const Case& c : cases) {
    const FormatRow* row = archive::sniff(c.head, c.tail, c.head.size() + c.tail.size());
    EXPECT_STREQ(row ? row->name : nullptr, c.format) << c.what;
  }
}

}  // namespace
