#include "tools/adapters/archive/program.h"

#include "tools/adapters/archive/archive.h"
#include "tools/adapters/archive/inflate.h"
#include "tools/adapters/archive/zipreader.h"

namespace archive {

void archives_in_program(std::string_view bytes,
                         const std::function<void(const adapters::FormatRow& row, size_t at)>& found) {
  auto byte_at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  auto u8 = [&](size_t i) { return reinterpret_cast<const unsigned char*>(bytes.data() + i); };
  // The format of the header at `at` as it would be told at a file's start.
  auto report = [&](size_t at) {
    std::string_view head = bytes.substr(at, 512);
    if (const adapters::FormatRow* row = adapters::sniff(head, "", head.size() + kZipTail + 1)) found(*row, at);
  };
  for (size_t i = 2; i + 32 <= bytes.size(); ++i) {
    char b = bytes[i];
    if (b == 'R' && bytes.compare(i, 6, "Rar!\x1A\x07") == 0) {
      report(i);
    } else if (b == '7' && bytes.compare(i, 6, "7z\xBC\xAF\x27\x1C") == 0) {
      // The start header's CRC, of the 20 bytes after it.
      if (crc32_of(0, bytes.data() + i + 12, 20) == le32(u8(i + 8))) report(i);
    } else if (b == '-' && bytes[i + 1] == 'l' && bytes[i + 4] == '-' && byte_at(i + 18) <= 1) {
      // A level 0 or 1 lzh header at i - 2: its size, then its checksum.
      size_t at = i - 2, size = byte_at(at);
      if (size <= 20 || at + 2 + size > bytes.size()) continue;
      unsigned sum = 0;
      for (size_t k = at + 2; k < at + 2 + size; ++k) sum += byte_at(k);
      if ((sum & 0xFF) == byte_at(at + 1)) report(at);
    } else if (byte_at(i) == 0x60 && byte_at(i + 1) == 0xEA) {
      // An arj header: its size, then its CRC.
      size_t size = le16(u8(i + 2));
      if (size < 30 || size > 2600 || i + 4 + size + 4 > bytes.size()) continue;
      if (crc32_of(0, bytes.data() + i + 4, size) == le32(u8(i + 4 + size))) report(i);
    }
  }
}

}  // namespace archive
