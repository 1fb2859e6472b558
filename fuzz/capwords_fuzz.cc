// Folding to capitalised words: the length is kept, only ASCII letters
// change and only in case, and folding twice is folding once.
#include <string>

#include "fuzz/fuzz.h"
#include "stampor/capwords.h"

static bool letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string before(reinterpret_cast<const char*>(data), size);
  std::string once = before;
  stampor::capwords(once);
  FUZZ_CHECK(once.size() == before.size());
  for (size_t i = 0; i < size; ++i) {
    unsigned char b = static_cast<unsigned char>(before[i]), o = static_cast<unsigned char>(once[i]);
    if (letter(b)) {
      FUZZ_CHECK((b | 0x20) == (o | 0x20));
      bool first = i == 0 || !letter(static_cast<unsigned char>(before[i - 1]));
      FUZZ_CHECK(first ? (o >= 'A' && o <= 'Z') : (o >= 'a' && o <= 'z'));
    } else {
      FUZZ_CHECK(o == b);
    }
  }
  std::string twice = once;
  stampor::capwords(twice);
  FUZZ_CHECK(twice == once);
  return 0;
}
