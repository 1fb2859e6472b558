// The lzh reader, on archives put together byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/adapters/archive/lzhreader.h"

namespace {

using archive::put16;
using archive::put32;


// Must give the same values as the reader's own CRC, since level2 seals its header with it.
unsigned crc16(const std::string& s) {
  unsigned crc = 0;
  for (unsigned char c : s) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1) ? 0xA001u : 0u);
  }
  return crc;
}

// A stored member with a level 0 header (its checksum right unless told),
// `ext` after the CRC (a Unix extension), `size` its declared size when
// not its data's.
std::string level0(const std::string& name, const std::string& data, int checksum_off = 0,
                   const std::string& ext = "", int64_t size = -1) {
  std::string h = "-lh0-";
  put32(h, static_cast<uint32_t>(data.size()));
  put32(h, static_cast<uint32_t>(size < 0 ? data.size() : static_cast<size_t>(size)));
  put32(h, 0x21210000);
  h += '\x20';
  h += '\0';
  h += static_cast<char>(name.size());
  h += name;
  put16(h, crc16(data));
  h += ext;
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  return std::string(1, static_cast<char>(h.size())) + static_cast<char>((sum + checksum_off) & 0xFF) + h + data;
}

// A stored member with a level 2 header: name, folder and Unix mode in
// extended headers, and the header's CRC.
std::string level2(const std::string& name, const std::string& folder, unsigned mode,
                   const std::string& data, const std::string& after_extensions = "") {
  std::vector<std::string> extended;
  auto ext = [&](char type, const std::string& bytes) { extended.push_back(std::string(1, type) + bytes); };
  ext('\x00', std::string(2, '\0'));  // the header CRC, filled in below
  ext('\x01', name);
  if (!folder.empty()) ext('\x02', folder);
  std::string m;
  put16(m, mode);
  ext('\x50', m);
  std::string h;
  put16(h, 0);  // total size, below
  h += "-lh0-";
  put32(h, static_cast<uint32_t>(data.size()));
  put32(h, static_cast<uint32_t>(data.size()));
  put32(h, 0);
  h += '\x20';
  h += '\x02';
  put16(h, crc16(data));
  h += 'U';
  put16(h, static_cast<unsigned>(extended[0].size() + 2));
  size_t crc_at = 0;
  for (size_t i = 0; i < extended.size(); ++i) {
    if (i == 0) crc_at = h.size() + 1;
    h += extended[i];
    put16(h, i + 1 < extended.size() ? static_cast<unsigned>(extended[i + 1].size() + 2) : 0);
  }
  h += after_extensions;
  h[0] = static_cast<char>(h.size() & 0xFF);
  h[1] = static_cast<char>(h.size() >> 8);
  unsigned c = crc16(h);
  h[crc_at] = static_cast<char>(c & 0xFF);
  h[crc_at + 1] = static_cast<char>(c >> 8);
  return h + data;
}

// Serves the string as a file. A read past the end gives fewer bytes and no error, which the
// reader must take for a file cut short, not for a failing disk.
archive::ReadResult read(const std::string& bytes, std::vector<archive::LzhMember>& members) {
  archive::ReadAt r = [&bytes](uint64_t at, char* buf, size_t n, size_t& got) {
    got = at < bytes.size() ? std::min<size_t>(n, bytes.size() - at) : 0;
    if (got > 0) std::memcpy(buf, bytes.data() + at, got);
    return 0;
  };
  return archive::read_lzh(r, bytes.size(), 100, members);
}

TEST(LzhReader, SoundArchivesAreRead) {
  struct Case { std::string what, bytes; std::vector<std::string> names; } cases[] = {
      {"level 0, the end byte", level0("A.TXT", "aaa") + level0("A.TXT", "second") + '\0', {"A.TXT", "A.TXT"}},
      {"level 2 with folder and CRC", level2("B.TXT", "SUB\xFF", 0100644, "bee") + '\0', {"SUB/B.TXT"}},
      {"no end byte", level0("A.TXT", "aaa"), {"A.TXT"}},
      {"XMODEM padding", level0("A.TXT", "aaa") + '\0' + std::string(90, '\x1A'), {"A.TXT"}},
      {"a sector's NULs", level0("A.TXT", "aaa") + std::string(400, '\0'), {"A.TXT"}},
      // Level 0's Unix extension: 'U', a minor version, the time, then the
      // mode of a plain file (whose time's last byte and the mode's first
      // read together look like a link's).
      {"a Unix extension of a plain file", level0("A.TXT", "aaa", 0, std::string("U\0\x10\x20\x30\xA0\xA4\x81\0\0\0\0", 12)),
       {"A.TXT"}},
  };
  for (const Case& c : cases) {
    std::vector<archive::LzhMember> members;
    archive::ReadResult r = read(c.bytes, members);
    EXPECT_EQ(r.verdict, archive::ReadResult::kSound) << c.what << ": " << r.why;
    std::vector<std::string> names;
    for (const auto& m : members) names.push_back(m.name);
    EXPECT_EQ(names, c.names) << c.what;
  }
}

TEST(LzhReader, WhatIsNotPlainOrWholeIsRejected) {
  std::string good = level0("A.TXT", "aaa");
  std::string bad_crc = level2("B.TXT", "", 0100644, "bee");
  bad_crc[10] ^= 1;  // a byte of the sizes, under the header's CRC
  struct Case { std::string what, bytes, why; } cases[] = {
      {"a checksum that does not add up", level0("A.TXT", "aaa", 1), "fails its checksum"},
      {"a header CRC that does not match", bad_crc, "fails its CRC check"},
      {"bytes after the end", good + '\0' + "more", "holds 4 bytes after its end"},
      {"data past the end of the file", good.substr(0, good.size() - 1), "is cut short"},
      {"a Unix link", level2("L", "", 0120777, "target"), "holds the link L"},
      {"a device", level2("D", "", 0020644, ""), "a device"},
      {"a link by its name", level0("L|/etc/passwd", ""), "make a link of"},
      {"a .. part", level0("..\\A.TXT", "a"), "leads out of its folder"},
      // What one unpacker reads and another does not.
      {"a stored member longer than its size", level0("A.TXT", std::string(77, 'x'), 0, "", 9), "takes 77 bytes for 9"},
      {"a level 2 header longer than its extensions", level2("B.TXT", "", 0100644, "bee", "hidden"),
       "longer than its extensions"},
  };
  for (const Case& c : cases) {
    std::vector<archive::LzhMember> members;
    archive::ReadResult r = read(c.bytes, members);
    EXPECT_EQ(r.verdict, archive::ReadResult::kRejected) << c.what;
    EXPECT_NE(r.why.find(c.why), std::string::npos) << c.what << ": " << r.why;
  }
}

}  // namespace
