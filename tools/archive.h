// What the readers of archive structures share (tools/zipreader.h,
// tools/lzhreader.h, tools/listing.h): how they read a file, and how they
// say what they found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace archive {

// Reads up to n bytes at `at` into buf; `got` is less than n only at the end
// of the data. Returns 0 or the host's error number.
using ReadAt = std::function<int(uint64_t at, char* buf, size_t n, size_t& got)>;

struct ReadResult {
  // kRejected: `why` says what is wrong, to follow the archive's name in a
  // message ("is damaged: ...", "holds the link X, ..."). kTooMany: more
  // members than allowed (`count` of them, or more). kReadError: `error`
  // is the host's error number.
  enum Verdict { kSound, kRejected, kTooMany, kReadError } verdict = kSound;
  std::string why;
  int error = 0;
  uint64_t count = 0;
};

// A name with a `..` part would lead out of the folder it is unpacked in.
bool leads_out(std::string_view name);

// A member's name for a message: at most 200 bytes of it.
std::string shown(std::string_view name);

}  // namespace archive
