/*
 * Finds the first line of a directory list that breaks the fixed columns. check_layout cuts the
 * file into lines and hands each to line_fits, which tries the cheap signs of a good line before
 * it searches for a stray date. The line so far and the CR just seen are kept outside the read
 * loop, so a line may run over several blocks.
 */
#include "tools/check/listlayout.h"

#include <vector>

#include "base/block.h"
#include "host/host.h"

namespace check {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

bool name_char(char c) {
  if (digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  // The cast matters where char is signed: a byte from 80h up would be negative there.
  return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos ||
         static_cast<unsigned char>(c) >= 0x80;
}

// NAME.EXT: one to eight name characters, a point, one to three more.
bool file_name_word(std::string_view line) {
  size_t end = line.find(' ');
  std::string_view word = line.substr(0, end);
  size_t dot = word.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > 8) return false;
  size_t ext = word.size() - dot - 1;
  if (ext == 0 || ext > 3) return false;
  // A second point fails here: A.B.C has an extension of three characters, B.C, but a point is no
  // name character.
  for (size_t i = 0; i < word.size(); ++i)
    if (i != dot && !name_char(word[i])) return false;
  return true;
}

// Two places of a date: two digits, or a blank and a digit.
bool date_part(std::string_view two) { return digit(two[1]) && (digit(two[0]) || two[0] == ' '); }
bool date_separator(char c) { return c == '-' || c == '/' || c == '.'; }

// MM-DD-YY in columns 24 to 31.
bool date_in_place(std::string_view line) {
  if (line.size() < 31) return false;
  std::string_view d = line.substr(23, 8);
  return date_part(d.substr(0, 2)) && date_separator(d[2]) && date_part(d.substr(3, 2)) &&
         date_separator(d[5]) && date_part(d.substr(6, 2));
}

// Anything of the form D[D]-D[D]-DD[DD] or DDDD-DD-DD, with - or /,
// anywhere.
bool date_anywhere(std::string_view line) {
  auto digits = [&](size_t& i, size_t least, size_t most) {
    size_t n = 0;
    while (i < line.size() && digit(line[i]) && n < most) ++i, ++n;
    return n >= least;
  };
  for (size_t start = 0; start < line.size(); ++start) {
    // Only the start of a run of digits is tried, so 112/15/10 is not taken for 12/15/10 from its
    // second digit.
    if (!digit(line[start]) || (start > 0 && digit(line[start - 1]))) continue;
    size_t i = start;
    if (!digits(i, 1, 4) || i - start == 3 || i >= line.size() ||
        (line[i] != '-' && line[i] != '/'))
      continue;
    char sep = line[i++];
    if (!digits(i, 1, 2) || i >= line.size() || line[i] != sep) continue;
    ++i;
    if (digits(i, 2, 4)) return true;
  }
  return false;
}

}  // namespace

bool line_fits(std::string_view line) {
  if (line.size() >= 32 && line[31] == '|') return true;
  if (date_in_place(line)) return true;
  return !(file_name_word(line) && date_anywhere(line));
}

host::Error check_layout(const std::string& path, LayoutFault& fault) {
  fault = LayoutFault{};
  host::Host& h = host::current();
  host::Handle in = host::kNoFile;
  host::Error rc = h.open(path, host::OpenMode::kReadDenyNone, in);
  if (rc) return rc;
  std::vector<char> block(base::kBlock);
  std::string line;
  long number = 0;
  bool after_cr = false, ended = false;
  auto done_line = [&] {
    ++number;
    if (!line_fits(line)) {
      fault.line_number = number;
      fault.line = line;
      return false;
    }
    line.clear();
    return true;
  };
  bool pending = false;  // a line has begun
  while (!ended) {
    size_t got = 0;
    rc = h.read(in, block.data(), block.size(), got);
    if (rc || got == 0) break;
    for (size_t i = 0; i < got && !ended; ++i) {
      char c = block[i];
      // The LF of a CR LF is dropped even when it opens the next block. An LF with no CR before it
      // is an ordinary character of the line.
      if (after_cr && c == '\n') {
        after_cr = false;
        continue;
      }
      after_cr = false;
      if (c == '\r') {
        after_cr = true;
        pending = false;
        if (!done_line()) ended = true;
      } else if (c == '\x1a') {
        ended = true;
      } else if (c != '\0') {
        line.push_back(c);
        pending = true;
      }
    }
  }
  h.close(in);
  // A fault ends the reading, so a read error never comes together with a fault found.
  if (rc) return rc;
  // The last line may lack its CR, or stop at a 1Ah, and is judged here. After a final CR nothing
  // is pending, so no empty line is counted.
  if (fault.line_number == 0 && pending) done_line();
  return host::Error();
}

}  // namespace check
