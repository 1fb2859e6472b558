#include "stampor/number.h"

namespace stampor {
namespace {

constexpr long kCap = 1L << 20;  // well past the 16-bit range, far from overflow

bool digit(char c) { return c >= '0' && c <= '9'; }

int16_t clamp(long v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

}  // namespace

int16_t date_number(std::string_view text) {
  size_t i = 0, n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;

  if (i < n && text[i] == '&') {
    long v = 0;
    for (++i; i < n && text[i] >= '0' && text[i] <= '7'; ++i) {
      v = v * 8 + (text[i] - '0');
      if (v > kCap) v = kCap;
    }
    return clamp(v);
  }

  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long whole = 0;
  bool any = false;
  for (; i < n && digit(text[i]); ++i) {
    whole = whole * 10 + (text[i] - '0');
    if (whole > kCap) whole = kCap;
    any = true;
  }
  // The fraction decides only the rounding: its first digit against 5, and
  // for a 5 whether anything but zeros follows.
  int first = -1;
  bool rest = false;
  if (i < n && text[i] == '.') {
    for (++i; i < n && digit(text[i]); ++i) {
      if (first < 0) first = text[i] - '0'; else if (text[i] != '0') rest = true;
      any = true;
    }
  }
  if (!any) return 0;
  if (first > 5 || (first == 5 && (rest || whole % 2 == 1))) ++whole;
  return clamp(negative ? -whole : whole);
}

}  // namespace stampor
