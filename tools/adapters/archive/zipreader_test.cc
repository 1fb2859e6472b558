// The zip reader and the unpacking of members here, on zips put together
// byte by byte.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/adapters/archive/inflate.h"
#include "tools/adapters/archive/zipreader.h"
#include "tools/adapters/archive/zipwriter.h"

namespace {

using archive::ZipArchive;
using archive::ZipResult;


// Window bits of -15 make zlib write raw deflate, with no zlib header or checksum around it, which
// is the form zip method 8 holds. The buffer starts at deflateBound's size, so one call with
// Z_FINISH can take all the input, and is then cut to total_out.
std::string deflated(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The defaults give a consistent stored member from a DOS host (the high byte of made_by is 0). An
// optional field replaces a value otherwise derived from the others, so a test can falsify one
// thing and leave the rest in agreement.
struct Member {
  std::string name{}, data{};
  unsigned method = 0;
  std::optional<std::string> packed{};  // else the data, deflated for method 8
  unsigned flags = 0, made_by = 20;
  uint32_t attributes = 0;
  bool descriptor = false;  // sizes and CRC after the data, with a signature
  std::optional<std::string> local_name{};
  std::optional<unsigned> local_method{}, local_flags{};
  std::optional<uint32_t> descriptor_crc{};
  // Bytes given in `packed` win over the method, so method 8 can be paired with a broken deflate
  // stream.
  std::string packed_bytes() const { return packed ? *packed : method == 8 ? deflated(data) : data; }
};

// The defaults put the members back to back from byte 0, with nothing after the end record.
struct Layout {
  std::string front{};       // bytes in front of the first member
  bool offsets_moved = true;  // the directory counts them
  std::string between{};     // bytes between the first two members
  bool zip64 = false;        // zip64 records after the directory (Info-ZIP from a pipe)
  uint64_t zip64_dir_size_delta = 0;
  std::string comment{}, after{};
  bool entry_twice = false;  // the first directory entry twice, one local header
};

std::string zip(const std::vector<Member>& members, const Layout& l = {}) {
  // With a base of 0 the front counts: 302 bytes of program put the first member at offset 302.
  // With the front's length as base, the same member is recorded at offset 0.
  archive::ZipBuilder z(l.offsets_moved ? 0 : l.front.size());
  z.bytes(l.front);
  for (size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    if (i == 1) z.bytes(l.between);
    // The CRC and unpacked size come from `data`, the packed size from the packed bytes. With
    // `packed` set to "short" on a 12-byte member, the headers therefore say 5 and 12.
    archive::ZipPiece p{archive::stored_fields(m.name, m.data), m.packed_bytes()};
    p.fields.made_by = m.made_by;
    p.fields.method = m.method;
    // Bit 3 (8) is the zip flag that announces a data descriptor; the builder does not set it.
    p.fields.flags = m.flags | (m.descriptor ? 8u : 0u);
    p.fields.packed = static_cast<uint32_t>(p.packed.size());
    p.fields.attributes = m.attributes;
    // The copy is taken once the shared fields are filled in, so the local header differs only in
    // what the test overrides. A local_flags of 0 drops bit 3 as well, though the descriptor is
    // still written.
    if (m.local_name || m.local_method || m.local_flags) {
      p.local = p.fields;
      p.local->name = m.local_name.value_or(m.name);
      p.local->method = m.local_method.value_or(m.method);
      p.local->flags = m.local_flags.value_or(p.fields.flags);
    }
    p.descriptor = m.descriptor;
    p.descriptor_crc = m.descriptor_crc;
    p.entries = l.entry_twice && i == 0 ? 2 : 1;
    z.member(p);
  }
  // These initializers go by position and must keep the order of ZipEnd's fields.
  return z.finish({l.comment, l.zip64, l.zip64_dir_size_delta}) + l.after;
}

archive::ReadAt reader(const std::string& bytes) {
  // The lambda holds a reference, so the string must outlive the reader; a temporary archive does
  // so only within its own full expression. Past the end `got` is 0 and the result still 0: the
  // end of the data is not a read error.
  return [&bytes](uint64_t at, char* buf, size_t n, size_t& got) {
    got = at < bytes.size() ? std::min<size_t>(n, bytes.size() - at) : 0;
    if (got > 0) std::memcpy(buf, bytes.data() + at, got);
    return 0;
  };
}

// The default limit lies above the few members built here, so kTooMany needs a test that lowers
// it.
ZipResult read(const std::string& bytes, ZipArchive& z, uint64_t max_members = 100) {
  return archive::read_zip(reader(bytes), bytes.size(), max_members, z);
}

// Stored, so its packed bytes can be compared with its data directly. Its 12 bytes, and the 3000
// of kB, appear in the messages expected below: changing either length means changing those texts.
const Member kA{"A.TXT", "first file\r\n"};
const Member kB{"SUB/B.TXT", std::string(3000, 'b'), 8};

TEST(ZipReader, SoundLayoutsAreRead) {
  Member fifo = kA;
  // Host 3 in the high byte is Unix, so the attributes' high half is a real mode here: 0010600 is
  // a FIFO that its owner may read and write.
  fifo.made_by = 3 << 8 | 30;
  fifo.attributes = 0010600u << 16;  // Info-ZIP's zip, from a pipe
  Member described = kB;
  described.descriptor = true;
  // 2 + 300 = 302 bytes, the start expected in both cases with a program in front.
  std::string program = "MZ" + std::string(300, '\0');
  struct Case { std::string what, bytes; uint64_t start; size_t members; } cases[] = {
      {"two members", zip({kA, kB}), 0, 2},
      {"a data descriptor", zip({kA, described}), 0, 2},
      {"a program in front, offsets moved", zip({kA, kB}, {.front = program}), program.size(), 2},
      {"a program in front, offsets as they were", zip({kA, kB}, {.front = program, .offsets_moved = false}),
       program.size(), 2},
      {"zip64 records after a classic directory", zip({fifo}, {.zip64 = true}), 0, 1},
      {"XMODEM padding", zip({kA}, {.after = std::string(100, '\x1A')}), 0, 1},
      {"a comment", zip({kA}, {.comment = "uploaded 1994"}), 0, 1},
      {"a spanned archive's marker", zip({kA}, {.front = "PK\7\x08"}), 4, 1},
      {"no members", zip({}), 0, 0},
  };
  for (const Case& c : cases) {
    ZipArchive z;
    ZipResult r = read(c.bytes, z);
    EXPECT_EQ(r.verdict, ZipResult::kSound) << c.what << ": " << r.why;
    EXPECT_EQ(z.start, c.start) << c.what;
    // ASSERT rather than EXPECT, since members[0] is indexed next.
    ASSERT_EQ(z.members.size(), c.members) << c.what;
    if (c.members > 0) {
      EXPECT_EQ(z.members[0].name, "A.TXT") << c.what;
      // data_at must count from the file's first byte even where the directory's offsets leave the
      // program out; otherwise substr would yield bytes of the program.
      EXPECT_EQ(c.bytes.substr(z.members[0].data_at, z.members[0].packed), kA.data) << c.what;
    }
  }
}

// What DOS-era zippers and transfers leave is no fault: the high half of a
// DOS, OS/2 or NTFS member's attributes (junk there, whatever its bits),
// the padding after the end record; an encrypted member is read and
// marked.
TEST(ZipReader, WhatDosZippersAndTransfersLeaveIsNoFault) {
  // The member is taken by value, so a change never reaches the shared kA or kB.
  auto with = [](Member m, auto change) {
    change(m);
    return m;
  };
  // The top four bits of the attributes are what a Unix mode would use for the file type: 0xA is a
  // link, 0x2 a character device, 0xC a socket. The hosts 0, 6 and 11 are what keep them from
  // being read so. The encrypted member packs 12 + 12 = 24 bytes for a size of 12, which a plain
  // stored member may not.
  struct Case { std::string what, bytes; bool encrypted; } cases[] = {
      {"DOS junk that reads as a link", zip({with(kA, [](Member& m) { m.made_by = 20; m.attributes = 0xA1B20020u; })}), false},
      {"OS/2 junk that reads as a device", zip({with(kA, [](Member& m) { m.made_by = 6 << 8; m.attributes = 0x2C200020u; })}), false},
      {"NTFS junk that reads as a socket", zip({with(kA, [](Member& m) { m.made_by = 11 << 8; m.attributes = 0xC0000020u; })}), false},
      {"XMODEM padding", zip({kA}, {.after = std::string(100, '\x1A')}), false},
      {"a sector's NULs", zip({kA}, {.after = std::string(511, '\0')}), false},
      {"encrypted", zip({with(kA, [](Member& m) { m.flags = 1; m.packed = std::string(12, 'e') + m.data; })}), true},
  };
  for (const Case& c : cases) {
    ZipArchive z;
    ZipResult r = read(c.bytes, z);
    EXPECT_EQ(r.verdict, ZipResult::kSound) << c.what << ": " << r.why;
    ASSERT_EQ(z.members.size(), 1u) << c.what;
    EXPECT_EQ(z.members[0].encrypted, c.encrypted) << c.what;
    // The low byte 0x20 is the DOS archive bit; a folder would have 0x10.
    EXPECT_FALSE(z.members[0].folder) << c.what;
  }
}

TEST(ZipReader, WhatUnpackersCouldReadTwoWaysIsRejected) {
  auto with = [](Member m, auto change) {
    change(m);
    return m;
  };
  // A complete archive, placed in front with the offsets not moved: kB's entry then says offset 0,
  // and only a look at the bytes before it finds the other zip.
  std::string inner = zip({kA});
  // `why` is a fragment of the expected message, so a case fails if its archive is refused for
  // some other reason. The comment case holds a signature and 18 bytes, 22 together, the length of
  // an end record without a comment. The padding of 512 bytes is one more than the 511 accepted
  // above. The name with a NUL needs its length of 3 given, or the string would end after "A".
  struct Case { std::string what, bytes, why; } cases[] = {
      {"bytes after the end", zip({kA}, {.after = "junk"}), "is damaged: it has no zip end record"},
      {"an end record in the comment", zip({kA}, {.comment = "PK\5\6" + std::string(18, 'x')}), "second end record"},
      {"bytes between members", zip({kA, kB}, {.between = "hidden"}), "6 bytes after its member A.TXT belong to no member"},
      {"two entries, one local header", zip({kA, kB}, {.entry_twice = true}), "overlaps"},
      {"a zip in front", zip({kB}, {.front = inner, .offsets_moved = false}), "holds a zip member in front of its first member (at byte 0)"},
      {"zip64 and classic records disagree", zip({kA}, {.zip64 = true, .zip64_dir_size_delta = 46}), "describe different central directories"},
      {"another name in the local header", zip({with(kA, [](Member& m) { m.local_name = "B.TXT"; })}), "names another member (B.TXT)"},
      {"another method in the local header", zip({with(kA, [](Member& m) { m.local_method = 95; })}), "packing method 95 in its local header and 0"},
      {"no descriptor in the local header", zip({with(kB, [](Member& m) { m.descriptor = true; m.local_flags = 0; })}), "other flags"},
      {"a descriptor with another CRC", zip({with(kB, [](Member& m) { m.descriptor = true; m.descriptor_crc = 1; })}), "data descriptor"},
      {"a link", zip({with(kA, [](Member& m) { m.made_by = 3 << 8; m.attributes = 0120777u << 16; })}), "holds the link A.TXT"},
      {"a device", zip({with(kA, [](Member& m) { m.made_by = 3 << 8; m.attributes = 0020644u << 16; })}), "a device, a socket"},
      {"too much padding", zip({kA}, {.after = std::string(512, '\x1A')}), "it has no zip end record"},
      {"a folder with data", zip({with(kA, [](Member& m) { m.name = "A/"; })}), "a folder with 12 bytes of data"},
      {"a folder by its attributes, with data", zip({with(kA, [](Member& m) { m.attributes = 0x10; })}), "a folder with 12 bytes"},
      {"a NUL in a name", zip({with(kA, [](Member& m) { m.name = std::string("A\0B", 3); })}), "holds a NUL byte"},
      {"no name", zip({with(kA, [](Member& m) { m.name = ""; })}), "has no name"},
      {"a .. part", zip({with(kA, [](Member& m) { m.name = "X/../../A"; })}), "leads out of its folder"},
      {"stored, other sizes", zip({with(kA, [](Member& m) { m.packed = "short"; })}), "takes 5 bytes for 12"},
  };
  for (const Case& c : cases) {
    ZipArchive z;
    ZipResult r = read(c.bytes, z);
    EXPECT_EQ(r.verdict, ZipResult::kRejected) << c.what;
    EXPECT_NE(r.why.find(c.why), std::string::npos) << c.what << ": " << r.why;
  }
  // Two sound members against a limit of 1: the verdict must be kTooMany, which callers can tell
  // from kRejected.
  ZipArchive z;
  ZipResult r = read(zip({kA, kB}), z, 1);
  EXPECT_EQ(r.verdict, ZipResult::kTooMany);
}

// What a zip's records have no room for is refused, never cut to fit.
TEST(ZipWriter, RefusesWhatItsRecordsHaveNoRoomFor) {
  // 65536 is one more than a 16-bit length field can hold.
  archive::ZipFields long_name = archive::stored_fields(std::string(65536, 'n'), "");
  archive::ZipFields long_comment = archive::stored_fields("A.TXT", "");
  long_comment.comment = std::string(65536, 'c');
  // Adding the members succeeds; the throw comes from finish, which checks the count.
  auto many = [] {
    archive::ZipBuilder z;
    for (int i = 0; i < 65536; ++i) z.member(archive::stored_fields("A", ""), "");
    return z.finish();
  };
  // Each write is kept as a function so that it throws inside EXPECT_THROW and not while the table
  // is built. In the last case 2 bytes are written against a base of 10, so the member's offset
  // would be negative.
  struct Case { std::string what; std::function<std::string()> write; } cases[] = {
      {"a name of 65536 bytes", [&] { return archive::zip_local_header(long_name); }},
      {"a member comment of 65536 bytes", [&] { return archive::zip_directory_entry(long_comment, 0); }},
      {"an archive comment of 65536 bytes", [] { return archive::zip_end_record(0, 0, 0, std::string(65536, 'c')); }},
      {"65536 members", many},
      {"a member before the byte offsets count from",
       [] { return archive::ZipBuilder(10).bytes("MZ").member(archive::stored_fields("A", ""), "").finish(); }},
  };
  for (const Case& c : cases) EXPECT_THROW(c.write(), std::length_error) << c.what;
  // Right up to the limit, it is written.
  std::string most = archive::zip_local_header(archive::stored_fields(std::string(65535, 'n'), ""));
  // 30 bytes are the local header's fixed part: a 4-byte signature and 26 bytes of fields.
  EXPECT_EQ(most.size(), 30u + 65535);
}

// Unpacks a member of `bytes` into a string; the result's why, or "".
std::string unpack(const std::string& bytes, std::string& out) {
  ZipArchive z;
  ZipResult r = read(bytes, z);
  // The prefix sets a refusal by the reader apart from a failure while unpacking. `out` is left as
  // it was in that case.
  if (r.verdict != ZipResult::kSound) return "not read: " + r.why;
  out.clear();
  archive::UnpackResult u = archive::unpack_member(reader(bytes), z.members.at(0), [&](const char* d, size_t n) {
    out.append(d, n);
    return true;
  });
  return u.end == archive::UnpackResult::kDone ? "" : u.why;
}

TEST(Inflate, EveryByteOfAMemberIsItsOwnAndChecked) {
  // At least 7 bytes a line make over 1.4 million bytes, far more than deflate's 32 KiB window.
  // The product stays below 1.6 billion and so fits an int.
  std::string big;
  for (int i = 0; i < 200000; ++i) big += "line " + std::to_string(i * 7919 % 100003) + "\n";
  Member large{"BIG.TXT", big, 8};
  Member stored{"BIG.TXT", big, 0};
  // The same content goes through both methods, so a difference points to the method's own path.
  for (const Member& m : {large, stored}) {
    std::string out;
    EXPECT_EQ(unpack(zip({m}), out), "") << m.method;
    EXPECT_EQ(out, big) << m.method;
  }
  // The packed size in the headers counts the 4 added bytes, so the directory stays consistent and
  // only the deflate stream's own end gives them away.
  Member trailing = kB;
  trailing.packed = deflated(kB.data) + "PK\3\4";
  Member cut = kB;
  cut.packed = deflated(kB.data).substr(0, 20);
  // 3000 bytes of another letter: the stream is whole and the size agrees, which leaves the CRC as
  // the only thing to fail.
  Member bad_crc = kB;
  bad_crc.packed = deflated(std::string(3000, 'c'));
  // The stream yields 3004 bytes where the headers declare 3000.
  Member longer = kB;
  longer.packed = deflated(kB.data + "more");
  // With a descriptor the local header's sizes are 0, so a program reading front to back could
  // take the signature inside the stored data for the member's end.
  Member signature{"S.BIN", "data PK\7\x08 more", 0};
  signature.descriptor = true;
  struct Case { std::string what; Member m; std::string why; } cases[] = {
      {"bytes after the deflate stream", trailing, "ends its deflate stream 4 bytes before its packed data ends"},
      {"a deflate stream cut short", cut, "cut short"},
      {"another CRC", bad_crc, "fails its CRC check"},
      {"more bytes than declared", longer, "unpacks to more than the 3000 bytes it declares"},
      {"a descriptor's signature among stored bytes", signature, "signature of a data descriptor"},
  };
  // Searching for a fragment lets a case pass whether the reader or the unpacker refuses it, since
  // the "not read: " prefix does not get in the way.
  for (const Case& c : cases) {
    std::string out;
    EXPECT_NE(unpack(zip({c.m}), out).find(c.why), std::string::npos) << c.what << ": " << unpack(zip({c.m}), out);
  }
}

}  // namespace
