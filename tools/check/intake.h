// The list of new uploads on its way through a night. The board appends
// to testfils.lst in the run folder at any moment, so the night never
// tests that file where it lies: at the start it renames it into a folder
// of its own (tonight/), where the board's next append cannot reach it
// (the board makes a new testfils.lst), and adds it to the list under
// test, tonight/testfils.lst, which TESTOR reads there. That list stays
// until a night has applied its results; then it goes aside as
// testfils-YYYYMMDD-HHMMSS.lst in the run folder.
//
// A list whose bytes hold no CR at all is one a board wrote with LF line
// ends: it goes to TESTOR with CR LF. A list with CRs goes as it is (an LF
// inside one of its entries stays in that entry, which TESTOR refuses).
// Only what TESTOR would read of a list is added: nothing from its first
// 1Ah on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/error.h"

namespace check {

inline constexpr const char* kTonight = "tonight";            // the night's own folder
inline constexpr const char* kTakenName = "taken.lst";        // a list just taken
inline constexpr const char* kUnderTest = "testfils.lst";     // the list TESTOR reads
inline constexpr const char* kCarriedName = "carried.lst";    // entries for the next night

// Adds the list `piece` to the list `list` (created when missing), its
// line ends made CR LF when it holds no CR, after a CR LF when `list`
// ended without a line end; `list` is replaced whole. `added` counts the
// bytes taken from `piece`; `lf_only` tells that its line ends were made
// CR LF. When there is no `list` yet and `piece` goes as it is, `piece` is
// renamed `list`.
host::Error add_to_list(const std::string& piece, const std::string& list, uint64_t& added,
                        bool& lf_only);

// Whether a DOS path has a `.` or `..` part (after its drive): a path the
// night never takes for an upload of the area, nor restores one to.
bool has_dot_part(std::string_view path);

// The name a list goes aside under: testfils-STAMP.lst, or with -N before
// .lst when that is taken (N from 2 on).
std::string aside_name(std::string_view stamp, int n);

// Of the names in a folder, the lists put aside (testfils-YYYYMMDD-HHMMSS.lst
// and testfils-YYYYMMDD-HHMMSS-N.lst) beyond the newest `keep`, by the moment
// and the counter they were put aside with: the ones to remove.
std::vector<std::string> lists_beyond(const std::vector<std::string>& names, size_t keep);

}  // namespace check
