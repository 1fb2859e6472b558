// What one program of the suite writes and another reads: each record's
// writer and reader, side by side, so that a change to one is a change to
// both (records_test.cc holds that what each writer writes, its reader
// reads back).
//
//   status lines   the three programs' facts for the nightly command
//                  (FILEAREA_STATUS_FILE), the failure report among them
//   problems.lst   an upload's entry, as TESTOR's batch appends it and
//                  FLAGOR (and the nightly command's count) take it apart
//   toolfail.lst   a tool adapter's fault record (area/faultrecord.h)
//   verdict lines  what the tool adapters found of each upload, for the
//                  nightly command (records/verdicts.h, apart: the three
//                  DOS programs never write them)
//   audit lines    the audit's verdict on each upload of an area, in its
//                  report and its journal (records/verdicts.h too)
//
// Only base/ below: the writers and readers do no input or output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace records {

// --- Status lines --------------------------------------------------------
//
// When FILEAREA_STATUS_FILE names a file (a host path), a program appends
// to it one line for each fact the caller must know, as it happens: fields
// separated by a tab, the line ended by LF. A byte of a field that is a
// control byte or `%` is written as `%` and two upper-case hexadecimal
// digits, so that no field holds a tab or a line end. Every program writes
//   failure  REPORT  WHY   the failure report, and what failed
//   end                    the ending step was reached, after a failure too
// and each program its own lines besides, below.

inline constexpr const char* kStatusVariable = "FILEAREA_STATUS_FILE";

using Fields = std::vector<std::string>;

// Appends `field` to `out` as a status line holds it.
void encode_field(std::string_view field, std::string& out);
// The line of `fields`, LF and all.
std::string status_line(const Fields& fields);
// A status line (without its LF) split into its fields, each decoded; a
// `%` without two hexadecimal digits after it stands for itself.
void decode_line(std::string_view line, Fields& fields);

// Each record: what its writer makes of it (fields_of) and its reader
// takes back (read: false for a line of another kind, or one too short).
struct Failure {  // failure REPORT WHY (the runtime)
  std::string report;  // the failure report line, "File not found in module ..."
  std::string why;     // what failed, "testfils.lst: No such file or directory"
};
struct End {};  // end (the runtime)
struct Uploads {  // uploads N (TESTOR): the uploads in the batch
  long count = 0;
};
struct LeftOut {  // left-out LINE KIND ENTRY MESSAGE (TESTOR)
  long line = 0;
  std::string kind;  // unsafe, unreachable, own-file
  std::string entry;
  std::string message;
};
struct CaseTwin {  // case-twin LINE ENTRY FILE (TESTOR)
  long line = 0;
  std::string entry;
  std::string tested;  // the name of the file tested
};
struct Refused {  // refused MESSAGE (TESTOR's work path, FLAGOR's start)
  std::string message;
};
struct Entry {  // entry CODE MARKED KEPT OUTCOME UPLOAD DETAIL (FLAGOR)
  char code = 0;
  long marked = 0;  // list lines marked
  long kept = 0;    // list lines that kept the notice they had
  std::string outcome;  // deleted, quarantined, missing, kept, no-file, own-file
  std::string upload;
  std::string detail;   // why kept, the name in the quarantine, the own file
};
struct CopyFailed {  // copy-failed MESSAGE (FLAGOR)
  std::string message;
};
struct Stamped {  // stamped N (STAMPOR)
  long count = 0;
};

Fields fields_of(const Failure& r);
Fields fields_of(const End& r);
Fields fields_of(const Uploads& r);
Fields fields_of(const LeftOut& r);
Fields fields_of(const CaseTwin& r);
Fields fields_of(const Refused& r);
Fields fields_of(const Entry& r);
Fields fields_of(const CopyFailed& r);
Fields fields_of(const Stamped& r);

bool read(const Fields& f, Failure& r);
bool read(const Fields& f, End& r);
bool read(const Fields& f, Uploads& r);
bool read(const Fields& f, LeftOut& r);
bool read(const Fields& f, CaseTwin& r);
bool read(const Fields& f, Refused& r);
bool read(const Fields& f, Entry& r);
bool read(const Fields& f, CopyFailed& r);
bool read(const Fields& f, Stamped& r);

// --- problems.lst --------------------------------------------------------

// An entry of problems.lst: the upload's file path, a blank and the code
// letter (Z damaged, V infected, U untested), into `out` (its storage reused).
inline constexpr char kDamaged = 'Z';
inline constexpr char kInfected = 'V';
// Written by the nightly command, never by the batch: an upload that could
// not be tested, for FLAGOR to move into the quarantine with the untested
// notice on its line (never deleted).
inline constexpr char kUntestedCode = 'U';
void problem_entry(std::string_view path, char code, std::string& out);
// An entry's file path (the text before its first blank) and its code
// letter (its last character); false for an entry without a blank, which
// names no file.
bool split_entry(std::string_view entry, std::string_view& path, char& code);

// --- toolfail.lst --------------------------------------------------------

// A line of the fault record: "YYYY-MM-DD HH:MM:SS TOOL: MESSAGE" and CR
// LF, every control byte of the message shown as `?`.
std::string fault_line(std::string_view when, std::string_view tool, std::string_view message);
// The first line of a fault record whose first bytes are `head`, without
// its line end, at most 300 bytes.
std::string first_fault_line(std::string_view head);
inline constexpr size_t kFaultLineShown = 300;

}  // namespace records
