// problems.lst as FLAGOR reads it: whatever the bytes, reading entries ends,
// each entry takes at least one byte, the only
// failures are the two the reader names (nothing but blanks left, an entry
// too long), and the split of an entry agrees with its text.
#include <filesystem>
#include <fstream>
#include <string>

#include "flagor/problems.h"
#include "fuzz/fuzz.h"
#include "runtime/runtime.h"

namespace {

struct Failed {
  int failure;
};
void throw_failure(int failure) { throw Failed{failure}; }

std::string file() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / "filearea-fuzz-problems.lst").string();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rt::set_failure_hook(throw_failure);
  {
    std::ofstream f(file(), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  rt::InputFile in;
  in.open(file());
  std::string entry;
  size_t entries = 0;
  try {
    while (!in.at_end()) {
      flagor::read_entry(in, entry);
      FUZZ_CHECK(++entries <= size);
      FUZZ_CHECK(entry.size() <= size);
      std::string_view path;
      char code = 0;
      if (flagor::split_entry(entry, path, code)) {
        FUZZ_CHECK(path == std::string_view(entry).substr(0, entry.find(' ')));
        FUZZ_CHECK(code == entry.back());
      } else {
        FUZZ_CHECK(entry.find(' ') == std::string::npos);
      }
    }
  } catch (const Failed& f) {
    FUZZ_CHECK(f.failure == rt::kInputPastEndOfFile || f.failure == rt::kIllegalFunctionCall);
  }
  in.close();
  return 0;
}
