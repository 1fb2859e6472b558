// The command words: no word holds a blank or a small letter, and the words
// joined by blanks give back the upper-cased tail whenever it has fewer than
// eleven words.
#include <string>

#include "dos/cmdwords.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view tail(reinterpret_cast<const char*>(data), size);
  dos::CmdWords words;
  dos::cmdwords(tail, words);

  size_t start = tail.find_first_not_of(' ');
  std::string cut;
  if (start != std::string_view::npos) {
    for (size_t i = start; i < tail.size() && tail[i] != '\r' && tail[i] != '\0'; ++i) {
      char c = tail[i];
      cut.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
    }
  }
  size_t blanks = 0;
  for (char c : cut) blanks += c == ' ';
  for (const std::string& w : words) {
    FUZZ_CHECK(w.find(' ') == std::string::npos);
    for (char c : w) FUZZ_CHECK(!(c >= 'a' && c <= 'z') && c != '\r' && c != '\0');
  }
  if (blanks < dos::kWordSlots) {
    std::string joined = words[0];
    for (size_t i = 1; i <= blanks; ++i) joined += " " + words[i];
    FUZZ_CHECK(joined == cut);
    for (size_t i = blanks + 1; i < words.size(); ++i) FUZZ_CHECK(words[i].empty());
  }
  return 0;
}
