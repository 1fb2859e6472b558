// A directory list line: lines made to be of a kind are of it, its fields
// are the columns they name, and overwrite never changes its length nor a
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

  // The kind, by lines made to be of it: a line shorter than 32 characters
  // is none; "|" in column 32 makes a continuation line whatever the first
  // column holds; otherwise a capital letter in column 1 makes a file line
  // and anything else in it makes none.
  using dirlist::Kind;
  std::string short_line = line.substr(0, std::min<size_t>(line.size(), 31));
  FUZZ_CHECK(dirlist::classify(short_line) == Kind::kOther);
  if (line.size() >= 32) {
    std::string made = line;
    made[31] = '|';
    FUZZ_CHECK(dirlist::classify(made) == Kind::kContinuation);
    made[31] = line[31] == '|' ? ' ' : line[31];
    made[0] = static_cast<char>('A' + start % 26);
    FUZZ_CHECK(dirlist::classify(made) == Kind::kFile);
    const char not_capitals[] = {'a', 'z', '0', ' ', '@', '[', '\xF0', '\0', '|'};
    made[0] = not_capitals[count % sizeof not_capitals];
    FUZZ_CHECK(dirlist::classify(made) == Kind::kOther);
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
