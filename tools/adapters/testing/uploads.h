// Uploads made byte by byte for the tests of pkunzip: zips of stored
// members as DOS-era zippers wrote them, and tar members.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace adapter_testing {

// Appends `v` to `s` as `bytes` bytes, the lowest first.
void le(std::string& s, uint32_t v, int bytes);

// A stored zip member as a DOS-era zipper writes it.
struct Stored {
  std::string name, data;
  unsigned made_by = 20;        // version 2.0 on MS-DOS
  uint32_t attributes = 0x20;   // the archive bit
  bool encrypted = false;       // 12 bytes of an encryption header in front
};

// A zip of stored members behind `front` (a program), its offsets counted
// from the start of the file, then `after`.
std::string stored_zip(const std::vector<Stored>& members, const std::string& front = "",
                       const std::string& after = "");

// A tar member: its header and its data padded to 512 bytes; and the end
// of a tar.
std::string tar_member(const std::string& name, char type, const std::string& data);
std::string tar_end();

}  // namespace adapter_testing
