// Reading lsar's JSON listings and test lines: however the bytes come in
// pieces (the first byte picks the piece size), what is read is the same as
// from one piece, and never more members than the bound.
#include <string_view>

#include "fuzz/fuzz.h"
#include "tools/adapters/archive/lsarlisting.h"

namespace {

archive::LsarListing listing(std::string_view text, size_t piece) {
  archive::LsarListing l(50);
  for (size_t at = 0; at < text.size(); at += piece)
    if (!l.feed(text.substr(at, piece))) break;
  return l;
}

archive::LsarTest test(std::string_view text, size_t piece) {
  archive::LsarTest t;
  for (size_t at = 0; at < text.size(); at += piece)
    if (!t.feed(text.substr(at, piece))) break;
  t.finish();
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t piece = data[0] % 16 + 1;
  archive::LsarListing whole = listing(text, text.size() + 1), pieces = listing(text, piece);
  FUZZ_CHECK(whole.members().size() <= 50);
  FUZZ_CHECK(whole.too_many() == pieces.too_many() && whole.too_long() == pieces.too_long() &&
             whole.malformed() == pieces.malformed() && whole.complete() == pieces.complete());
  FUZZ_CHECK(whole.members().size() == pieces.members().size());
  for (size_t i = 0; i < whole.members().size(); ++i) {
    const archive::ListedMember &a = whole.members()[i], &b = pieces.members()[i];
    FUZZ_CHECK(a.path == b.path && a.size == b.size && a.kind == b.kind && a.encrypted == b.encrypted);
    FUZZ_CHECK(a.path.size() <= 200);
  }
  FUZZ_CHECK(whole.format() == pieces.format() && whole.error() == pieces.error() &&
             whole.encrypted_headers() == pieces.encrypted_headers());
  archive::LsarTest tw = test(text, text.size() + 1), tp = test(text, piece);
  FUZZ_CHECK(tw.ok() == tp.ok() && tw.failed() == tp.failed() && tw.counted() == tp.counted() &&
             tw.other_failure() == tp.other_failure() && tw.first_failure() == tp.first_failure());
  return 0;
}
