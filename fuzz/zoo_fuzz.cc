// The ZOO reader: whatever the bytes, nothing is read outside them, and an
// archive read as sound has its entries in order forward through the file,
// each member's data inside it, with names that stay in their folder.
#include <cstring>
#include <string>

#include "fuzz/fuzz.h"
#include "tools/adapters/archive/zooreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  archive::ReadAt read = [&](uint64_t at, char* buf, size_t n, size_t& got) {
    FUZZ_CHECK(at <= size);
    got = std::min<size_t>(n, size - at);
    std::memcpy(buf, data + at, got);
    return 0;
  };
  std::vector<archive::ZooMember> members;
  archive::ReadResult r = archive::read_zoo(read, size, 1000, members);
  if (r.verdict != archive::ReadResult::kSound) return 0;
  uint64_t last = 0;
  for (const archive::ZooMember& m : members) {
    FUZZ_CHECK(m.entry_at >= 34 && (last == 0 || m.entry_at > last) && m.entry_at < size);
    FUZZ_CHECK(m.data_at <= size && m.packed <= size - m.data_at);
    FUZZ_CHECK(!m.name.empty() && !archive::leads_out(m.name) && m.name.find('\0') == std::string::npos);
    last = m.entry_at;
  }
  return 0;
}
