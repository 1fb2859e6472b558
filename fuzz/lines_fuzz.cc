// Reading a list and writing it back: a list in the form the programs write
// (CR LF line ends, no NUL, no LF followed by CR) comes back byte for byte,
// apart from a CR LF added to a last line without one (a 1Ah byte inside
// it is a character like any other); and writing back
// what was read is stable (a second round changes nothing) unless the last
// line ends in a LF: the CR of the line end written after it is then read
// as part of the line, as the reading rule has it.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz/fuzz.h"
#include "runtime/textfile.h"

namespace {

const std::filesystem::path& folder() {
  static const std::filesystem::path dir = [] {
    auto p = fuzz_folder() / "lines";
    std::filesystem::create_directories(p);
    return p;
  }();
  return dir;
}

void put(const std::string& name, const std::string& bytes) {
  std::ofstream f(folder() / name, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string get(const std::string& name) {
  std::ifstream f(folder() / name, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string round_trip(const std::string& bytes) {
  put("in.lst", bytes);
  {
    rt::InputFile in;
    rt::OutputFile out;
    in.open((folder() / "in.lst").string());
    out.open((folder() / "out.lst").string());
    std::string line;
    while (!in.at_end()) {
      in.read_line(line);
      out.write_line(line);
    }
    in.close();
    out.close();
  }
  return get("out.lst");
}

// `bytes` without the run of 1Ah bytes at its end.
std::string without_end_marks(std::string bytes) {
  while (!bytes.empty() && bytes.back() == '\x1a') bytes.pop_back();
  return bytes;
}

// The bytes in the form the programs write: NUL gone, no CR after a LF,
// every CR followed by its LF, no 1Ah at the very end.
std::string canonical(std::string_view raw) {
  std::string c;
  for (size_t i = 0; i < raw.size(); ++i) {
    char b = raw[i];
    if (b == '\0') continue;
    if (b == '\r') {
      if (!c.empty() && c.back() == '\n' && (c.size() < 2 || c[c.size() - 2] != '\r')) continue;
      c += "\r\n";
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      continue;
    }
    c.push_back(b);
  }
  return without_end_marks(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string raw(reinterpret_cast<const char*>(data), size);

  std::string once = round_trip(raw);
  bool last_ends_in_lf = once.size() >= 3 && once.compare(once.size() - 3, 3, "\n\r\n") == 0;
  if (!last_ends_in_lf) FUZZ_CHECK(round_trip(once) == once);
  FUZZ_CHECK(once.empty() || once.size() >= 2);
  if (!once.empty()) FUZZ_CHECK(once.compare(once.size() - 2, 2, "\r\n") == 0);

  std::string c = canonical(raw);
  std::string want = c;
  if (!want.empty() && (want.size() < 2 || want.compare(want.size() - 2, 2, "\r\n") != 0))
    want += "\r\n";
  FUZZ_CHECK(round_trip(c) == want);

  // Only 1Ah bytes at the very end are not read: without them, or with more
  // of them, the file reads the same.
  std::string trimmed = without_end_marks(raw);
  if (trimmed.size() != raw.size()) FUZZ_CHECK(round_trip(trimmed) == once);
  FUZZ_CHECK(round_trip(raw + "\x1a\x1a") == once);
  return 0;
}
