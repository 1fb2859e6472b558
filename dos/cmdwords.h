// The command words: the command tail upper-cased and cut at every blank.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace dos {

constexpr int kWordSlots = 11;
using CmdWords = std::array<std::string, kWordSlots>;

// Leading blanks are skipped, the tail is taken up to its first CR or NUL,
// a to z become A to Z, and every blank ends a word: two blanks in a row
// give an empty word, and a blank at the end gives an empty last word.
// Words beyond slot 10 are dropped; slots the split does not reach are empty.
void cmdwords(std::string_view tail, CmdWords& words);

}  // namespace dos
