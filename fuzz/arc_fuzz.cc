// The ARC reader: whatever the bytes, nothing is read outside them, and an
// archive read as sound has members one after the other from its first
// byte, each inside the file, with names of 1 to 12 bytes that stay in
// their folder.
#include <cstring>
#include <string>

#include "fuzz/fuzz.h"
#include "tools/adapters/archive/arcreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  archive::ReadAt read = [&](uint64_t at, char* buf, size_t n, size_t& got) {
    FUZZ_CHECK(at <= size);
    got = std::min<size_t>(n, size - at);
    std::memcpy(buf, data + at, got);
    return 0;
  };
  std::vector<archive::ArcMember> members;
  archive::ReadResult r = archive::read_arc(read, size, 1000, members);
  if (r.verdict != archive::ReadResult::kSound) return 0;
  uint64_t at = 0;
  for (const archive::ArcMember& m : members) {
    FUZZ_CHECK(m.header_at == at);
    FUZZ_CHECK(m.end_at > m.header_at && m.end_at <= size);
    FUZZ_CHECK(!m.name.empty() && m.name.size() <= 12 && !archive::leads_out(m.name));
    FUZZ_CHECK(m.name.find('\0') == std::string::npos && m.name.find('/') == std::string::npos);
    at = m.end_at;
  }
  FUZZ_CHECK(at + 2 <= size);
  return 0;
}
