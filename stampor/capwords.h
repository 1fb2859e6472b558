// Folding a description to capitalised words.
#pragma once

#include <string>

namespace stampor {

// Rewrites `text` in place: the first letter of every word capital, the
// others small. A word is a run of the letters A to Z and a to z; every other
// byte (digits, punctuation, codes 80h to FFh) is left as it is and ends a
// word. The length never changes.
void capwords(std::string& text);

}  // namespace stampor
