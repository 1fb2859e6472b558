// The formats' rows are what the README's table and the man page say, and
// where the messages say their tools come from.
#include <gtest/gtest.h>

#include <string>

#include "host/testing/testing.h"
#include "tools/adapters/archive/formats.h"
#include "tools/adapters/archive/inflate.h"
#include "tools/adapters/archive/program.h"
#include "host/platform.h"

namespace {

using adapters::FormatRow;

// The README's table line of a row.
std::string readme_line(const FormatRow& row) {
  std::string debian = *row.debian ? std::string("`") + row.debian + "`" : "none";
  std::string windows = *row.windows ? row.windows : "none";
  return std::string("| ") + row.name + " | " + row.signature + " | " + row.unpacked_by + " | " +
         debian + " | " + windows + " |";
}

// A text as roff shows it: `code` in bold, a dash escaped.
std::string roff(const std::string& text) {
  std::string out;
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
  std::string p = ".TP\n" + std::string(row.name) + "\n" + roff(row.unpacked_by);
  if (*row.debian) p += std::string(" (Debian package \\fB") + row.debian + "\\fR; on Windows " + row.windows + ")";
  return p + ".\n";
}

TEST(Formats, TheReadmeAndTheManPageFollowTheRows) {
  std::string readme = testing_support::read_file(std::string(SOURCE_DIR) + "/README.md");
  std::string man = testing_support::read_file(std::string(SOURCE_DIR) + "/man/pkunzip.1");
  for (const FormatRow& row : adapters::formats()) {
    EXPECT_NE(readme.find("\n  " + readme_line(row) + "\n"), std::string::npos)
        << "README.md lacks the line\n  " << readme_line(row);
    EXPECT_NE(man.find(man_paragraph(row)), std::string::npos)
        << "man/pkunzip.1 lacks\n" << man_paragraph(row);
  }
}

TEST(Formats, MessagesNameTheToolsWhereTheRowsSay) {
  for (const FormatRow& row : adapters::formats()) {
    if (!row.tool) continue;
    std::string source = host::platform::tool_source(row.tool);
#ifdef _WIN32
    EXPECT_NE(source.find(row.windows), std::string::npos) << row.name << ": " << source;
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
    const FormatRow* row = adapters::sniff(c.head, c.tail, c.head.size() + c.tail.size());
    EXPECT_STREQ(row ? row->name : nullptr, c.format) << c.what;
  }
}


// The archive behind a self-extractor's program is found by its header,
// checked by its checksum or CRC; the same bytes with the check wrong are
// no archive.
TEST(Program, TheArchiveBehindAProgramIsFound) {
  auto le = [](std::string& s, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  std::string stub = "MZ" + std::string(300, '\x90');
  std::string body = "-lh0-";
  le(body, 5, 4);
  le(body, 5, 4);
  le(body, 0, 4);
  body += std::string("\x20\x00\x05", 3) + "A.TXT";
  le(body, 0, 2);
  unsigned sum = 0;
  for (unsigned char c : body) sum += c;
  std::string lzh = std::string(1, static_cast<char>(body.size())) + static_cast<char>(sum & 0xFF) + body + "hello";
  std::string basic = std::string("\x22\x0B\x01\x02\x10\x00\x02\x00", 8) + std::string(24, '\0') + "A.ARJ" +
                      std::string(2, '\0');
  std::string arj = "\x60\xEA";
  le(arj, static_cast<uint32_t>(basic.size()), 2);
  arj += basic;
  le(arj, archive::crc32_of(0, basic.data(), basic.size()), 4);
  std::string next(20, '\0');
  std::string seven = "7z\xBC\xAF\x27\x1C" + std::string("\x00\x04", 2);
  le(seven, archive::crc32_of(0, next.data(), next.size()), 4);
  seven += next;
  auto broken = [](std::string s, size_t at) {
    s[at] = static_cast<char>(s[at] ^ 1);
    return s;
  };
  struct Case { std::string what, bytes; const char* format; } cases[] = {
      {"an lzh", stub + lzh + std::string(40, '\0'), "lzh"},
      {"an lzh, its checksum wrong", stub + broken(lzh, 1) + std::string(40, '\0'), nullptr},
      {"an arj", stub + arj + std::string(40, '\0'), "arj"},
      {"an arj, its CRC wrong", stub + broken(arj, arj.size() - 1) + std::string(40, '\0'), nullptr},
      {"a 7z", stub + seven + std::string(40, '\0'), "7z"},
      {"a 7z, its CRC wrong", stub + broken(seven, 9) + std::string(40, '\0'), nullptr},
      {"a rar", stub + "Rar!\x1A\x07" + std::string(40, '\0'), "rar"},
      {"a program alone", stub + std::string(100, '\0'), nullptr},
  };
  for (const Case& c : cases) {
    const char* got = nullptr;
    size_t at = 0;
    archive::archives_in_program(c.bytes, [&](const FormatRow& row, size_t where) {
      got = row.name;
      at = where;
    });
    EXPECT_STREQ(got, c.format) << c.what;
    if (got) {
      EXPECT_EQ(at, stub.size()) << c.what;
    }
  }
}

}  // namespace
