// ASCII letter case and control bytes, the one place the suite does this
// work. Only the 52 letters A to Z and a to z have a case; every byte from
// 80h up is compared and kept exactly (DOS names and lists are code page
// 437, and its accented letters fold differently from one code page to
// the next).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ascii {

constexpr bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_letter(unsigned char c) { return is_upper(c) || is_lower(c); }

constexpr char to_upper(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return is_lower(u) ? static_cast<char>(u - 0x20) : c;
}
constexpr char to_lower(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return is_upper(u) ? static_cast<char>(u + 0x20) : c;
}

// The byte as a case-blind comparison sees it.
constexpr unsigned char folded(char c) { return static_cast<unsigned char>(to_lower(c)); }

constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (folded(a[i]) != folded(b[i])) return false;
  return true;
}

// Whether `text` begins with `prefix`, letter case aside.
constexpr bool starts_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

inline void upper_in_place(std::string& s) {
  for (char& c : s) c = to_upper(c);
}
inline void lower_in_place(std::string& s) {
  for (char& c : s) c = to_lower(c);
}
inline std::string lowered(std::string s) {
  lower_in_place(s);
  return s;
}

// A control byte: 00h to 1Fh and 7Fh. A terminal may act on one (ESC starts
// a screen command, BEL rings, CR and BS overwrite what was shown), so no
// byte of outside text reaches the console raw.
constexpr bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// `text` as a message may quote it: every control byte but tab shown as
// `?`, every other byte unchanged. Into `out`, whose storage is reused.
inline void printable(std::string_view text, std::string& out) {
  out.assign(text);
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (is_control(u) && u != '\t') c = '?';
  }
}
inline std::string printable(std::string_view text) {
  std::string out;
  printable(text, out);
  return out;
}

}  // namespace ascii
