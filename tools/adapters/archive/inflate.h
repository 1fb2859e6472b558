// Unpacking a zip member in this process, for the methods that the
// members of old uploads use: stored (0) and deflated (8), through zlib,
// and shrunk (1) and imploded (6), the methods of the first zip versions,
// here. The bytes go to the caller as they are unpacked, in blocks of up
// to 256 KiB, their CRC-32 computed on the way, so that one pass both
// writes and tests a member.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tools/adapters/archive/zipreader.h"

namespace archive {

// Whether unpack_member unpacks members of this method.
bool unpacks_here(unsigned method);
// Whether a member of this method that does not unpack here is handed to
// a tool, whose word on it counts: shrink and implode, written by packers
// of the years before zlib, which this unpacking was not tried against.
bool tool_judges(unsigned method);

struct UnpackResult {
  // kDamaged: `why` follows the member's name in a message ("fails its
  // CRC check"). kReadError: `error` is what the read returned.
  // kWriteError: `write` returned false.
  enum End { kDone, kDamaged, kReadError, kWriteError } end = kDone;
  std::string why;
  int error = 0;
};

// Unpacks `m` (of a method unpacks_here() takes) from `read`, handing every block of its
// bytes to `write`. Damage is anything that would make the member's bytes
// other than its directory says, or leave some packed bytes to another
// reading: a CRC or a size that differs; a deflate stream that ends before
// the member's last packed byte or runs past it; and, in a stored member
// with a data descriptor, the descriptor's signature among its bytes (a
// reader that streams would end the member there and read on from it).
// It works in two blocks of its own, kept from one call to the next: one
// member at a time.
UnpackResult unpack_member(const ReadAt& read, const ZipMember& m,
                           const std::function<bool(const char*, size_t)>& write);

// The CRC-32 of zip, gzip and the rest, continued from `crc` (0 to start).
uint32_t crc32_of(uint32_t crc, const char* data, size_t n);

}  // namespace archive
