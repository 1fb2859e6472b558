// Finding archives inside a program: however the bytes come in pieces (the
// first byte picks the piece size), the places found are the same as from
// one piece, in order, within the bytes read and the bound on places, and
// each is a header that the check at that place takes on its own.
#include <string_view>
#include <vector>

#include "fuzz/fuzz.h"
#include "tools/adapters/archive/signatures.h"

namespace {

archive::StubFinder find(std::string_view program, size_t piece) {
  archive::StubFinder f(1 << 16, 20);
  for (size_t at = 0; at < program.size(); at += piece)
    if (!f.feed(program.substr(at, piece))) break;
  f.finish();
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view program(reinterpret_cast<const char*>(data) + 1, size - 1);
  archive::StubFinder whole = find(program, program.size() + 1), pieces = find(program, data[0] % 64 + 1);
  FUZZ_CHECK(whole.found().size() <= 20);
  FUZZ_CHECK(whole.found().size() == pieces.found().size() && whole.stopped() == pieces.stopped());
  uint64_t last = 0;
  for (size_t i = 0; i < whole.found().size(); ++i) {
    const archive::Found &a = whole.found()[i], &b = pieces.found()[i];
    FUZZ_CHECK(a.offset == b.offset && std::string_view(a.format) == b.format);
    FUZZ_CHECK(i == 0 || a.offset > last);
    FUZZ_CHECK(a.offset < whole.read());
    last = a.offset;
    std::string_view read = program.substr(0, static_cast<size_t>(whole.read()));
    const char* alone = archive::header_at(read, static_cast<size_t>(a.offset));
    FUZZ_CHECK(alone && std::string_view(alone) == a.format);
  }
  return 0;
}
