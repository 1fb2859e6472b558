#include "testor/batchtext.h"

#include <cstring>

namespace testor {
namespace {

struct Refused {
  bool table[256] = {};
  constexpr Refused() {
    for (unsigned char c : {'\n', '\x1a', '<', '>', '|', '&', '^', '"'}) table[c] = true;
  }
};
constexpr Refused kRefused;

std::string describe(char bad) {
  if (bad == '\n') return "a line feed";
  if (bad == '\x1a') return "a 1Ah byte (the end-of-file mark)";
  return std::string("the character ") + bad;
}

}  // namespace

char refused_char(std::string_view text) {
  for (char c : text)
    if (kRefused.table[static_cast<unsigned char>(c)]) return c;
  return 0;
}

const std::string& batch_text(const std::string& text, std::string& scratch) {
  if (text.find('%') == std::string::npos) return text;
  scratch.clear();
  for (char c : text) {
    scratch.push_back(c);
    if (c == '%') scratch.push_back('%');
  }
  return scratch;
}

std::string refused_entry_message(long line_number, char bad) {
  std::string m = "Line " + std::to_string(line_number) + " of testfils.lst left out: it holds " +
                  describe(bad);
  if (bad == '\n')
    m += " (the list has LF-only line ends; its lines must end with CR LF)";
  else
    m += ", which would change the test commands";
  return m;
}

std::string refused_work_path_message(char bad) {
  return "Work path refused: it holds " + describe(bad) +
         ", which would change the test commands; nothing was done";
}

}  // namespace testor
