// The finder of archives inside a program: whatever the bytes, it reads
// nothing outside them, and each header it reports stands inside them and
// is told as its format at that offset.
#include <string>

#include "fuzz/fuzz.h"
#include "tools/adapters/archive/program.h"
#include "tools/adapters/archive/zipreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t last = 0;
  archive::archives_in_program(bytes, [&](const adapters::FormatRow& row, size_t at) {
    FUZZ_CHECK(at < size);
    FUZZ_CHECK(at >= last);
    last = at;
    std::string_view head = std::string_view(bytes).substr(at, 512);
    FUZZ_CHECK(adapters::sniff(head, "", head.size() + archive::kZipTail + 1) == &row);
  });
  return 0;
}
