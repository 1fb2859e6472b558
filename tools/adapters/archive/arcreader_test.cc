// Reading ARC's headers: sound archives as arc writes them, and each way
// the headers can fail to be one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/adapters/archive/arcreader.h"

namespace {

using archive::ArcMember;
using archive::ReadResult;

// A member's header and data: method 2 (stored) unless told, the sizes
// those of `data` unless told.
std::string member(const std::string& name, const std::string& data, unsigned method = 2,
                   long unpacked = -1) {
  // The fields add up to 1 + 1 + 13 + 4 + 2 + 2 + 2 = 25 bytes, the short header; the unpacked
  // size makes it 29.
  std::string h = "\x1a";
  h += static_cast<char>(method);
  std::string n = name;
  // Fills the field with NULs to its fixed width; a name of 13 bytes or more would be left without
  // one.
  n.resize(13, '\0');
  h += n;
  archive::put32(h, static_cast<uint32_t>(data.size()));
  archive::put16(h, 0x1ec7);  // 1995-06-07
  // Noon: DOS time keeps the hour in the top five bits, and 0x6000 >> 11 is 12.
  archive::put16(h, 0x6000);
  archive::put16(h, 0x1234);  // the CRC is the tools' to check
  if (method != 1) archive::put32(h, static_cast<uint32_t>(unpacked < 0 ? data.size() : unpacked));
  return h + data;
}

// The length is given because a plain C string would stop at the NUL and lose the mark's second
// byte.
const std::string kEnd("\x1a\0", 2);

ReadResult read(const std::string& bytes, std::vector<ArcMember>& members, uint64_t max = 100) {
  archive::ReadAt at = [&](uint64_t off, char* buf, size_t n, size_t& got) {
    // At or past the end `got` is 0 and the read still succeeds, as ReadAt asks: the end of the
    // data is not an error.
    got = off >= bytes.size() ? 0 : std::min<size_t>(n, bytes.size() - off);
    std::memcpy(buf, bytes.data() + off, got);
    return 0;
  };
  return archive::read_arc(at, bytes.size(), max, members);
}

TEST(ArcReader, SoundArchives) {
  // The first member's two sizes may differ because its method is 8; only for method 2 does the
  // reader compare them. The data need not be really packed, as nothing here unpacks it.
  std::string two = member("A.TXT", "hello", 8, 10690) + member("B.TXT", "bee\r\n");
  struct Case { const char* what; std::string bytes; } cases[] = {
      {"two members", two + kEnd},
      {"XMODEM padding", two + kEnd + std::string(126, '\x1a')},
      {"CP/M padding", two + kEnd + std::string(127, '\0')},
      {"the first version's short header", member("OLD.COM", "abc", 1) + kEnd},
      {"no member", kEnd},
  };
  for (const Case& c : cases) {
    std::vector<ArcMember> m;
    ReadResult r = read(c.bytes, m);
    EXPECT_EQ(r.verdict, ReadResult::kSound) << c.what << ": " << r.why;
  }
  std::vector<ArcMember> m;
  // `m` is used again further down without being emptied, which works because read_arc clears it
  // first.
  ASSERT_EQ(read(two + kEnd, m).verdict, ReadResult::kSound);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].name, "A.TXT");
  EXPECT_EQ(m[0].method, 8u);
  EXPECT_EQ(m[0].packed, 5u);
  EXPECT_EQ(m[0].size, 10690u);
  EXPECT_EQ(m[0].crc, 0x1234u);
  // A.TXT takes a 29-byte header and 5 bytes of data, so B.TXT begins at 34 and ends at 68.
  EXPECT_EQ(m[1].header_at, 29u + 5);
  EXPECT_EQ(m[1].end_at, 2u * 29 + 5 + 5);
  // A name may hold control bytes: arc and nomarch unpack it so.
  ASSERT_EQ(read(member("CTL\x1b[2J.TXT", "x") + kEnd, m).verdict, ReadResult::kSound);
  EXPECT_EQ(m[0].name, "CTL\x1b[2J.TXT");
}

TEST(ArcReader, WhatIsNoSoundArchive) {
  std::string a = member("A.TXT", "hello");
  std::string no_nul = a;
  // The name field starts at byte 2, after 1Ah and the method; 13 letters fill it and leave no
  // room for a NUL.
  no_nul.replace(2, 13, "ABCDEFGHIJKLM");
  std::string empty = a;
  empty[2] = '\0';
  // Each case is meant to get past the checks before the one it names. In the cut header the
  // literal is split so that the B is not read as a further hex digit of \x02. The name `..` holds
  // no slash, so only leads_out can reject it. "junk" is short enough for padding and fails on its
  // bytes, while 128 bytes of 1Ah fail on their number.
  struct Case { const char* what; std::string bytes; const char* why; } cases[] = {
      {"no end mark", a, "ends without ARC's end mark"},
      {"a header cut short", a + "\x1a\x02" "B.TXT", "a header is cut short"},
      {"data past the end", a.substr(0, a.size() - 1), "runs past the end of the file"},
      {"something else where a header belongs", a + "PK" + kEnd, "no ARC header where the one before ends"},
      {"an unknown method", member("A.TXT", "x", 12) + kEnd, "unknown method 12"},
      {"a name without its NUL", no_nul + kEnd, "no name ended within 13 bytes"},
      {"an empty name", empty + kEnd, "no name ended within 13 bytes"},
      {"a folder in the name", member("SUB/A.TXT", "x") + kEnd, "leads into a folder"},
      {"a backslash in the name", member("SUB\\A.TXT", "x") + kEnd, "leads into a folder"},
      {"a .. name", member("..", "x") + kEnd, "leads into a folder"},
      {"a stored member with two sizes", member("A.TXT", "hello", 2, 6) + kEnd, "has two sizes"},
      {"bytes after the end mark", a + kEnd + "junk", "bytes follow ARC's end mark"},
      {"more padding than XMODEM's", a + kEnd + std::string(128, '\x1a'), "bytes follow ARC's end mark"},
  };
  for (const Case& c : cases) {
    std::vector<ArcMember> m;
    ReadResult r = read(c.bytes, m);
    EXPECT_EQ(r.verdict, ReadResult::kRejected) << c.what;
    EXPECT_NE(r.why.find(c.why), std::string::npos) << c.what << ": " << r.why;
  }
}

TEST(ArcReader, BoundsAndReadErrors) {
  std::string three = member("A", "1") + member("B", "2") + member("C", "3") + kEnd;
  std::vector<ArcMember> m;
  ReadResult r = read(three, m, 2);
  EXPECT_EQ(r.verdict, ReadResult::kTooMany);
  EXPECT_EQ(r.count, 3u);
  // `got` is 0 here too, so this also shows that the error is looked at before the length;
  // otherwise the archive would be called damaged.
  archive::ReadAt failing = [](uint64_t, char*, size_t, size_t& got) {
    got = 0;
    return 5;
  };
  r = archive::read_arc(failing, three.size(), 100, m);
  EXPECT_EQ(r.verdict, ReadResult::kReadError);
  EXPECT_EQ(r.error, 5);
}

}  // namespace
