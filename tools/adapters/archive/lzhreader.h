// The structure of an lzh archive as pkunzip acts on it: members one after
// the other from the first byte, each a header (levels 0, 1 and 2) and its
// packed data, then the end: the end of the file, or a 0 byte and nothing
// after it but up to 511 bytes of padding (1Ah, NUL). Each header must
// be whole and sound (its checksum, or its CRC where it has one), its data
// inside the file; a member must be a plain file or a folder (a Unix mode
// of a link, device, fifo or socket, a name of the `name|target` form
// that unpackers make a link of, a folder with data are rejected), with a
// name that is not empty, holds no NUL byte and has no `..` part; a level
// 2 header no longer than its extensions, a stored member whose packed
// size is its size. What breaks these the reader does not vouch for
// (kRejected), and the tools that open lzh unpack it on their own; only a
// `..` part is refused outright (ReadResult::final).
//
// read_lzh only reads; the packed data is lhasa's to unpack and check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/adapters/archive/archive.h"

namespace archive {

struct LzhMember {
  std::string name;    // folder and name, parts joined by '/'
  std::string method;  // "-lh5-"
  unsigned level = 0;
  uint64_t packed = 0;
  uint64_t size = 0;
  uint64_t header_at = 0;  // where its header begins
  uint64_t end_at = 0;     // where its packed data ends
  bool folder = false;
};

// Reads the headers of the lzh archive of `size` bytes that `read` gives;
// stops once it counts more than `max_members` members.
ReadResult read_lzh(const ReadAt& read, uint64_t size, uint64_t max_members,
                    std::vector<LzhMember>& members);

}  // namespace archive
