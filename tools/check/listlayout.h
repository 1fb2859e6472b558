// Whether a directory list is in the fixed-column layout that FLAGOR and
// STAMPOR read: a file's line holds its name in columns 1 to 12 and its
// date, MM-DD-YY, in columns 24 to 31; a continuation line has "|" in
// column 32. Lists of other layouts (a later style writes
// "2all.zip  12/15/2010 06:34 PM  11258 Bytes" and indents continuation
// lines) would have no line marked by FLAGOR, whose upload it still
// deletes, and files stamped from whatever stands in columns 24 to 31.
//
// A line does not fit when it begins with a file name (NAME.EXT of a DOS
// name's form) and shows a date somewhere, but not in columns 24 to 31
// and with no "|" in column 32. Headings, blank lines, lines of other
// text and lines without a date all fit: the layout leaves them alone.
#pragma once

#include <string>
#include <string_view>

#include "host/error.h"

namespace check {

bool line_fits(std::string_view line);

// What the layout is, for a message that shows a line that does not fit.
inline constexpr const char* kLayoutWanted =
    "each file's line holds its name in columns 1 to 12 and its date, MM-DD-YY, in columns "
    "24 to 31, the description from column 34; a continuation line has | in column 32";

struct LayoutFault {
  long line_number = 0;  // 0: every line fits
  std::string line;      // the first line that does not, as read
};

// Reads the list (a host path) through once, in large blocks, by the line
// rule of the programs; no error, with `fault` telling the first line that
// does not fit, if any, or the error of a read that failed.
host::Error check_layout(const std::string& path, LayoutFault& fault);

}  // namespace check
