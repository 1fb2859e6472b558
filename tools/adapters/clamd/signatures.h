// How old the scanner's signatures are, for the scan's record and its
// self-check: the date a night weighs against its bound.
//
// ClamAV's own database (main, daily, bytecode) comes as .cvd files, or
// .cld ones once updates were applied to them; each begins with a header of
// 512 bytes that holds its build time:
//   ClamAV-VDB:04 Jan 2027 08-23 +0000:27500:2068829:90:MD5:DSIG:BUILDER:STIME
// (STIME, the build time in seconds since 1970, then blanks). clamd answers
// VERSION with the daily database's version and build time
// ("ClamAV 1.4.6/27500/Mon Jan  4 08:23:05 2027"), or with "ClamAV 1.4.6"
// alone when it has none of ClamAV's own databases. An operator's own
// signature files (a .hdb of hashes, a .ndb of byte patterns...) carry no
// date of their own: theirs is the file's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace clamd {

struct SignatureDate {
  bool known = false;
  int64_t day = 0;     // days since 1970-01-01
  std::string source;  // what the date was read from
  std::string why;     // not known: why
};

// The build day of a .cvd or .cld file from its header (its first bytes);
// false for anything else.
bool header_day(std::string_view header, int64_t& day);

// The daily database's build day from clamd's VERSION reply (without its
// NUL); false when the reply names none.
bool version_day(std::string_view reply, int64_t& day);

// The date of the signatures in `path`, a signature file or a folder of
// them: the newest build time of its .cvd and .cld files; where it has
// none, the newest date of its own signature files (.hdb, .hsb, .ndb, .ldb,
// .mdb, .msb).
SignatureDate database_date(const std::string& path);

// "signatures of 2027-01-02 (2 days old), by SOURCE" against `today`
// (days since 1970-01-01), or "signatures of unknown date (WHY)".
std::string age_text(const SignatureDate& d, int64_t today);

// Today, by this machine's clock, in days since 1970-01-01 (UTC).
int64_t today();

}  // namespace clamd
