// The structure of an ARC archive (and of ARK and PAK, which share it):
// members one after the other from the first byte, each a header and its
// packed data, then the end mark (1Ah, 0) and nothing after it but up to
// 127 bytes of padding (1Ah or NUL, as XMODEM and CP/M left it). A header
// is 1Ah, the method (1 to 11; 1 has the short header of the first
// version, without the unpacked size), a name of 1 to 12 bytes ended by a
// NUL within 13, the packed size, the DOS date and time, the CRC-16 of the
// unpacked bytes and the unpacked size. ARC keeps no folders: a name
// holding `/` or `\` is no name ARC wrote, and is rejected, as is one with
// a `..` part.
//
// read_arc only reads; the packed data is the tools' to unpack (arc,
// nomarch). Their listings are no help here: nomarch writes a name's tab
// and line end bytes as they are, and lower-cases names unless -U.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/adapters/archive/archive.h"

namespace archive {

struct ArcMember {
  std::string name;  // as stored, without its NUL
  unsigned method = 0;
  uint64_t packed = 0;
  uint64_t size = 0;   // the unpacked size (method 1: the packed size)
  unsigned crc = 0;    // CRC-16 (A001h) of the unpacked bytes
  uint64_t header_at = 0;
  uint64_t end_at = 0;  // where its packed data ends
};

// Reads the headers of the ARC archive of `size` bytes that `read` gives;
// stops once it counts more than `max_members` members.
ReadResult read_arc(const ReadAt& read, uint64_t size, uint64_t max_members,
                    std::vector<ArcMember>& members);

}  // namespace archive
