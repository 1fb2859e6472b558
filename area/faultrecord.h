// The record of a tool fault. A test tool (the adapters pkunzip and scan)
// that cannot work here ends with exit code 126, which runbat takes as
// "the test never ran" and stops the batch at. Another command processor
// (cmd.exe, a DOS box) takes 126 as any failure, `if errorlevel 1` holds,
// and the upload would be recorded in problems.lst as damaged or
// infected. So a tool that ends with 126 also appends a line to
// toolfail.lst in the current folder, where the batch writes problems.lst,
// and FLAGOR applies no problems.lst while that file stands: the operator
// looks at the fault, runs the batch again, and deletes the file.
//
// A self-check (NAME --self-check) leaves no record: it tests the machine,
// not an upload, and no problems.lst follows from it.
//
// Through the host layer, as the adapters and the programs both use it.
#pragma once

#include <string>
#include <string_view>

namespace faultrecord {

inline constexpr const char* kFileName = "toolfail.lst";

// Set by a self-check for itself and for what it runs: no record is left.
inline constexpr const char* kSelfCheckVariable = "FILEAREA_SELF_CHECK";

// Appends "YYYY-MM-DD HH:MM:SS TOOL: MESSAGE" and CR LF to toolfail.lst in
// the current folder (every control byte of the message as `?`), unless
// this is a self-check. Nothing is reported when it cannot be written.
void leave(std::string_view tool, std::string_view message);

// Marks this process, and every program it starts from now on, as a
// self-check.
void self_check();

// Whether toolfail.lst is in the current folder; its first line (without
// its line end, at most 300 bytes) in `first_line`.
bool stands(std::string& first_line);

}  // namespace faultrecord
