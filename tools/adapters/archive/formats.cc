#include "tools/adapters/archive/formats.h"

#include <cstring>

#include "tools/adapters/archive/zipreader.h"

namespace archive {
namespace {

bool at(std::string_view head, size_t off, std::string_view sig) {
  return head.size() >= off + sig.size() && head.compare(off, sig.size(), sig) == 0;
}

unsigned byte(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }

bool is_zip(std::string_view head, std::string_view tail, uint64_t size) {
  return at(head, 0, "PK\3\4") || at(head, 0, "PK\5\6") || at(head, 0, "PK\7\x08PK") ||
         at(head, 0, "PK00PK") || archive::has_zip_end(tail, size);
}
bool is_7z(std::string_view head, std::string_view, uint64_t) {
  return at(head, 0, "7z\xBC\xAF\x27\x1C");
}
bool is_rar(std::string_view head, std::string_view, uint64_t) { return at(head, 0, "Rar!\x1A\x07"); }
bool is_ace(std::string_view head, std::string_view, uint64_t) { return at(head, 7, "**ACE**"); }
bool is_arj(std::string_view head, std::string_view, uint64_t) {
  if (!at(head, 0, "\x60\xEA") || head.size() < 4) return false;
  unsigned header = byte(head, 2) | byte(head, 3) << 8;
  return header > 0 && header <= 2600;
}
bool is_lzh(std::string_view head, std::string_view, uint64_t) {
  if (head.size() < 7 || head[2] != '-' || head[6] != '-') return false;
  std::string_view kind = head.substr(3, 2);
  return kind == "lh" || kind == "lz" || kind == "pm";
}
bool is_cab(std::string_view head, std::string_view, uint64_t) {
  return at(head, 0, std::string_view("MSCF\0\0\0\0", 8));
}
// "ustar" where a tar header has it, and a header checksum that adds up.
bool is_tar(std::string_view head, std::string_view, uint64_t) {
  if (head.size() < 512 || !at(head, 257, "ustar")) return false;
  unsigned sum = 0;
  for (size_t i = 0; i < 512; ++i) sum += i >= 148 && i < 156 ? ' ' : byte(head, i);
  unsigned stored = 0;
  size_t i = 148;
  while (i < 156 && head[i] == ' ') ++i;
  bool digits = false;
  for (; i < 156 && head[i] >= '0' && head[i] <= '7'; ++i, digits = true)
    stored = stored * 8 + static_cast<unsigned>(head[i] - '0');
  return digits && stored == sum;
}
bool is_gzip(std::string_view head, std::string_view, uint64_t) { return at(head, 0, "\x1F\x8B\x08"); }
bool is_bzip2(std::string_view head, std::string_view, uint64_t) {
  return at(head, 0, "BZh") && head.size() >= 10 && head[3] >= '1' && head[3] <= '9' &&
         (at(head, 4, "\x31\x41\x59\x26\x53\x59") || at(head, 4, "\x17\x72\x45\x38\x50\x90"));
}
bool is_xz(std::string_view head, std::string_view, uint64_t) {
  return at(head, 0, std::string_view("\xFD" "7zXZ\0", 6));
}

constexpr const char* k7zz = "7zz";
constexpr const char* k7zip = "7zip";
constexpr const char* k7zipWindows = "7-Zip's 7z.exe or 7zz.exe";
constexpr const char* kBy7zz = "`7zz`: listed, then unpacked; the files written must be the listed ones";

const FormatRow kFormats[] = {
    {"zip", "`PK 03 04` at the start, or an end record at the end (also behind a program)", is_zip,
     Way::kZip, "unzip", "zip", false,
     "this program for stored and deflated members (through zlib) and for shrunk and imploded "
     "ones (one that fails here goes to `unzip`, whose word counts); `unzip` for deflate64 and "
     "bzip2 ones, `7zz` for lzma, xz and ppmd ones and where `unzip` is missing",
     "unzip", "Info-ZIP's unzip.exe", "zip"},
    {"7z", "`37 7A BC AF 27 1C`", is_7z, Way::kSeven, k7zz, "7z", true, kBy7zz, k7zip, k7zipWindows, "7z"},
    {"rar", "`Rar! 1A 07`", is_rar, Way::kNone, nullptr, nullptr, false, "no tool here: rejected as not testable", "", "", nullptr},
    {"ace", "`**ACE**` at byte 7", is_ace, Way::kNone, nullptr, nullptr, false, "no tool here: rejected as not testable", "", "", nullptr},
    {"arj", "`60 EA` and a header of at most 2600 bytes", is_arj, Way::kSeven, k7zz, "arj", true,
     kBy7zz, k7zip, k7zipWindows, "arj"},
    {"lzh", "`-lh?-`, `-lz?-` or `-pm?-` at byte 2", is_lzh, Way::kLzh, "lhasa", "lzh", false,
     "`lhasa` (every method of the DOS years, -lh1- included), after this program read the "
     "headers; members of one name each in a run of its own",
     "lhasa", "lhasa.exe", "lzh"},
    {"cab", "`MSCF` and four 0 bytes", is_cab, Way::kSeven, k7zz, "cab", true, kBy7zz, k7zip,
     k7zipWindows, "cab"},
    {"tar", "`ustar` at byte 257 of a header whose checksum adds up", is_tar, Way::kSeven, k7zz,
     "tar", true, kBy7zz, k7zip, k7zipWindows, "tar"},
    {"gzip", "`1F 8B 08`", is_gzip, Way::kSeven, k7zz, "gzip", false, kBy7zz, k7zip, k7zipWindows, "gz"},
    {"bzip2", "`BZh`, a block size and the magic of a block or of the end", is_bzip2, Way::kSeven,
     k7zz, "bzip2", false, kBy7zz, k7zip, k7zipWindows, "bz2"},
    {"xz", "`FD 37 7A 58 5A 00`", is_xz, Way::kSeven, k7zz, "xz", true, kBy7zz, k7zip, k7zipWindows, "xz"},
};

const ZipMethodRow kZipMethods[] = {
    {0, "storing", true, true, true},     {1, "shrink", true, true, true},
    {6, "implode", true, true, true},     {8, "deflate", true, true, true},
    {9, "deflate64", false, true, true},  {12, "bzip2", false, true, true},
    {14, "lzma", false, false, true},     {95, "xz", false, false, true},
    {98, "ppmd", false, false, true},
};

}  // namespace

std::span<const FormatRow> formats() { return kFormats; }

const FormatRow* sniff(std::string_view head, std::string_view tail, uint64_t size) {
  for (const FormatRow& row : kFormats)
    if (row.is(head, tail, size)) return &row;
  return nullptr;
}

std::span<const ZipMethodRow> zip_methods() { return kZipMethods; }

const ZipMethodRow* zip_method(unsigned method) {
  for (const ZipMethodRow& row : kZipMethods)
    if (row.method == method) return &row;
  return nullptr;
}

const char* zip_method_name(unsigned m) {
  if (const ZipMethodRow* row = zip_method(m)) return row->name;
  switch (m) {
    case 2: case 3: case 4: case 5: return "reduce";
    case 7: return "tokenize";
    case 10: return "PKWARE DCL implode";
    case 18: return "IBM TERSE";
    case 19: return "IBM LZ77";
    case 20: case 93: return "zstd";
    case 94: return "mp3";
    case 96: return "jpeg";
    case 97: return "wavpack";
    case 99: return "AES encryption";
    default: return "an unknown method";
  }
}

}  // namespace archive
