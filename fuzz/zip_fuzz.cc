// The zip reader and the unpacking of members here: whatever the bytes,
// nothing is read outside them, an archive read as sound has members one
// after the other inside the file, and a member unpacked whole gives
// exactly the bytes its directory declares.
#include <cstring>
#include <string>

#include "fuzz/fuzz.h"
#include "tools/adapters/archive/inflate.h"
#include "tools/adapters/archive/zipreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  archive::ReadAt read = [&](uint64_t at, char* buf, size_t n, size_t& got) {
    FUZZ_CHECK(at <= bytes.size());
    got = std::min<size_t>(n, bytes.size() - at);
    std::memcpy(buf, bytes.data() + at, got);
    return 0;
  };
  // The end record as unzip finds it: any verdict, nothing read outside.
  archive::has_zip_end_within(std::string_view(bytes).substr(size - std::min(size, archive::kZipTail)));
  archive::ZipArchive zip;
  archive::ZipResult r = archive::read_zip(read, size, 1000, zip);
  if (r.verdict != archive::ZipResult::kSound) {
    FUZZ_CHECK(r.verdict != archive::ZipResult::kRejected || !r.why.empty());
    return 0;
  }
  uint64_t declared = 0, at = zip.start;
  for (const archive::ZipMember& m : zip.members) {
    FUZZ_CHECK(m.header_at == at);
    FUZZ_CHECK(m.data_at > m.header_at && m.data_at <= size && m.packed <= size - m.data_at);
    FUZZ_CHECK(!m.name.empty() && !archive::leads_out(m.name));
    at = m.data_at + m.packed;
    declared += m.size;
    if (!archive::unpacks_here(m.method) || m.size > (1 << 20)) continue;
    uint64_t out = 0;
    archive::UnpackResult u = archive::unpack_member(read, m, [&](const char*, size_t n) {
      out += n;
      return true;
    });
    FUZZ_CHECK(u.end != archive::UnpackResult::kReadError && u.end != archive::UnpackResult::kWriteError);
    FUZZ_CHECK(u.end != archive::UnpackResult::kDone || out == m.size);
    FUZZ_CHECK(out <= m.size);
  }
  FUZZ_CHECK(at <= size);
  FUZZ_CHECK(declared == zip.declared_bytes);
  return 0;
}
