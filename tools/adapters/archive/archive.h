// What the readers of archive structures share (tools/adapters/archive/zipreader.h,
// tools/adapters/archive/lzhreader.h, tools/adapters/archive/listing.h): how they read a file, and how they
// say what they found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace archive {

// Reads up to n bytes at `at` into buf; `got` is less than n only at the end
// of the data. Returns 0, or another number for a read that failed (whose
// owner knows why).
using ReadAt = std::function<int(uint64_t at, char* buf, size_t n, size_t& got)>;

struct ReadResult {
  // kRejected: `why` says what is wrong, to follow the archive's name in a
  // message ("is damaged: ...", "holds the link X, ..."). kTooMany: more
  // members than allowed (`count` of them, or more). kReadError: `error`
  // is what the read returned.
  enum Verdict { kSound, kRejected, kTooMany, kReadError } verdict = kSound;
  std::string why;
  // A rejection that no tool's reading of the archive changes (a name that
  // leads out of its folder); any other is what this reader does not
  // vouch for, which the tools that open the format then judge.
  bool final = false;
  int error = 0;
  uint64_t count = 0;
};

// Numbers as every archive format here stores them: little-endian.
inline unsigned le16(const unsigned char* p) { return static_cast<unsigned>(p[0] | p[1] << 8); }
inline uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(le16(p)) | static_cast<uint32_t>(le16(p + 2)) << 16;
}
inline uint64_t le64(const unsigned char* p) {
  return static_cast<uint64_t>(le32(p)) | static_cast<uint64_t>(le32(p + 4)) << 32;
}
inline void put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}
inline void put64(std::string& s, uint64_t v) {
  put32(s, static_cast<uint32_t>(v));
  put32(s, static_cast<uint32_t>(v >> 32));
}

// A name with a `..` part would lead out of the folder it is unpacked in.
bool leads_out(std::string_view name);

// A member's name for a message: at most 200 bytes of it.
std::string shown(std::string_view name);

}  // namespace archive
