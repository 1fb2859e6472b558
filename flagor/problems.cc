/*
 * Parses one entry per call, leaving the input just past it for the next. read_entry skips blanks,
 * then lets the first byte choose: a double quote passes the rest to read_quoted, anything else
 * stays in its own loop and is trimmed at the end. Both paths store bytes through take, which
 * checks the length first.
 */
#include "flagor/problems.h"

#include "runtime/runtime.h"

namespace flagor {
namespace {

void take(std::string& entry, unsigned char c) {
  rt::check_join(entry.size() + 1);
  entry.push_back(static_cast<char>(c));
}

void read_quoted(rt::InputFile& in, std::string& entry) {
  for (int b; (b = in.peek_byte()) >= 0;) {
    in.read_byte();
    if (b == '"') break;
    take(entry, static_cast<unsigned char>(b));
  }
  while (in.peek_byte() == ' ') in.read_byte();
  int b = in.peek_byte();
  if (b == ',') {
    in.read_byte();
  } else if (b == '\r') {
    in.read_byte();
    if (in.peek_byte() == '\n') in.read_byte();
  }
}

}  // namespace

void read_entry(rt::InputFile& in, std::string& entry) {
  entry.clear();
  while (in.peek_byte() == ' ') in.read_byte();
  unsigned char c = in.read_byte();
  if (c == '"') {
    read_quoted(in, entry);
    return;
  }
  bool after_lf = false;  // the last byte that counts was a LF
  for (;;) {
    if (c == ',') break;
    if (c == '\r' && !after_lf) {
      if (in.peek_byte() == '\n') in.read_byte();
      break;
    }
    // A NUL matches no branch, so after LF NUL the flag still drops a CR.
    if (c == '\n') {
      after_lf = true;
    } else if (c == '\r') {
      after_lf = false;
    } else if (c != 0) {
      take(entry, c);
      after_lf = false;
    }
    if (in.peek_byte() < 0) break;
    c = in.read_byte();
  }
  size_t first = entry.find_first_not_of(" \t");
  if (first == std::string::npos) {
    entry.clear();
    return;
  }
  size_t last = entry.find_last_not_of(' ');
  // The tail goes first, while last still counts from the untrimmed start.
  entry.erase(last + 1);
  entry.erase(0, first);
}

}  // namespace flagor
