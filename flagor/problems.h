// Problem entries as FLAGOR reads them from problems.lst: an upload's
// file path, a blank and a code letter ("Z" damaged upload, "V"
// virus detected), one entry after another.
#pragma once

#include <string>
#include <string_view>

#include "runtime/textfile.h"

namespace flagor {

// Reads the next entry into `entry` (its storage is reused):
// - blanks before the entry are skipped; none left but blanks is failure 62;
// - an entry that begins with a double quote runs to the next double quote,
//   line ends included, untrimmed; after the closing quote blanks are
//   skipped and one comma, or a CR with the LF after it, is taken;
// - any other entry runs to the next comma, CR or the end of the file; LF,
//   a CR right after a LF, and NUL bytes are dropped and end nothing; the
//   comma, or the CR with the LF after it, is taken; blanks, tabs and LFs at
//   its start and blanks at its end are removed.
// The file ends as InputFile says: at its end, or where only 1Ah bytes are
// left. An entry longer than the longest text (rt::kMaxText) is failure 5.
void read_entry(rt::InputFile& in, std::string& entry);

// (An entry's file path and code letter: records::split_entry.)

}  // namespace flagor
