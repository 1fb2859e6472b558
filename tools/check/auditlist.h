// What the audit takes from an area's directory list: the name of the
// upload a line names. A list in the fixed columns has it in columns 1 to
// 12, blank-padded; an area's own list in another layout begins a file's
// line with its name too ("2all.zip  12/15/2010 06:34 PM  11258 Bytes").
// So a line names an upload when it begins with a word that is a DOS file
// name (up to eight characters, a point and up to three more, none of
// them a blank, a control byte or one of "*+,/:;<=>?[\]|), followed by a
// blank, a tab or the line's end. Headings, continuation and description
// lines (which begin with a blank, "|" or "=") name none. (The audit also
// takes a line shorter than a file line of the fixed columns only when the
// folder has the file its word names.)
#pragma once

#include <string_view>

namespace check {

// The name the line names, or "" (a view into `line`). The line is given
// without its line end.
std::string_view listed_name(std::string_view line);

}  // namespace check
