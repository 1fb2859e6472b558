// Reading 7zz's listings: however the bytes come in pieces (the first byte
// picks the piece size), the listing read is the same as from one piece,
// and it never holds more members than its bound.
#include <string_view>

#include "fuzz/fuzz.h"
#include "tools/adapters/archive/listing.h"

namespace {

archive::Listing read(std::string_view text, size_t piece) {
  archive::Listing l(50);
  for (size_t at = 0; at < text.size(); at += piece)
    if (!l.feed(text.substr(at, piece))) break;
  l.finish();
  return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  archive::Listing whole = read(text, text.size() + 1), pieces = read(text, data[0] % 16 + 1);
  FUZZ_CHECK(whole.members().size() <= 50);
  FUZZ_CHECK(whole.too_many() == pieces.too_many() && whole.too_long() == pieces.too_long());
  if (whole.too_many() || whole.too_long()) return 0;
  FUZZ_CHECK(whole.members().size() == pieces.members().size());
  for (size_t i = 0; i < whole.members().size(); ++i) {
    const archive::ListedMember &a = whole.members()[i], &b = pieces.members()[i];
    FUZZ_CHECK(a.path == b.path && a.size == b.size && a.kind == b.kind && a.encrypted == b.encrypted);
  }
  FUZZ_CHECK(whole.warning() == pieces.warning() && whole.offset() == pieces.offset() &&
             whole.tail_size() == pieces.tail_size());
  return 0;
}
