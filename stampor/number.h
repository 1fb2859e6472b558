// The number rule for the parts of a list date.
#pragma once

#include <cstdint>
#include <string_view>

namespace stampor {

// `text` read as a decimal number: blanks, tabs and line feeds in front are
// skipped, then an optional sign, digits, and optionally a decimal point with
// more digits; reading stops at the first character that cannot continue the
// number. `&` followed by octal digits is read in octal. The value is rounded
// to the nearest integer, a half to the even neighbour; no digits give 0.
// Values beyond the 16-bit range are held at its ends.
int16_t date_number(std::string_view text);

}  // namespace stampor
