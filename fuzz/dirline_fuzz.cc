// A directory list line: its kind agrees with its columns, its fields are
// the columns they name, and overwrite never changes its length nor a
// character outside the stretch it replaces.
#include <algorithm>
#include <string>

#include "dirlist/dirline.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  size_t start = data[0];
  size_t count = data[1];
  size_t split = data[2];
  std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
  split = split < rest.size() ? split : rest.size();
  std::string text(rest.substr(0, split));
  std::string line(rest.substr(split));

  dirlist::Kind kind = dirlist::classify(line);
  if (line.size() < 32) {
    FUZZ_CHECK(kind == dirlist::Kind::kOther);
  } else if (line[31] == '|') {
    FUZZ_CHECK(kind == dirlist::Kind::kContinuation);
  } else {
    FUZZ_CHECK((kind == dirlist::Kind::kFile) == (line[0] >= 'A' && line[0] <= 'Z'));
  }
  FUZZ_CHECK(dirlist::name_field(line) == std::string_view(line).substr(0, 12));
  if (line.size() >= 34) FUZZ_CHECK(dirlist::description(line).size() == line.size() - 33);
  else FUZZ_CHECK(dirlist::description(line).empty());
  if (line.size() >= 31) FUZZ_CHECK(dirlist::date_field(line) == std::string_view(line).substr(23, 8));

  std::string before = line;
  dirlist::overwrite(line, start, text, count);
  FUZZ_CHECK(line.size() == before.size());
  if (start == 0 || start > before.size()) {
    FUZZ_CHECK(line == before);
    return 0;
  }
  size_t n = std::min(std::min(count, text.size()), before.size() - start + 1);
  FUZZ_CHECK(line.compare(0, start - 1, before, 0, start - 1) == 0);
  FUZZ_CHECK(line.compare(start - 1, n, text, 0, n) == 0);
  FUZZ_CHECK(line.compare(start - 1 + n, std::string::npos, before, start - 1 + n) == 0);
  return 0;
}
