// problems.lst as FLAGOR reads it, two ways from each input.
//
// The input as the file itself: whatever the bytes, reading entries ends,
// each entry takes at least one byte of the file, no entry holds a 1Ah (it
// ends the file), and the only failures are the two the reader names
// (nothing but blanks left, an entry too long).
//
// The input as a recipe for a well-formed list: entries of a file
// specification, a blank and a code letter, unquoted or in double quotes,
// with blanks around them, NUL bytes inside the unquoted ones, and a comma,
// CR LF or a lone CR after each. Every entry reads back as written, without
// the blanks and NULs, and splits into that specification and that letter.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

void write_file(std::string_view bytes) {
  std::ofstream f(file(), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void read_raw(std::string_view bytes) {
  write_file(bytes);
  rt::InputFile in;
  in.open(file());
  std::string entry;
  size_t entries = 0;
  try {
    while (!in.at_end()) {
      flagor::read_entry(in, entry);
      FUZZ_CHECK(++entries <= bytes.size());
      FUZZ_CHECK(entry.find('\x1a') == std::string::npos);
    }
  } catch (const Failed& f) {
    FUZZ_CHECK(f.failure == rt::kInputPastEndOfFile || f.failure == rt::kIllegalFunctionCall);
  }
  in.close();
}

// The bytes of the recipe, one at a time; 0 once they are used up.
struct Recipe {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  bool more() const { return pos < size; }
  unsigned char next() { return pos < size ? data[pos++] : 0; }
};

struct Written {
  std::string spec;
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
    std::string spec_bytes;  // as the file holds it
    for (size_t i = 0; i < length; ++i) {
      char c = static_cast<char>(r.next());
      // Outside quotes a specification holds no blank, tab, comma, CR, LF
      // or double quote; inside them only the quote itself would end it.
      // No 1Ah either way, and no blank, so that the split is known.
      bool ends_it = c == ' ' || c == '"' || c == '\x1a' ||
                     (!quoted && (c == '\t' || c == ',' || c == '\r' || c == '\n'));
      if (ends_it) c = 'F';
      spec_bytes.push_back(c);
      if (quoted || c != '\0') w.spec.push_back(c);
    }
    if (w.spec.empty()) {
      spec_bytes.push_back('F');
      w.spec.push_back('F');
    }
    w.code = "ZVX"[r.next() % 3];
    std::string blanks_before(shape >> 5 & 3, ' ');
    std::string blanks_after(shape >> 3 & 3, ' ');
    const char* separators[] = {"\r\n", ",", "\r"};
    const char* separator = separators[(shape >> 1 & 3) % (quoted ? 2 : 3)];
    bytes += blanks_before;
    if (quoted) bytes += '"';
    bytes += spec_bytes;
    bytes += ' ';
    bytes += w.code;
    if (quoted) bytes += '"';
    bytes += blanks_after;
    bytes += separator;
    want.push_back(w);
  }
  write_file(bytes);

  rt::InputFile in;
  in.open(file());
  std::string entry;
  for (const Written& w : want) {
    FUZZ_CHECK(!in.at_end());
    flagor::read_entry(in, entry);
    FUZZ_CHECK(entry == w.spec + ' ' + w.code);
    std::string_view path;
    char code = 0;
    FUZZ_CHECK(flagor::split_entry(entry, path, code));
    FUZZ_CHECK(path == w.spec);
    FUZZ_CHECK(code == w.code);
  }
  FUZZ_CHECK(in.at_end());
  in.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rt::set_failure_hook(throw_failure);
  read_raw(std::string_view(reinterpret_cast<const char*>(data), size));
  read_recipe(Recipe{data, size});
  return 0;
}
