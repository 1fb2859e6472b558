// The console: the command line as every host takes it apart, and each
// host's own terminal (console.inc of posix/ or win32/).

#include "host/console.h"

#include <algorithm>

#include "base/ascii.h"
#include "host/native.h"

namespace host {
namespace {

// The match is tried at each position, so "de_DE.UTF-8" is found at index 6; an empty name gives
// false.
bool names_utf8(std::string_view locale) {
  for (size_t i = 0; i < locale.size(); ++i) {
    std::string_view rest = locale.substr(i);
    if (ascii::starts_ignoring_case(rest, "utf-8") || ascii::starts_ignoring_case(rest, "utf8"))
      return true;
  }
  return false;
}

}  // namespace

bool utf8_locale(const std::optional<std::string>& lc_all,
                 const std::optional<std::string>& lc_ctype,
                 const std::optional<std::string>& lang) {
  // A value that is set and not empty ends the search even when it names another encoding: LC_ALL
  // "C" gives false though LANG is "en_US.UTF-8".
  for (const std::optional<std::string>* v : {&lc_all, &lc_ctype, &lang})
    if (*v && !(*v)->empty()) return names_utf8(**v);
  return false;
}

std::string_view tail_of_command_line(std::string_view line) {
  size_t i = 0;
  bool quoted = false;
  for (; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') quoted = !quoted;
    else if (!quoted && (c == ' ' || c == '\t')) break;
  }
  // The blank that ended the name stays in front of the result; an unclosed quote runs to the end
  // and leaves an empty tail.
  return line.substr(i);
}

namespace {
int skipped_words = 0;
}  // namespace

void skip_command_words(int n) { skipped_words = n; }

std::string command_tail(int argc, char** argv) {
  if (std::optional<std::string> line = native_command_line()) {
    std::string_view rest = *line;
    // Each turn drops the front word, so the last skipped word then stands where the name did:
    // with one skipped, "run cmd x" becomes "cmd x" and the tail is " x".
    for (int i = 0; i < skipped_words; ++i) {
      rest = tail_of_command_line(rest);
      // With no word left the search gives npos, which min cuts to the size, as remove_prefix must
      // not go past the end.
      rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
    }
    return std::string(tail_of_command_line(rest));
  }
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    // No blank goes before the first word, unlike the tail cut from a whole line above.
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

}  // namespace host

#ifdef _WIN32
#include "host/win32/console.inc"
#else
#include "host/posix/console.inc"
#endif
