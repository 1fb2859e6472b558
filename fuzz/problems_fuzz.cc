// problems.lst as FLAGOR reads it, two ways from each input.
//
// The input as the file itself: whatever the bytes, reading entries ends,
// each entry takes at least one byte of the file, the only failures are the
// two the reader names (nothing but blanks left, an entry too long), and
// 1Ah bytes added at the end (an end-of-file mark) change nothing.
//
// The input as a recipe for a well-formed list: entries of a file name, a
// blank and a code letter, unquoted or in double quotes, with blanks around
// them, NUL and 1Ah bytes inside, a comma, CR LF or a lone CR after each,
// and an end-of-file mark or none. Every entry reads back as written,
// without the blanks and NULs, and splits into that name and that letter.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "flagor/problems.h"
#include "fuzz/fuzz.h"
#include "records/records.h"
#include "runtime/runtime.h"

namespace {

struct Failed {
  int failure;
};
void throw_failure(int failure) { throw Failed{failure}; }

std::string file() {
  static const std::string path =
      (fuzz_folder() / "problems.lst").string();
  return path;
}

void write_file(std::string_view bytes) {
  std::ofstream f(file(), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The entries read from `bytes`, and the failure that ended the reading (0
// when the file ended).
struct Read {
  std::vector<std::string> entries;
  int failure = 0;
};

Read read_raw(std::string_view bytes) {
  write_file(bytes);
  rt::InputFile in;
  in.open(file());
  Read got;
  std::string entry;
  try {
    while (!in.at_end()) {
      flagor::read_entry(in, entry);
      got.entries.push_back(entry);
      FUZZ_CHECK(got.entries.size() <= bytes.size());
    }
  } catch (const Failed& f) {
    got.failure = f.failure;
  }
  in.close();
  return got;
}

void check_raw(std::string_view bytes) {
  Read plain = read_raw(bytes);
  FUZZ_CHECK(plain.failure == 0 || plain.failure == rt::kInputPastEndOfFile ||
             plain.failure == rt::kIllegalFunctionCall);
  // An end-of-file mark and the padding after it add nothing.
  Read marked = read_raw(std::string(bytes) + "\x1a\x1a\x1a");
  FUZZ_CHECK(marked.entries == plain.entries);
  FUZZ_CHECK(marked.failure == plain.failure);
}

// The bytes of the recipe, one at a time; 0 once they are used up.
struct Recipe {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  bool more() const { return pos < size; }
  unsigned char next() { return pos < size ? data[pos++] : 0; }
};

// How many 1Ah bytes end the file.
size_t shape_of_end(Recipe& r) { return r.next() % 3; }

struct Written {
  std::string name;
  char code;
};

void read_recipe(Recipe r) {
  std::string bytes;
  std::vector<Written> want;
  while (r.more() && want.size() < 64) {
    unsigned char shape = r.next();
    bool quoted = shape & 1;
    size_t length = 1 + r.next() % 16;
    Written w;
    std::string name_bytes;  // as the file holds it
    for (size_t i = 0; i < length; ++i) {
      char c = static_cast<char>(r.next());
      // Outside quotes a file name holds no blank, tab, comma, CR, LF
      // or double quote; inside them only the quote itself would end it.
      // No blank either way, so that the split is known. A 1Ah here has
      // more bytes after it, so it is a character like any other.
      bool ends_it = c == ' ' || c == '"' ||
                     (!quoted && (c == '\t' || c == ',' || c == '\r' || c == '\n'));
      if (ends_it) c = 'F';
      name_bytes.push_back(c);
      if (quoted || c != '\0') w.name.push_back(c);
    }
    if (w.name.empty()) {
      name_bytes.push_back('F');
      w.name.push_back('F');
    }
    w.code = "ZVX"[r.next() % 3];
    std::string blanks_before(shape >> 5 & 3, ' ');
    std::string blanks_after(shape >> 3 & 3, ' ');
    const char* separators[] = {"\r\n", ",", "\r"};
    const char* separator = separators[(shape >> 1 & 3) % (quoted ? 2 : 3)];
    bytes += blanks_before;
    if (quoted) bytes += '"';
    bytes += name_bytes;
    bytes += ' ';
    bytes += w.code;
    if (quoted) bytes += '"';
    bytes += blanks_after;
    bytes += separator;
    want.push_back(w);
  }
  bytes.append(shape_of_end(r), '\x1a');  // an end-of-file mark, padded, or none
  write_file(bytes);

  rt::InputFile in;
  in.open(file());
  std::string entry;
  for (const Written& w : want) {
    FUZZ_CHECK(!in.at_end());
    flagor::read_entry(in, entry);
    FUZZ_CHECK(entry == w.name + ' ' + w.code);
    std::string_view path;
    char code = 0;
    FUZZ_CHECK(records::split_entry(entry, path, code));
    FUZZ_CHECK(path == w.name);
    FUZZ_CHECK(code == w.code);
  }
  FUZZ_CHECK(in.at_end());
  in.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rt::set_failure_hook(throw_failure);
  check_raw(std::string_view(reinterpret_cast<const char*>(data), size));
  read_recipe(Recipe{data, size});
  return 0;
}
