#include "stampor/capwords.h"

#include "base/ascii.h"

namespace stampor {

void capwords(std::string& text) {
  bool in_word = false;
  for (char& c : text) {
    if (!ascii::is_letter(static_cast<unsigned char>(c))) {
      in_word = false;
    } else if (!in_word) {
      c = ascii::to_upper(c);
      in_word = true;
    } else {
      c = ascii::to_lower(c);
    }
  }
}

}  // namespace stampor
