// The tool adapters' verdict lines: what pkunzip and scan found of each
// upload, for the nightly command. Apart from records.h, which the three
// DOS programs take in, since none of them writes or reads these lines.
#pragma once

#include "records/records.h"

namespace records {

// --- Verdict lines -------------------------------------------------------
//
// When FILEAREA_VERDICT_FILE names a file (a host path), the tool adapters
// append to it, in the form of status lines, what they found of the upload
// they were given: pkunzip one verdict line, scan one scanned line. runbat
// gives every program it runs the number of its batch line in
// FILEAREA_BATCH_LINE, which both lines carry, so that a reader ties a scan
// to the upload whose batch lines it belongs to. The exit codes stay what
// the batch acts on; these lines say why, and what no exit code can say:
// that an upload could not be tested at all.

inline constexpr const char* kVerdictVariable = "FILEAREA_VERDICT_FILE";
inline constexpr const char* kBatchLineVariable = "FILEAREA_BATCH_LINE";

struct Verdict {  // verdict LINE UPLOAD OUTCOME FORMAT WAY PACKAGE WHY (pkunzip)
  std::string line;     // FILEAREA_BATCH_LINE as it was given, or ""
  std::string upload;   // the archive as pkunzip was given it
  std::string outcome;  // unpacked, plain, damaged, untested
  std::string format;   // "zip", "lzh"...; "" for a plain file
  std::string way;      // how it was unpacked: fast, slow, or ""
  std::string package;  // untested: the package whose tool would test it
  std::string why;      // damaged, untested: the reason; else a note or ""
};
inline constexpr const char* kUnpacked = "unpacked";
inline constexpr const char* kPlain = "plain";
inline constexpr const char* kDamagedUpload = "damaged";
inline constexpr const char* kUntested = "untested";

struct Scanned {  // scanned LINE FOLDER OUTCOME SCANNER FINDINGS NOTE (scan)
  std::string line;      // FILEAREA_BATCH_LINE as it was given, or ""
  std::string folder;    // the folder scanned
  std::string outcome;   // clean, infected, unscanned (past what the scanner reads)
  std::string scanner;   // clamd, clamscan
  std::string findings;  // "FILE: NAME; ...", what was found or not read
  std::string note;      // what the night should know besides: a fallback, the signatures' age
};
inline constexpr const char* kClean = "clean";
inline constexpr const char* kInfectedUpload = "infected";
inline constexpr const char* kUnscanned = "unscanned";

Fields fields_of(const Verdict& r);
Fields fields_of(const Scanned& r);
bool read(const Fields& f, Verdict& r);
bool read(const Fields& f, Scanned& r);

}  // namespace records
