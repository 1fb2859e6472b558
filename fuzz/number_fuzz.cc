// The number rule of list dates: blanks, tabs and line feeds in front do not
// change a value, a minus sign before digits gives the negative value, and
// plain digits give their decimal value.
#include <string>

#include "fuzz/fuzz.h"
#include "stampor/number.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  int16_t v = stampor::date_number(text);
  FUZZ_CHECK(stampor::date_number(" \t\n" + text) == v);
  if (!text.empty() && ((text[0] >= '0' && text[0] <= '9') || text[0] == '.'))
    FUZZ_CHECK(stampor::date_number("-" + text) == (v == INT16_MIN ? INT16_MAX : -v) ||
               v == INT16_MAX);
  if (size > 0 && size <= 4 && text.find_first_not_of("0123456789") == std::string::npos)
    FUZZ_CHECK(v == std::stoi(text));
  return 0;
}
