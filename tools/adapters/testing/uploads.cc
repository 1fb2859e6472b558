/*
 * Builds archives as strings in memory. A zip takes its front bytes first, then each member in
 * order, and is finished before the trailing bytes are joined on. A tar header is laid out by hand
 * at fixed offsets; a whole tar is members joined, with the end blocks last.
 */
#include "tools/adapters/testing/uploads.h"

#include <cstdio>

#include "tools/adapters/archive/zipwriter.h"

namespace adapter_testing {

void le(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string stored_zip(const std::vector<Stored>& members, const std::string& front,
                       const std::string& after) {
  archive::ZipBuilder z;
  z.bytes(front);
  for (const Stored& m : members) {
    // The fields come from the plain data, but the packed size counts the 12 filler bytes too: 5
    // bytes of data give 17.
    std::string packed = (m.encrypted ? std::string(12, '\x5A') : "") + m.data;
    archive::ZipFields f = archive::stored_fields(m.name, m.data);
    f.version = 10;
    f.made_by = m.made_by;
    f.flags = m.encrypted ? 1 : 0;
    f.packed = static_cast<uint32_t>(packed.size());
    f.attributes = m.attributes;
    z.member(f, packed);
  }
  return z.finish() + after;
}

std::string tar_member(const std::string& name, char type, const std::string& data) {
  std::string h(512, '\0');
  h.replace(0, name.size(), name);
  h.replace(100, 7, "0000644");
  char size[12];
  std::snprintf(size, sizeof size, "%011o", static_cast<unsigned>(data.size()));
  h.replace(124, 11, size);
  h.replace(136, 11, "00000000000");
  h[156] = type;
  h.replace(257, 6, std::string("ustar\0", 6));
  h.replace(263, 2, "00");
  unsigned sum = 0;
  // The sum counts its own eight bytes as blanks, so every other field must be set before it.
  for (size_t i = 0; i < 512; ++i) sum += i >= 148 && i < 156 ? ' ' : static_cast<unsigned char>(h[i]);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%06o", sum);
  h.replace(148, 7, std::string(digits, 6) + '\0');
  // 513 bytes of data get 511 of padding; 512 or none get none.
  return h + data + std::string((512 - data.size() % 512) % 512, '\0');
}

std::string tar_end() { return std::string(1024, '\0'); }

}  // namespace adapter_testing
