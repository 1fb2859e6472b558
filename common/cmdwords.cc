/*
 * Splits a command tail at blanks into a fixed set of upper-case words.
 */
#include "common/cmdwords.h"

namespace common {

void cmdwords(std::string_view tail, CmdWords& words) {
  for (std::string& w : words) w.clear();
  size_t i = 0;
  while (i < tail.size() && tail[i] == ' ') ++i;
  size_t slot = 0;
  for (; i < tail.size(); ++i) {
    char c = tail[i];
    if (c == '\r' || c == '\0') break;
    if (c == ' ') {
      // Each further blank moves one slot on, so two blanks in a row leave an empty word.
      if (++slot == words.size()) return;
      continue;
    }
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    words[slot].push_back(c);
  }
}

}  // namespace common
