/*
 * Holds the tables of archive formats, unpacking tools and zip methods, and the lookups over them.
 * A format is found either by content, where sniff runs each row's test on the first and last
 * bytes of a file, or by the extension its name claims; the two are independent and may disagree.
 * The tests here are pure functions of the bytes they get, and the rest come from signatures.h and
 * zipreader.h. Lookups return pointers into constant tables, which stay valid as long as the
 * program runs, or null when no row fits.
 */
#include "tools/adapters/archive/formats.h"

#include <cstring>

#include "tools/adapters/archive/signatures.h"
#include "tools/adapters/archive/zipreader.h"

namespace archive {
namespace {

// The length is tested first because compare() throws when `off` lies past the end; a head too
// short for the signature is simply no match.
bool at(std::string_view head, size_t off, std::string_view sig) {
  return head.size() >= off + sig.size() && head.compare(off, sig.size(), sig) == 0;
}

// Where char is signed, a byte such as EAh would widen to a huge unsigned number; the cast keeps
// it at 0 to 255.
unsigned byte(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }

// The only test here that can succeed whatever the head holds, through the end record in `tail`.
// That is how a zip behind a program is found.
bool is_zip(std::string_view head, std::string_view tail, uint64_t size) {
  return at(head, 0, "PK\3\4") || at(head, 0, "PK\5\6") || at(head, 0, "PK\7\x08PK") ||
         at(head, 0, "PK00PK") || archive::has_zip_end(tail, size);
}
bool is_7z(std::string_view head, std::string_view, uint64_t) {
  return at(head, 0, "7z\xBC\xAF\x27\x1C");
}
bool is_arj(std::string_view head, std::string_view, uint64_t) {
  if (!at(head, 0, "\x60\xEA") || head.size() < 4) return false;
  // The header size is little-endian: bytes 28 0A give 0A28h, or 2600, the largest size let
  // through. Zero is refused as well.
  unsigned header = byte(head, 2) | byte(head, 3) << 8;
  return header > 0 && header <= 2600;
}
bool is_lzh(std::string_view head, std::string_view, uint64_t) {
  // The length test guards the fixed indexes after it. Byte 5, the method's last character, is
  // left open: `-lh5-` and `-lh1-` both pass as "lh".
  if (head.size() < 7 || head[2] != '-' || head[6] != '-') return false;
  std::string_view kind = head.substr(3, 2);
  return kind == "lh" || kind == "lz" || kind == "pm";
}
bool is_cab(std::string_view head, std::string_view, uint64_t) {
  // The length is given because the signature holds NULs; from the bare literal the view would end
  // after `MSCF` and match on four bytes. The xz signature needs the same.
  return at(head, 0, std::string_view("MSCF\0\0\0\0", 8));
}
// "ustar" where a tar header has it, and a header checksum that adds up.
bool is_tar(std::string_view head, std::string_view, uint64_t) {
  if (head.size() < 512 || !at(head, 257, "ustar")) return false;
  unsigned sum = 0;
  // The checksum is taken with its own field, bytes 148 to 155, counted as eight blanks, since it
  // cannot include itself.
  for (size_t i = 0; i < 512; ++i) sum += i >= 148 && i < 156 ? ' ' : byte(head, i);
  unsigned stored = 0;
  size_t i = 148;
  while (i < 156 && head[i] == ' ') ++i;
  bool digits = false;
  // The stored sum is octal text: "017" goes 0, 1, 15. Reading stops at the first byte that is no
  // octal digit, such as the NUL or blank that ends the field.
  for (; i < 156 && head[i] >= '0' && head[i] <= '7'; ++i, digits = true)
    stored = stored * 8 + static_cast<unsigned>(head[i] - '0');
  return digits && stored == sum;
}
bool is_gzip(std::string_view head, std::string_view, uint64_t) { return at(head, 0, "\x1F\x8B\x08"); }
bool is_bzip2(std::string_view head, std::string_view, uint64_t) {
  // The ten bytes asked for are `BZh`, the block size digit and a magic of six, so head[3] is read
  // only when it is there. The second magic is that of an empty stream, which has no block.
  return at(head, 0, "BZh") && head.size() >= 10 && head[3] >= '1' && head[3] <= '9' &&
         (at(head, 4, "\x31\x41\x59\x26\x53\x59") || at(head, 4, "\x17\x72\x45\x38\x50\x90"));
}
bool is_xz(std::string_view head, std::string_view, uint64_t) {
  return at(head, 0, std::string_view("\xFD" "7zXZ\0", 6));
}
// The formats of the DOS years beside zip, as signatures.h tells them.
bool is_rar(std::string_view head, std::string_view tail, uint64_t size) {
  return archive::is_rar4(head, tail, size) || archive::is_rar5(head, tail, size);
}
bool is_ace(std::string_view head, std::string_view, uint64_t) { return archive::ace_version(head) != 0; }

constexpr const char* k7zz = "7zz";
constexpr const char* k7zip = "7zip";
constexpr const char* k7zipWindows = "7-Zip's 7z.exe or 7zz.exe";
// The stream formats, each unpacked by 7zz and by its own tool.
#define kBy7zzAnd(tool) "`7zz` and " tool ", each into a folder of its own; every file written is scanned"

// Order matters: sniff takes the first row that fits, so zip's end record wins over any signature
// further down. Rows are filled by position, and a row that leaves out the last field gets its
// default. The lists of tools and of extensions are separated by single blanks, and extensions
// must be in lower case, because claimed_by_name lowers the file's extension and compares exactly.
const FormatRow kFormats[] = {
    {"zip", "`PK 03 04` at the start, or an end record at the end (also behind a program)", is_zip,
     Way::kZip, "unzip", "zip", false,
     "this program for stored, deflated, shrunk and imploded members (through zlib; one that "
     "fails here goes to `unzip`, whose word counts), `unzip` for deflate64 and bzip2 ones, `7zz` "
     "for lzma, xz and ppmd ones and where `unzip` is missing; when the structure is not one this "
     "program vouches for, `unzip`, `7zz` and `bsdtar`, each into a folder of its own, and `unar` for "
     "what it writes alone (a folder entry's data), its word counting for nothing",
     "unzip", "Info-ZIP's unzip.exe", "zip", "unzip 7zz bsdtar unar", "zip", "unar"},
    {"7z", "`37 7A BC AF 27 1C`", is_7z, Way::kTools, k7zz, "7z", true, "`7zz` and `bsdtar`, each into a folder of its own; every file written is scanned", k7zip, k7zipWindows, "7z", "7zz bsdtar", "7z"},
    {"rar", "`Rar! 1A 07 00` and a main header, or `Rar! 1A 07 01 00` (rar 5)", is_rar, Way::kTools, "unar", nullptr, false,
     "`unar`, which tests every CRC; a member it cannot unpack of a rar before rar 5 leaves the "
     "upload untested", "unar", "none: untested there", nullptr, "unar", "rar"},
    {"ace", "`**ACE**` at byte 7 of a main header whose CRC adds up", is_ace, Way::kNone, nullptr, nullptr, false,
     "no tool here: untested", "", "", nullptr, "", "ace"},
    {"arj", "`60 EA` and a header of at most 2600 bytes", is_arj, Way::kTools, k7zz, "arj", true,
     "`arj` and `7zz`, each into a folder of its own; every file written is scanned", k7zip, k7zipWindows,
     "arj", "arj 7zz", "arj"},
    {"lzh", "`-lh?-`, `-lz?-` or `-pm?-` at byte 2", is_lzh, Way::kLzh, "lhasa", "lzh", false,
     "`lhasa` (every method of the DOS years, -lh1- included), after this program read the "
     "headers; members of one name each in a run of its own; else (a self-extractor among them) "
     "`lhasa` and `7zz`, each into a folder of its own",
     "lhasa", "lhasa.exe", "lzh", "lhasa 7zz", "lzh lha"},
    {"cab", "`MSCF` and four 0 bytes", is_cab, Way::kTools, k7zz, "cab", true, "`7zz` and `bsdtar`, each into a folder of its own; every file written is scanned", k7zip,
     k7zipWindows, "cab", "7zz bsdtar", "cab"},
    {"tar", "`ustar` at byte 257 of a header whose checksum adds up", is_tar, Way::kTools, k7zz,
     "tar", true, "`7zz` and `bsdtar`, each into a folder of its own; every file written is scanned", k7zip, k7zipWindows, "tar", "7zz bsdtar", "tar"},
    {"gzip", "`1F 8B 08`", is_gzip, Way::kTools, k7zz, "gzip", false, kBy7zzAnd("`gzip`"), k7zip, k7zipWindows, "gz", "7zz gzip", "gz tgz"},
    {"bzip2", "`BZh`, a block size and the magic of a block or of the end", is_bzip2, Way::kTools,
     k7zz, "bzip2", false, kBy7zzAnd("`bzip2`"), k7zip, k7zipWindows, "bz2", "7zz bzip2", "bz2"},
    {"xz", "`FD 37 7A 58 5A 00`", is_xz, Way::kTools, k7zz, "xz", true, kBy7zzAnd("`xz`"), k7zip, k7zipWindows, "xz", "7zz xz", "xz"},
    {"lzma", "a properties byte below 225, a dictionary of 2^n or 3 * 2^(n-1) bytes, a size below 2^48 or unknown, a 0 byte", archive::is_lzma,
     Way::kTools, k7zz, "lzma", false, kBy7zzAnd("`xz`"), k7zip, k7zipWindows, nullptr, "7zz xz", "lzma"},
    {"zstd", "`28 B5 2F FD` and a frame header with its reserved bit clear", archive::is_zstd, Way::kTools, k7zz, "zstd", false, kBy7zzAnd("`zstd`"), k7zip,
     k7zipWindows, nullptr, "7zz zstd", "zst"},
    {"compress", "`1F 9D`, a code width of 9 to 16 bits, the reserved bits clear", archive::is_compress, Way::kTools, k7zz, "Z", false,
     kBy7zzAnd("`gzip`, which reads it"), k7zip, k7zipWindows, nullptr, "7zz gzip", "z taz"},
    {"arc", "`1A`, a method of 1 to 11, a name of up to 12 bytes, sizes that fit, a date (ARC, ARK, PAK)", archive::is_arc, Way::kTools,
     "nomarch", nullptr, false,
     "`nomarch` and `arc`, each into a folder of its own; `unar` too, whose failure here leaves the "
     "upload untested", "nomarch", "none: untested there", nullptr, "nomarch arc unar", "arc ark pak"},
    {"zoo", "the tag `DC A7 C4 FD` at byte 20 and its first entry's offset twice", archive::is_zoo, Way::kTools, "unar", nullptr, false,
     "`unar`, into a folder of its own", "unar", "none: untested there", nullptr, "unar", "zoo"},
    // Told by their signature; no tool of Debian's opens them.
    {"uc2", "`UC2 1A`", archive::is_uc2, Way::kNone, nullptr, nullptr, false, "no tool here: untested", "", "",
     nullptr, "", "uc2"},
    {"ha", "`HA`, a member count and a first header of version 2 that fits", archive::is_ha, Way::kNone, nullptr,
     nullptr, false, "no tool here: untested", "", "", nullptr, "", "ha"},
    {"sqz", "`HLSQZ1`", archive::is_sqz, Way::kNone, nullptr, nullptr, false, "no tool here: untested", "", "",
     nullptr, "", "sqz"},
};

// Every tool named in the lists of kFormats has a row here under the same spelling; a name added
// there without one makes tool_row return null. The command and its package can differ, as with
// 7zz and 7zip.
const ToolRow kTools[] = {
    {"unzip", "unzip", "Info-ZIP's unzip.exe", ""},
    {"7zz", "7zip", "7-Zip's 7z.exe or 7zz.exe", ""},
    {"bsdtar", "libarchive-tools", "", ""},
    {"lhasa", "lhasa", "lhasa.exe", ""},
    // Of the rars of the DOS years unar fails some members that are whole;
    // its failure on a rar 5 counts.
    {"unar", "unar", "", "unar fails some sound members of rar archives before rar 5, and sound ARC archives"},
    {"arj", "arj", "", ""},
    {"gzip", "gzip", "", ""},
    {"bzip2", "bzip2", "", ""},
    {"xz", "xz-utils", "", ""},
    {"zstd", "zstd", "", ""},
    {"nomarch", "nomarch", "", ""},
    {"arc", "arc", "", ""},
};

// The three flags follow the text of the zip row in kFormats: all are set for the four methods
// this program unpacks, the last two for deflate64 and bzip2, which go to `unzip`, and only the
// last for lzma, xz and ppmd, left to `7zz`. A change to one belongs in the other.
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

std::span<const ToolRow> tool_rows() { return kTools; }

const ToolRow* tool_row(std::string_view name) {
  for (const ToolRow& row : kTools)
    if (name == row.name) return &row;
  return nullptr;
}

const FormatRow* claimed_by_name(std::string_view file_name) {
  size_t dot = file_name.find_last_of('.');
  size_t slash = file_name.find_last_of("/\\");
  // A dot before the last slash belongs to a folder: `old.zip/readme` claims nothing. Either kind
  // of slash counts. Only the last extension is used, so `a.tar.gz` claims gzip, not tar.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return nullptr;
  std::string ext(file_name.substr(dot + 1));
  // Lowers ASCII letters only, whatever the locale, so `GAME.ZIP` matches "zip".
  for (char& c : ext) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (ext.empty()) return nullptr;
  for (const FormatRow& row : kFormats) {
    std::string_view list = row.extensions;
    while (!list.empty()) {
      // For "gz tgz" the first blank is at 2: "gz" is compared, three bytes are dropped, and "tgz"
      // is left. With no blank more, substr takes the whole rest and the list is then emptied,
      // which ends the loop.
      size_t blank = list.find(' ');
      if (list.substr(0, blank) == ext) return &row;
      list.remove_prefix(blank == std::string_view::npos ? list.size() : blank + 1);
    }
  }
  return nullptr;
}

std::span<const ZipMethodRow> zip_methods() { return kZipMethods; }

// Null means that the method has no row, not that it has no name: zip_method_name still knows some
// of those.
const ZipMethodRow* zip_method(unsigned method) {
  for (const ZipMethodRow& row : kZipMethods)
    if (row.method == method) return &row;
  return nullptr;
}

const char* zip_method_name(unsigned m) {
  // The table is asked first, so the switch matters only for methods without a row. The result is
  // never null and can go straight into a message.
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
