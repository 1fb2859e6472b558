// Reading ZOO's directory: the chain of entries of both types, and each way
// it can fail to be one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/adapters/archive/zooreader.h"

namespace {

using archive::ReadResult;
using archive::ZooMember;

// Stands in the header at byte 20 and at the start of each directory entry, the closing one
// included. The tests break the two places separately and expect a different message for each.
const uint32_t kTag = 0xFDC4A7DC;

// What entry() writes out as bytes. A short name is written for type 2 as well, and the reader
// falls back to it when the long name is empty.
struct Entry {
  std::string short_name;
  std::string data;
  unsigned type = 1;
  std::string long_name, folder;  // type 2
  unsigned method = 0;
  bool deleted = false;
  long size = -1;  // the unpacked size, when not that of `data`
};

Entry file(const std::string& name, const std::string& data) {
  Entry e;
  e.short_name = name;
  e.data = data;
  return e;
}
Entry long_named(const std::string& name, const std::string& data, const std::string& long_name,
                 const std::string& folder) {
  Entry e = file(name, data);
  e.type = 2;
  e.long_name = long_name;
  e.folder = folder;
  return e;
}
// Always sets the size too: left out, it goes back to -1, and entry() then writes the length of
// the data as the unpacked size.
Entry with_method(Entry e, unsigned method, long size = -1) {
  e.method = method;
  e.size = size;
  return e;
}

// Builds 34 bytes: 18 of text padded to 20, the tag, the first entry's offset at 24, its negation
// at 28 and two more bytes. So the default start of 34 is right only for an entry put directly
// after the header.
std::string header(uint32_t start = 34) {
  std::string h = "ZOO 2.10 Archive.\x1a";
  h.resize(20, '\0');
  archive::put32(h, kTag);
  archive::put32(h, start);
  archive::put32(h, 0u - start);
  h += "\x01";
  h += '\0';
  return h;
}

// An entry at `at` whose data follows it, pointing to what follows that.
std::string entry(const Entry& e, uint64_t at, uint64_t next_override = ~uint64_t{0}) {
  std::string var;
  if (e.type == 2) {
    var += static_cast<char>(e.long_name.size());
    var += static_cast<char>(e.folder.size());
    var += e.long_name + e.folder + std::string(9, '\0');
  }
  // The fixed part of an entry takes 51 bytes; type 2 adds 5 more and then `var`. With A.TXT at
  // 34, its data lies at 34 + 51 = 85, and its five bytes make the next entry start at 90.
  size_t len = 51 + (e.type == 2 ? 5 + var.size() : 0);
  uint64_t data_at = at + len, next = next_override != ~uint64_t{0} ? next_override : data_at + e.data.size();
  std::string s;
  archive::put32(s, kTag);
  s += static_cast<char>(e.type);
  s += static_cast<char>(e.method);
  archive::put32(s, static_cast<uint32_t>(next));
  archive::put32(s, static_cast<uint32_t>(data_at));
  archive::put16(s, 0x1ec7);
  archive::put16(s, 0x6000);
  archive::put16(s, 0xbeef);
  archive::put32(s, static_cast<uint32_t>(e.size < 0 ? e.data.size() : e.size));
  archive::put32(s, static_cast<uint32_t>(e.data.size()));
  s += "\x02";
  // Appended as a char, since the literal "\0" would add nothing and shift every later field.
  s += '\0';
  s += e.deleted ? '\x01' : '\0';
  s += '\0';
  archive::put32(s, 0);
  archive::put16(s, 0);
  std::string n = e.short_name;
  // Pads to the field's 13 bytes and cuts a longer name, so a name needs at most 12 characters to
  // keep its NUL.
  n.resize(13, '\0');
  s += n;
  if (e.type == 2) {
    archive::put16(s, static_cast<uint32_t>(var.size()));
    s += '\0';
    archive::put16(s, 0);
    s += var;
  }
  return s + e.data;
}

// An entry of the fixed 51 bytes (4 + 1 + 46) whose next offset is 0, which ends the chain. It is
// no member: five entries read back as five.
std::string chain_end() {
  std::string s;
  archive::put32(s, kTag);
  s += "\x01";
  s += std::string(46, '\0');
  return s;
}

// The offsets in an entry count from the start of the file, so each is built with the length
// reached so far; the last one points to the closing entry.
std::string zoo_of(const std::vector<Entry>& entries) {
  std::string z = header();
  for (const Entry& e : entries) z += entry(e, z.size());
  return z + chain_end();
}

ReadResult read(const std::string& bytes, std::vector<ZooMember>& members, uint64_t max = 100) {
  archive::ReadAt at = [&](uint64_t off, char* buf, size_t n, size_t& got) {
    // A read across the end gives fewer bytes and one past it gives none, both without an error,
    // so a cut file reaches the reader as a short read.
    got = off >= bytes.size() ? 0 : std::min<size_t>(n, bytes.size() - off);
    std::memcpy(buf, bytes.data() + off, got);
    return 0;
  };
  return archive::read_zoo(at, bytes.size(), max, members);
}

TEST(ZooReader, BothTypesOfEntry) {
  Entry a = file("A.TXT", "hello");
  Entry b = long_named("A-LONG-N.TEX", "bee\r\n", "A-LONG-NAME.TEXT", "SUB/DIR");
  Entry c = file("C.TXT", "gone");
  c.deleted = true;
  Entry d = long_named("D.TXT", "xyz", "", "");  // type 2 without a long name or folder
  Entry packed = with_method(file("E.TXT", "packed"), 2, 4000);
  std::string z = zoo_of({a, b, c, d, packed});
  std::vector<ZooMember> m;
  ReadResult r = read(z, m);
  ASSERT_EQ(r.verdict, ReadResult::kSound) << r.why;
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0].name, "A.TXT");
  EXPECT_EQ(m[0].entry_at, 34u);
  EXPECT_EQ(m[0].data_at, 34u + 51);
  EXPECT_EQ(m[0].crc, 0xbeefu);
  EXPECT_EQ(m[1].name, "SUB/DIR/A-LONG-NAME.TEXT");
  EXPECT_TRUE(m[2].deleted);
  EXPECT_EQ(m[3].name, "D.TXT");
  EXPECT_EQ(m[4].method, 2u);
  EXPECT_EQ(m[4].packed, 6u);
  EXPECT_EQ(m[4].size, 4000u);
  // A folder as Unix zoo stored it is kept as it is.
  Entry absolute = long_named("X.TXT", "x", "", "/usr/src");
  // `m` still holds the five members from above, so the check of m[0] also shows that the reader
  // starts its list afresh.
  ASSERT_EQ(read(zoo_of({absolute}), m).verdict, ReadResult::kSound);
  EXPECT_EQ(m[0].name, "/usr/src/X.TXT");
}

TEST(ZooReader, WhatIsNoSoundArchive) {
  Entry a = file("A.TXT", "hello");
  std::string good = zoo_of({a});
  std::string bad_tag = good;
  bad_tag[20] = 'x';
  std::string not_negated = good;
  not_negated[28] = '\x01';
  // The entry at 34 names 34 as its next: followed blindly, the chain would never end.
  std::string backwards = header() + entry(a, 34, 34) + chain_end();
  std::string past_end = header() + entry(a, 34, 5000);
  std::string no_nul = good;
  // The short name starts 38 bytes into the entry; 13 letters fill its field and leave no NUL.
  no_nul.replace(34 + 38, 13, "ABCDEFGHIJKLM");
  // `why` is only a part of the expected message. In the row where the chain points to no entry,
  // the 60 bytes of filler exceed the 51 of an entry, so the tag fails and not the length.
  struct Case { const char* what; std::string bytes; const char* why; } cases[] = {
      {"a broken tag", bad_tag, "ZOO header is cut short or broken"},
      {"the first entry's offset not negated", not_negated, "names no first entry"},
      {"cut inside the header", good.substr(0, 30), "ZOO header is cut short or broken"},
      {"cut inside an entry", good.substr(0, 34 + 40), "entry is cut short"},
      {"a chain that goes back", backwards, "does not go forward"},
      {"a chain past the end", past_end, "points past the end of the file"},
      {"no entry where the chain points", header() + entry(a, 34) + std::string(60, 'z'), "no ZOO directory entry"},
      {"an unknown type", [] {
         Entry e = file("A.TXT", "x");
         e.type = 3;
         return zoo_of({e});
       }(), "unknown type 3"},
      {"an unknown method", zoo_of({with_method(file("A.TXT", "x"), 7)}), "unknown method 7"},
      {"a name not ended", no_nul, "not ended within 13 bytes"},
      {"no name", zoo_of({file("", "x")}), "has no name"},
      {"a .. part", zoo_of({long_named("X", "x", "", "../..")}), "leads out of its folder"},
      {"a stored member with two sizes", zoo_of({with_method(file("A.TXT", "x"), 0, 9)}), "has two sizes"},
      {"a long name past its entry", [&] {
         std::string z = zoo_of({long_named("A", "x", "LONG", "")});
         // Byte 56 follows the 51 fixed bytes and the 5 that type 2 adds. It now claims a name of
         // 96 bytes where `var` has only 15.
         z[34 + 56] = '\x60';  // its length
         return z;
       }(), "long name runs past its entry"},
  };
  for (const Case& c : cases) {
    std::vector<ZooMember> m;
    ReadResult r = read(c.bytes, m);
    EXPECT_EQ(r.verdict, ReadResult::kRejected) << c.what;
    EXPECT_NE(r.why.find(c.why), std::string::npos) << c.what << ": " << r.why;
  }
}

TEST(ZooReader, BoundsAndReadErrors) {
  std::string three = zoo_of({file("A", "1"), file("B", "2"), file("C", "3")});
  std::vector<ZooMember> m;
  ReadResult r = read(three, m, 2);
  EXPECT_EQ(r.verdict, ReadResult::kTooMany);
  // The third member is counted though the bound is 2.
  EXPECT_EQ(r.count, 3u);
  // A nonzero return is a failed read, unlike a short one, and its number must come back unchanged
  // in r.error.
  archive::ReadAt failing = [](uint64_t, char*, size_t, size_t& got) {
    got = 0;
    return 7;
  };
  r = archive::read_zoo(failing, three.size(), 100, m);
  EXPECT_EQ(r.verdict, ReadResult::kReadError);
  EXPECT_EQ(r.error, 7);
}

}  // namespace
