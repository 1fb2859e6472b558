// The signatures' date; see signatures.h.
#include "tools/adapters/clamd/signatures.h"

#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "base/ascii.h"
#include "host/host.h"
#include "tools/adapters/clamd/clamd.h"

namespace clamd {
namespace {

// Days since 1970-01-01 of a day of the Gregorian calendar.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Years run from March here, so January and February count with the year before and a leap day
  // falls at the very end, where it shifts no other month.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days before month mp, counted from March as 0, are (153 * mp + 2) / 5: April gives 155 / 5 =
  // 31, May 308 / 5 = 61. The -3 wraps as an unsigned number, and the sum still comes out as m -
  // 3.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the days in 400 years, 719468 those from 0000-03-01 to 1970-01-01. For 2027-01-04, y
  // is 2026, era 5, yoe 26, doy 309 and doe 9805, which gives 730485 + 9805 - 719468 = 20822.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The day's date as YYYY-MM-DD.
std::string civil(int64_t days) {
  // Undoes days_from_civil step by step, so its constants and the March start must match the ones
  // there.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  // Takes the leap days out before dividing by 365. On the last day of an era, 146096 - 100 + 4 -
  // 1 = 145999 gives year 399, where a plain division would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  return text;
}

// Rounds down before 1970 too: second -1 is day -1, where plain division would put it on day 0.
int64_t day_of(int64_t seconds) { return seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400; }

// Digits alone, at most 12 of them (a time or a day of a month, a year).
bool digits(std::string_view t, int64_t& n) {
  // Twelve digits keep n far below the limit of int64_t, so the loop cannot overflow.
  if (t.empty() || t.size() > 12) return false;
  n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return true;
}

// The words of `t` between blanks.
std::vector<std::string_view> words(std::string_view t) {
  // The words are views into the text of `t`, which must outlive them. A run of blanks makes no
  // empty word, so "Jan  4" gives two.
  std::vector<std::string_view> out;
  for (size_t at = 0; at < t.size();) {
    size_t from = t.find_first_not_of(' ', at);
    if (from == std::string_view::npos) break;
    size_t to = t.find(' ', from);
    if (to == std::string_view::npos) to = t.size();
    out.push_back(t.substr(from, to - from));
    at = to;
  }
  return out;
}

// A day given as its day of the month, its month's English abbreviation
// and its year.
bool day_from(std::string_view d, std::string_view month, std::string_view y, int64_t& day) {
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int64_t dd = 0, yy = 0;
  if (!digits(d, dd) || !digits(y, yy) || dd < 1 || dd > 31 || yy < 1970 || yy > 9999) return false;
  for (unsigned m = 0; m < 12; ++m)
    if (month == kMonths[m]) {
      // `day` is written only on a match, and the month must match in case as well.
      day = days_from_civil(yy, m + 1, static_cast<unsigned>(dd));
      return true;
    }
  return false;
}

bool has_extension(std::string_view name, std::initializer_list<std::string_view> exts) {
  for (std::string_view e : exts)
    if (name.size() > e.size() && ascii::equal_ignoring_case(name.substr(name.size() - e.size()), e))
      return true;
  return false;
}

// The header of a database file, its first 512 bytes at most.
std::string head_of(const std::string& path, std::string& why) {
  host::InputFile in;
  std::string head(512, '\0');
  size_t got = 0;
  host::Error e = in.open(path);
  if (!e) e = in.read_at(0, head.data(), head.size(), got);
  if (e) {
    why = "cannot read " + shown(path) + ": " + host::describe(e);
    return "";
  }
  // A file shorter than a header gives what it has; an empty one gives "" with `why` left as it
  // was.
  head.resize(got);
  return head;
}

}  // namespace

bool header_day(std::string_view header, int64_t& day) {
  constexpr std::string_view kMagic = "ClamAV-VDB:";
  if (!header.starts_with(kMagic)) return false;
  std::vector<std::string_view> fields;
  for (size_t at = 0;;) {
    size_t colon = header.find(':', at);
    // The magic's own colon ends field 0, so the text date is field 1 and STIME field 8.
    fields.push_back(header.substr(at, colon == std::string_view::npos ? colon : colon - at));
    if (colon == std::string_view::npos || fields.size() == 9) break;
    at = colon + 1;
  }
  // The build time in seconds, then the blanks that fill the header.
  if (fields.size() == 9) {
    std::string_view stime = fields[8];
    size_t end = stime.find_first_not_of("0123456789");
    int64_t seconds = 0;
    // Digits run into other characters, or more than 12 of them, are no build time, and the text
    // date is tried instead.
    if (end != 0 && (end == std::string_view::npos || stime[end] == ' ' || stime[end] == '\0') &&
        digits(stime.substr(0, end), seconds)) {
      day = day_of(seconds);
      return true;
    }
  }
  // Else the build time as text: "04 Jan 2027 08-23 +0000".
  std::vector<std::string_view> w = words(fields.size() > 1 ? fields[1] : "");
  // The time and zone after the year are ignored: the day is taken as written.
  return w.size() >= 3 && day_from(w[0], w[1], w[2], day);
}

bool version_day(std::string_view reply, int64_t& day) {
  // "ClamAV 1.4.6/27500/Mon Jan  4 08:23:05 2027"
  size_t first = reply.find('/');
  if (first == std::string_view::npos) return false;
  size_t second = reply.find('/', first + 1);
  if (second == std::string_view::npos) return false;
  std::vector<std::string_view> w = words(reply.substr(second + 1));
  // The five words are weekday, month, day, time and year, hence the order 2, 1, 4.
  return w.size() == 5 && day_from(w[2], w[1], w[4], day);
}

// Every return leaves either `known` with a day and its source, or a reason in `why`.
SignatureDate database_date(const std::string& path) {
  SignatureDate d;
  host::Host& h = host::current();
  host::Kind kind = host::Kind::kMissing;
  if (host::Error e = h.kind_of(path, kind)) {
    d.why = "cannot look at " + shown(path) + ": " + host::describe(e);
    return d;
  }
  std::vector<std::string> files;
  if (kind == host::Kind::kFile) {
    files.push_back(path);
  } else if (kind == host::Kind::kDir) {
    std::vector<host::DirEntry> names;
    if (host::Error e = h.list_dir(path, names)) {
      d.why = "cannot read the folder " + shown(path) + ": " + host::describe(e);
      return d;
    }
    // Folders inside this one are not searched.
    for (const host::DirEntry& n : names)
      if (!n.is_dir) files.push_back(host::join_path(path, n.name));
  } else {
    d.why = "there is no signature file or folder " + shown(path);
    return d;
  }
  std::string why;
  // ClamAV's own databases: the newest build time.
  for (const std::string& f : files) {
    if (!has_extension(f, {".cvd", ".cld"})) continue;
    int64_t day = 0;
    std::string head = head_of(f, why);
    if (!head.empty() && header_day(head, day)) {
      // `known` is tested first because `day` starts at 0, itself a valid day. On equal days the
      // first file listed stays the source.
      if (d.known && day <= d.day) continue;
      d.known = true;
      d.day = day;
      d.source = "the header of " + shown(f);
    } else if (why.empty()) {
      why = shown(f) + " has no database header";
    }
  }
  // One readable header settles it, even where an operator's own file is newer.
  if (d.known) return d;
  // Else an operator's own: the newest file.
  for (const std::string& f : files) {
    if (!has_extension(f, {".hdb", ".hsb", ".ndb", ".ldb", ".mdb", ".msb"})) continue;
    host::FileInfo info;
    if (host::Error e = h.stat(f, info)) {
      if (why.empty()) why = "cannot look at " + shown(f) + ": " + host::describe(e);
      continue;
    }
    int64_t day = day_of(info.mtime.sec);
    if (!d.known || day > d.day) {
      d.known = true;
      d.day = day;
      d.source = "the date of " + shown(f);
    }
  }
  // `why` may still come from the first pass, so a .cvd that could not be read explains the
  // unknown date.
  if (!d.known)
    d.why = why.empty() ? "no .cvd or .cld database and no signature file of its own in " + shown(path)
                        : why;
  return d;
}

std::string age_text(const SignatureDate& d, int64_t today) {
  if (!d.known) return "signatures of unknown date (" + d.why + ")";
  int64_t age = today - d.day;
  // A negative age means signatures dated after today: -2 reads "2 days ahead of this machine's
  // clock".
  std::string old = age >= 0 ? std::to_string(age) + (age == 1 ? " day old" : " days old")
                             : std::to_string(-age) + (age == -1 ? " day" : " days") +
                                   " ahead of this machine's clock";
  return "signatures of " + civil(d.day) + " (" + old + "), by " + d.source;
}

int64_t today() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  // Goes through day_of like the file dates, so an age counts UTC midnights passed, not spans of
  // 24 hours.
  return day_of(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

}  // namespace clamd
