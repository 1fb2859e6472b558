// The formats an upload may be: the signatures at its first and last
// bytes, the archives inside a program, the claim of its name.
#include "tools/adapters/unpack/ways.h"

#include <algorithm>

#include "tools/adapters/archive/inflate.h"

namespace unpack {

using adapters::FormatRow;
using adapters::Way;

// The format whose signature stands at the first byte of `head`, or null
// (a zip's end record at the file's end is not looked for).
const FormatRow* signature_at_start(std::string_view head) {
  return adapters::sniff(head, "", head.size() + archive::kZipTail + 1);
}

bool may_be_archive(std::string_view head, std::string_view name) {
  return adapters::claimed_by_name(name) || signature_at_start(head) ||
         (head.size() >= 2 && head.substr(0, 2) == "MZ");
}

// The archives whose header stands inside a program's bytes (a
// self-extractor's), each found by a check that chance rarely passes.
void scan_program(const std::string& bytes, Candidates& c) {
  auto byte_at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  for (size_t i = 2; i + 32 <= bytes.size(); ++i) {
    char b = bytes[i];
    if (b == 'R' && bytes.compare(i, 6, "Rar!\x1A\x07") == 0) {
      c.add(adapters::sniff(bytes.substr(i, 16), "", 16), false, "inside the program");
    } else if (b == '7' && bytes.compare(i, 6, "7z\xBC\xAF\x27\x1C") == 0) {
      uint32_t want = archive::le32(reinterpret_cast<const unsigned char*>(bytes.data() + i + 8));
      if (archive::crc32_of(0, bytes.data() + i + 12, 20) == want)
        c.add(signature_at_start(bytes.substr(i, 32)), false, "inside the program");
    } else if (b == '-' && bytes[i + 4] == '-' && (bytes[i + 1] == 'l') && byte_at(i - 2) > 20 &&
               i - 2 + byte_at(i - 2) + 2 <= bytes.size() && byte_at(i + 18) <= 1) {
      // A level 0 or 1 lzh header: its size, then its checksum.
      size_t at = i - 2, size = byte_at(at);
      unsigned sum = 0;
      for (size_t k = at + 2; k < at + 2 + size; ++k) sum += byte_at(k);
      if ((sum & 0xFF) == byte_at(at + 1)) c.add(signature_at_start(bytes.substr(at, 32)), false, "inside the program");
    } else if (byte_at(i) == 0x60 && byte_at(i + 1) == 0xEA) {
      // An arj header: its size, then its CRC.
      size_t size = byte_at(i + 2) | byte_at(i + 3) << 8;
      if (size < 30 || size > 2600 || i + 4 + size + 4 > bytes.size()) continue;
      uint32_t want = archive::le32(reinterpret_cast<const unsigned char*>(bytes.data() + i + 4 + size));
      if (archive::crc32_of(0, bytes.data() + i + 4, size) == want)
        c.add(signature_at_start(bytes.substr(i, 32)), false, "inside the program");
    }
  }
}

// The formats `src`, named `name`, may be of. Below the upload only what
// an extractor would be used on: a name's extension, a signature at the
// first byte, a program; never bytes found inside a text.
Candidates candidates_of(Source& src, const std::string& name, bool inner) {
  Candidates c;
  std::string head = src.head();
  std::string tail = src.tail();
  bool program = head.size() >= 2 && head.substr(0, 2) == "MZ";
  c.add(signature_at_start(head), true, "its first bytes");
  if (!inner || program || adapters::claimed_by_name(name)) {
    for (const FormatRow& row : adapters::formats())
      if (row.is(head, tail, src.size())) c.add(&row, !program, "its last bytes");
    // An end record that unzip finds in the last bytes, whatever follows.
    if (archive::has_zip_end_within(tail)) c.add(&adapters::formats().front(), !program, "an end record near its end");
  }
  if (program) {
    // The program part: in front of the zip's first member where the zip
    // reader finds one, else the whole file (up to 16 MiB).
    constexpr uint64_t kProgramScan = uint64_t{16} << 20;
    uint64_t part = std::min(src.size(), kProgramScan);
    if (!c.rows.empty() && c.rows.front()->way == Way::kZip) {
      archive::ZipArchive zip;
      archive::ZipResult r = archive::read_zip(src.reader(), src.size(), ctx().members_left, zip);
      if (r.verdict == archive::ZipResult::kSound) part = std::min(part, zip.start);
    }
    scan_program(src.bytes(0, static_cast<size_t>(part)), c);
  }
  c.add(adapters::claimed_by_name(name), true, "its name");
  return c;
}

}  // namespace unpack
