// The structure of a ZOO archive: its header (the tag FDC4A7DCh at byte 20
// and the offset of the first directory entry, given twice, once negated),
// then a chain of directory entries, each naming where the next one and
// its own packed data lie, ended by an entry that points nowhere. An entry
// of type 1 names its member in 13 bytes (8.3 and a NUL); one of type 2
// may add a long name and a folder in its variable part. The chain must go
// forward (no entry before the one that points to it), every entry and its
// data inside the file; a method is 0 (stored), 1 (LZW) or 2 (lzh); a
// name must not be empty or hold a NUL or a `..` part. A folder is kept as
// stored, an absolute one too (Unix zoo stored what it was given). Deleted
// members (which zoo keeps in the chain, marked) are listed with `deleted`
// set.
//
// read_zoo only reads; the packed data is unar's to unpack (the only tool
// here that opens ZOO), and these members are what it must have written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/adapters/archive/archive.h"

namespace archive {

struct ZooMember {
  std::string name;  // folder and name, joined by '/'
  unsigned method = 0;
  uint64_t packed = 0;
  uint64_t size = 0;
  unsigned crc = 0;  // CRC-16 (A001h) of the unpacked bytes
  bool deleted = false;
  uint64_t entry_at = 0;  // where its directory entry begins
  uint64_t data_at = 0;
};

// Reads the directory of the ZOO archive of `size` bytes that `read`
// gives; stops once it counts more than `max_members` members.
ReadResult read_zoo(const ReadAt& read, uint64_t size, uint64_t max_members,
                    std::vector<ZooMember>& members);

}  // namespace archive
