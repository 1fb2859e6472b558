// The reading of clamd's configuration: whatever the bytes, every setting
// comes from a line that clamd reads as one (at most 1022 bytes, no NUL),
// whose key, after blanks and tabs, begins it and is followed by a blank or
// a tab; the lines are counted as a text editor counts them; and what the
// check says of the configuration is printable.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz.h"
#include "tools/adapters/clamd/clamd.h"

namespace {

bool printable(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  clamd::Config c = clamd::read_config(text);
  size_t last = 0;
  for (const clamd::Setting& s : c.settings) {
    FUZZ_CHECK(s.line > last && s.line <= lines.size());
    last = s.line;
    std::string_view line = lines[s.line - 1];
    FUZZ_CHECK(line.size() <= 1022 && line.find('\0') == std::string_view::npos);
    size_t from = line.find_first_not_of(" \t");
    FUZZ_CHECK(from != std::string_view::npos && line.substr(from).starts_with(s.key));
    FUZZ_CHECK(!s.key.empty() && s.key.find_first_of(" \t") == std::string::npos);
    char after = line[from + s.key.size()];
    FUZZ_CHECK(after == ' ' || after == '\t');
    FUZZ_CHECK(s.key[0] != '#');
  }
  FUZZ_CHECK(printable(clamd::config_problem(text, uint64_t{2} << 30, 20000, 600, size & 1)));
  FUZZ_CHECK(printable(clamd::shown(clamd::default_socket(nullptr, text))));
  return 0;
}
