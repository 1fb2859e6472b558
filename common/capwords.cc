/*
 * Puts each word of a text in capital-first form, in place.
 */
#include "common/capwords.h"

namespace common {

void capwords(std::string& text) {
  bool in_word = false;
  for (char& c : text) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // Whatever is not a letter ends the word: "don't" becomes "Don'T".
    if (!letter) {
      in_word = false;
    } else if (!in_word) {
      c = static_cast<char>(c & ~0x20);
      in_word = true;
    } else {
      c = static_cast<char>(c | 0x20);
    }
  }
}

}  // namespace common
