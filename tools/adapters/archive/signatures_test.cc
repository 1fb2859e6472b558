// Telling the old formats by their first bytes, and finding archives
// inside a program. The heads are the first bytes of files that arc,
// compress, xz and zstd wrote, of the real area's inner rars, and of the
// ZOO and ACE samples that testing/make-old-formats.py puts together.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "tools/adapters/archive/signatures.h"
#include "tools/adapters/archive/zipwriter.h"

namespace {

using std::string;
using namespace std::string_literals;

using Predicate = bool (*)(std::string_view, std::string_view, uint64_t);

struct Named {
  const char* name;
  Predicate is;
};

const Named kPredicates[] = {
    {"arc", archive::is_arc},       {"zoo", archive::is_zoo},   {"rar4", archive::is_rar4},
    {"rar5", archive::is_rar5},     {"ace1", archive::is_ace1}, {"ace2", archive::is_ace2},
    {"compress", archive::is_compress}, {"lzma", archive::is_lzma}, {"zstd", archive::is_zstd},
    {"uc2", archive::is_uc2},       {"ha", archive::is_ha},     {"sqz", archive::is_sqz},
};

// arc a good.arc A.TXT B.TXT: A.TXT crunched (method 8), 1467 packed bytes.
const string kArc = "\x1a\x08" "A.TXT\0\0\0\0\0\0\0\0" "\xbb\x05\x00\x00\x24\x5e\xc1\xba\xf6\x06\xc2\x29\x00\x00\x0c\x6c\xd2"s;
const string kZoo = "ZOO 2.10 Archive.\x1a\0\0\xdc\xa7\xc4\xfd\x22\0\0\0\xde\xff\xff\xff\x01\x00"s;
const string kRar4 = "Rar!\x1a\x07\x00\x9b\xd7\x73\x48\x00\x0d\x00\x00\x00"s;
const string kRar5 = "Rar!\x1a\x07\x01\x00\x33\x92\xb5\xe5\x0a\x01\x05\x06"s;
const string kAce1 =
    "\xc6\x56\x1b\x00\x00\x00\x00**ACE**\x0a\x0a\x00\x00\x00\x60\xc7\x1e\x00\x00\x00\x00\x00\x00\x00\x00\x00"s;
const string kAce2 =
    "\x18\xff\x1b\x00\x00\x00\x00**ACE**\x14\x14\x00\x00\x00\x60\xc7\x1e\x00\x00\x00\x00\x00\x00\x00\x00\x00"s;
const string kCompress = "\x1f\x9d\x90\x6c\xd2\xb8\x29\x03"s;
const string kLzma = "\x5d\x00\x00\x80\x00\xff\xff\xff\xff\xff\xff\xff\xff\x00\x36\x1a\x4a"s;
const string kZstd = "\x28\xb5\x2f\xfd\x64\xc2\x28\x1d\x0b\x00"s;
const string kHa = "HA\x01\x00\x20\x40\x00\x00\x00\x40\x00\x00\x00"s;

string changed(string s, size_t at, char to) {
  s[at] = to;
  return s;
}

// Which predicates take a head.
std::vector<string> taken(const string& head, uint64_t size) {
  std::vector<string> names;
  for (const Named& p : kPredicates)
    if (p.is(head, "", size)) names.push_back(p.name);
  return names;
}

TEST(Signatures, EachFormatIsTakenByItsOwnPredicateAlone) {
  struct Case { const char* what; string head; uint64_t size; std::vector<string> want; } cases[] = {
      {"arc", kArc, 1532, {"arc"}},
      {"zoo", kZoo, 10882, {"zoo"}},
      {"rar 1.5-4", kRar4, 7064, {"rar4"}},
      {"rar 5", kRar5, 100, {"rar5"}},
      {"ace 1", kAce1, 10806, {"ace1"}},
      {"ace 2", kAce2, 135, {"ace2"}},
      {"compress", kCompress, 1469, {"compress"}},
      {"lzma", kLzma, 317, {"lzma"}},
      {"zstd", kZstd, 369, {"zstd"}},
      {"uc2", "UC2\x1a\xc8\0\0\0"s, 214, {"uc2"}},
      {"ha", kHa, 92, {"ha"}},
      {"sqz", "HLSQZ1\0\0"s, 70, {"sqz"}},
      // What is none of them.
      {"text", "just some text\r\nand more of it\r\n", 32, {}},
      {"a DOS program", "MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xff\xff\x00\x00\xb8"s, 40000, {}},
      {"a zip", "PK\3\4\x14\0\0\0\x08\0"s, 1000, {}},
      {"text after an end of file mark", "\x1a" "A quick note\r\n", 200, {}},
      {"text that begins with HA", "HA!  Did I get your attention ???\r\n", 1200, {}},
      // arc and nomarch unpack a member whose name holds control bytes.
      {"arc, a member named with control bytes", changed(kArc, 3, '\x1b'), 1532, {"arc"}},
  };
  for (const Case& c : cases) EXPECT_EQ(taken(c.head, c.size), c.want) << c.what;
}

// The fields that make each one more than its magic number.
TEST(Signatures, FieldsThatDoNotFitAreRefused) {
  struct Case { const char* what; string head; uint64_t size; } cases[] = {
      {"arc: packed size past the end of the file", kArc, 1000},
      {"arc: method 0 (the end mark)", changed(kArc, 1, '\0'), 1532},
      {"arc: method 12", changed(kArc, 1, '\x0c'), 1532},
      {"arc: an empty name", changed(kArc, 2, '\0'), 1532},
      {"arc: no NUL within 13 bytes", string(kArc).replace(2, 13, "ABCDEFGHIJKLM"), 1532},
      {"arc: month 13", changed(changed(kArc, 19, '\xa4'), 20, '\x5d'), 1532},
      {"zoo: the first entry's offset not negated beside it", changed(kZoo, 28, '\xdf'), 10882},
      {"zoo: the first entry past the end", kZoo, 30},
      {"rar 1.5-4 without its main header", changed(kRar4, 9, '\x74'), 7064},
      {"ace: header CRC wrong", changed(kAce1, 0, '\xc7'), 10806},
      {"ace: not a main header", changed(kAce1, 4, '\x01'), 10806},
      {"compress: 8-bit codes", changed(kCompress, 2, '\x88'), 1469},
      {"compress: reserved bits", changed(kCompress, 2, '\xf0'), 1469},
      {"lzma: properties past 224", changed(kLzma, 0, '\xe1'), 317},
      {"lzma: a dictionary of no encoder's size", changed(kLzma, 1, '\x01'), 317},
      {"lzma: the coder's first byte not 0", changed(kLzma, 13, '\x01'), 317},
      {"lzma: an unpacked size of 2^40", string(kLzma).replace(5, 8, "\0\0\0\0\0\x01\0\0"s), 317},
      {"zstd: reserved bit", changed(kZstd, 4, '\x6c'), 369},
      {"ha: no members", changed(kHa, 2, '\0'), 92},
      {"ha: method 7", changed(kHa, 4, '\x27'), 92},
      {"ha: packed size past the end of the file", kHa, 60},
      {"ha: a stored member's sizes differ", changed(kHa, 9, '\x41'), 92},
  };
  for (const Case& c : cases) EXPECT_EQ(taken(c.head, c.size), std::vector<string>{}) << c.what;
  // An unknown unpacked size (all ones) is what xz writes.
  EXPECT_TRUE(archive::is_lzma(kLzma, "", 317));
}

// ARC's second header is where the first one's sizes say: checked in the
// head, or in the tail when the file is longer than the head.
TEST(Signatures, ArcsNextHeaderWhereTheSizesSay) {
  string stored = "\x1a\x02" "B.TXT\0\0\0\0\0\0\0\0" "\x05\0\0\0\x24\x5e\xc1\xba\x73\x8c\x05\0\0\0" "bee\r\n"s;
  EXPECT_TRUE(archive::is_arc(stored + "\x1a\0"s, "", stored.size() + 2));
  EXPECT_FALSE(archive::is_arc(stored + "XY", "", stored.size() + 2));
  // A stored member's two sizes must agree.
  EXPECT_FALSE(archive::is_arc(changed(stored, 25, '\x06') + "\x1a\0"s, "", stored.size() + 2));
  string big = kArc;  // 29 + 1467 bytes to the next header
  uint64_t size = 29 + 1467 + 2;
  EXPECT_TRUE(archive::is_arc(big, "\x1a\0"s, size));
  EXPECT_FALSE(archive::is_arc(big, "\x00\0"s, size));
}

TEST(Signatures, ProgramImageEnd) {
  // 3 pages, 90h bytes used of the last.
  EXPECT_EQ(archive::program_image_end("MZ\x90\x00\x03\x00"s), 2u * 512 + 0x90);
  EXPECT_EQ(archive::program_image_end("MZ\x00\x00\x02\x00"s), 1024u);
  EXPECT_EQ(archive::program_image_end("MZ\x00\x02\x02\x00"s), 0u);  // 512 bytes "used" of 512
  EXPECT_EQ(archive::program_image_end("ZM\x00\x00\x02\x00"s), 0u);
}

// --- The finder.

uint32_t crc(const string& s) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}
string le32(uint32_t v) { return string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

string arj_main_header() {
  string basic = "\x22\x0b\x01\x02\x10\x00\x02\x00"s + string(26, '\0') + "X.ARJ\0\0"s;
  return "\x60\xea"s + char(basic.size()) + '\0' + basic + le32(crc(basic)) + "\0\0"s;
}

string seven_signature() {
  string start = le32(0x100) + le32(0) + le32(0x20) + le32(0) + le32(0);  // next header offset, size, CRC
  return "7z\xbc\xaf\x27\x1c\x00\x04"s + le32(crc(start)) + start;
}

string lzh_level0(const string& name) {
  string body = "-lh0-"s + le32(5) + le32(5) + le32(0x1ec76000) + "\x20\x00"s + char(name.size()) + name + "\x12\x34"s;
  unsigned sum = 0;
  for (char c : body) sum += static_cast<unsigned char>(c);
  return char(body.size()) + string(1, char(sum)) + body + "bee\r\n";
}

string zip_local(const string& name) {
  archive::ZipFields f;
  f.name = name;
  f.dos_time = 0;
  f.packed = f.size = 5;
  return archive::zip_local_header(f) + "bee\r\n";
}

struct Place { string format; uint64_t offset; };
bool operator==(const Place& a, const Place& b) { return a.format == b.format && a.offset == b.offset; }
std::ostream& operator<<(std::ostream& o, const Place& p) { return o << p.format << "@" << p.offset; }

std::vector<Place> places(const archive::StubFinder& f) {
  std::vector<Place> out;
  for (const archive::Found& x : f.found()) out.push_back({x.format, x.offset});
  return out;
}

std::vector<Place> find(const string& program, size_t piece, uint64_t max_bytes = 1 << 20, size_t max_found = 16) {
  archive::StubFinder f(max_bytes, max_found);
  for (size_t at = 0; at < program.size(); at += piece)
    if (!f.feed(std::string_view(program).substr(at, piece))) break;
  f.finish();
  return places(f);
}

TEST(StubFinder, FindsEachHeaderWhereverThePiecesSplitIt) {
  string program = "MZ\x90\x00\x08\x00"s + string(4000, '\x90');
  std::vector<Place> want;
  auto put = [&](const char* format, const string& bytes) {
    want.push_back({format, program.size()});
    program += bytes + string(300, '\xcc');
  };
  put("lzh", lzh_level0("A.TXT"));
  put("arj", arj_main_header());
  put("7z", seven_signature());
  put("rar", kRar4);
  put("rar5", kRar5);
  put("zip", zip_local("B.TXT"));
  put("ace", kAce1);
  put("zoo", kZoo);
  put("cab", "MSCF\0\0\0\0\x40\x02\0\0\0\0\0\0\x2c\0\0\0\0\0\0\0\x03\x01"s);
  put("gzip", "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03"s);
  for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, size_t{1} << 20})
    EXPECT_EQ(find(program, piece), want) << "in pieces of " << piece;
}

TEST(StubFinder, MagicNumbersWithoutTheirHeadersAreNotTaken) {
  string arj = arj_main_header();
  string program = "MZ"s + string(100, '\0') +
                   // The text of a program that names the formats it reads.
                   "PK\3\4 zip, Rar!, 7z\xbc\xaf\x27\x1c, -lh5-, **ACE**, MSCF, \x60\xea"s +
                   changed(arj, 10, '\x0c') +                    // arj whose CRC is wrong
                   changed(seven_signature(), 20, '\x01') +      // 7z whose start header CRC is wrong
                   changed(lzh_level0("C.TXT"), 1, '\0') +      // lzh whose checksum is wrong
                   string(3000, ' ');
  EXPECT_EQ(find(program, 512), std::vector<Place>{});
}

TEST(StubFinder, StopsAtItsBounds) {
  string head = "MZ"s + string(1000, '\0');
  string program = head + zip_local("A") + string(5000, '\0') + zip_local("B") + string(5000, '\0') + zip_local("C");
  // The bytes bound: the second and third headers lie past it.
  archive::StubFinder bytes(head.size() + 100, 16);
  for (size_t at = 0; at < program.size(); at += 999)
    if (!bytes.feed(std::string_view(program).substr(at, 999))) break;
  bytes.finish();
  EXPECT_EQ(places(bytes), (std::vector<Place>{{"zip", head.size()}}));
  EXPECT_TRUE(bytes.stopped());
  EXPECT_EQ(bytes.read(), head.size() + 100);
  // The places bound.
  std::vector<Place> two = find(program, 999, 1 << 20, 2);
  EXPECT_EQ(two.size(), 2u);
  // Within both bounds, all three and not stopped.
  archive::StubFinder all(1 << 20, 3);
  all.feed(program);
  all.finish();
  EXPECT_EQ(all.found().size(), 3u);
  EXPECT_FALSE(all.stopped());
}

}  // namespace
