/*
 * Splits a command tail in one pass, upper-casing each character into the current slot.
 */
#include "dos/cmdwords.h"

#include "base/ascii.h"

namespace dos {

void cmdwords(std::string_view tail, CmdWords& words) {
  for (std::string& w : words) w.clear();
  size_t i = 0;
  while (i < tail.size() && tail[i] == ' ') ++i;
  size_t slot = 0;
  for (; i < tail.size(); ++i) {
    char c = tail[i];
    if (c == '\r' || c == '\0') break;
    if (c == ' ') {
      // Returning here keeps slot a valid index for the push_back below.
      if (++slot == words.size()) return;
      continue;
    }
    words[slot].push_back(ascii::to_upper(c));
  }
}

}  // namespace dos
