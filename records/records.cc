/*
 * Turns records into lines of text and such lines back into records. On the way out, fields_of
 * lists a record's kind word and values, and status_line joins them with tabs, escaping through
 * encode_field. On the way in, decode_line undoes that, once the caller has cut off the LF, and
 * read checks the kind before it fills the record. The entries of problems.lst and the fault lines
 * have forms of their own, without these escapes. No state is kept between calls.
 */
#include "records/records.h"

#include <cstdlib>

#include "base/ascii.h"

namespace records {
namespace {

// atol gives 0 for a field that does not start with a number, so a reader still returns true for
// such a line.
long number(const std::string& field) { return std::atol(field.c_str()); }

// The kind word itself counts towards at_least, and surplus fields pass unread. The empty test
// comes first because f[0] needs a field to exist.
bool is(const Fields& f, const char* kind, size_t at_least) {
  return !f.empty() && f[0] == kind && f.size() >= at_least;
}

}  // namespace

void encode_field(std::string_view field, std::string& out) {
  const char* digits = "0123456789ABCDEF";
  for (char c : field) {
    // Unsigned, so that a byte from 0x80 up stays positive for the control test and as an index. A
    // tab, 0x09, becomes %09 and a percent sign, 0x25, becomes %25.
    unsigned char u = static_cast<unsigned char>(c);
    if (ascii::is_control(u) || u == '%') {
      out.push_back('%');
      out.push_back(digits[u >> 4]);
      out.push_back(digits[u & 15]);
    } else {
      out.push_back(c);
    }
  }
}

std::string status_line(const Fields& fields) {
  std::string line;
  // A flag, not a test for an empty line: after an empty first field the tab is still due, or the
  // two fields would merge.
  bool first = true;
  for (const std::string& f : fields) {
    if (!first) line.push_back('\t');
    first = false;
    encode_field(f, line);
  }
  line.push_back('\n');
  return line;
}

void decode_line(std::string_view line, Fields& fields) {
  fields.clear();
  // There is a field to append to from the first byte on, and an empty line gives one empty field.
  fields.emplace_back();
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '%' && i + 2 < line.size() && hex(line[i + 1]) >= 0 &&
               hex(line[i + 2]) >= 0) {
      // %25 gives 2 * 16 + 5 = 37, the percent sign. Both digits are then skipped, so %2509
      // decodes to the text %09 and not to a tab.
      fields.back().push_back(static_cast<char>(hex(line[i + 1]) * 16 + hex(line[i + 2])));
      i += 2;
    } else {
      fields.back().push_back(c);
    }
  }
}

Fields fields_of(const Failure& r) { return {"failure", r.report, r.why}; }
Fields fields_of(const End&) { return {"end"}; }
Fields fields_of(const Uploads& r) { return {"uploads", std::to_string(r.count)}; }
Fields fields_of(const LeftOut& r) {
  return {"left-out", std::to_string(r.line), r.kind, r.entry, r.message};
}
Fields fields_of(const CaseTwin& r) { return {"case-twin", std::to_string(r.line), r.entry, r.tested}; }
Fields fields_of(const Refused& r) { return {"refused", r.message}; }
Fields fields_of(const Entry& r) {
  return {"entry",    std::string(1, r.code), std::to_string(r.marked), std::to_string(r.kept),
          r.outcome, r.upload,               r.detail};
}
Fields fields_of(const CopyFailed& r) { return {"copy-failed", r.message}; }
Fields fields_of(const Stamped& r) { return {"stamped", std::to_string(r.count)}; }
Fields fields_of(const Verdict& r) {
  return {"verdict", r.line, r.upload, r.outcome, r.format, r.way, r.package, r.why};
}
Fields fields_of(const Scanned& r) {
  return {"scanned", r.line, r.folder, r.outcome, r.scanner, r.findings, r.note};
}
Fields fields_of(const Audited& r) {
  return {"audited", std::to_string(r.number), std::to_string(r.line), r.upload, r.verdict, r.why};
}

bool read(const Fields& f, Failure& r) {
  if (!is(f, "failure", 2)) return false;
  r.report = f[1];
  // The reason may be absent; setting it to empty keeps a reused record from holding an old one.
  r.why = f.size() > 2 ? f[2] : "";
  return true;
}
bool read(const Fields& f, End&) { return is(f, "end", 1); }
bool read(const Fields& f, Uploads& r) {
  if (!is(f, "uploads", 2)) return false;
  r.count = number(f[1]);
  return true;
}
bool read(const Fields& f, LeftOut& r) {
  if (!is(f, "left-out", 5)) return false;
  // Filled by position: this order must match both the struct's declaration and fields_of, and the
  // compiler would not notice two strings swapped.
  r = {number(f[1]), f[2], f[3], f[4]};
  return true;
}
bool read(const Fields& f, CaseTwin& r) {
  if (!is(f, "case-twin", 4)) return false;
  r = {number(f[1]), f[2], f[3]};
  return true;
}
bool read(const Fields& f, Refused& r) {
  if (!is(f, "refused", 2)) return false;
  r.message = f[1];
  return true;
}
bool read(const Fields& f, Entry& r) {
  if (!is(f, "entry", 7)) return false;
  r = {f[1].empty() ? '\0' : f[1][0], number(f[2]), number(f[3]), f[4], f[5], f[6]};
  return true;
}
bool read(const Fields& f, CopyFailed& r) {
  if (!is(f, "copy-failed", 2)) return false;
  r.message = f[1];
  return true;
}
bool read(const Fields& f, Stamped& r) {
  if (!is(f, "stamped", 2)) return false;
  r.count = number(f[1]);
  return true;
}

bool read(const Fields& f, Verdict& r) {
  if (!is(f, "verdict", 8)) return false;
  r = {f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
  return true;
}
bool read(const Fields& f, Scanned& r) {
  if (!is(f, "scanned", 7)) return false;
  r = {f[1], f[2], f[3], f[4], f[5], f[6]};
  return true;
}
bool read(const Fields& f, Audited& r) {
  if (!is(f, "audited", 6)) return false;
  r = {number(f[1]), number(f[2]), f[3], f[4], f[5]};
  return true;
}

void problem_entry(std::string_view path, char code, std::string& out) {
  out.assign(path);
  out.push_back(' ');
  out.push_back(code);
}

bool split_entry(std::string_view entry, std::string_view& path, char& code) {
  // For "A.ZIP Z" the blank is at 5, so the path is the first five characters and the code is Z.
  // The path is a view into the entry, which must outlive it.
  size_t blank = entry.find(' ');
  if (blank == std::string_view::npos) return false;
  path = entry.substr(0, blank);
  code = entry.back();
  return true;
}

std::string fault_line(std::string_view when, std::string_view tool, std::string_view message) {
  // Only the message is made printable, so a line end inside it cannot start a second line; the
  // other two go in as given.
  return std::string(when) + " " + std::string(tool) + ": " + ascii::printable(message) + "\r\n";
}

std::string first_fault_line(std::string_view head) {
  // Cutting before the search bounds the copy; a line with no end within that length comes back
  // cut, without a mark.
  std::string line(head.substr(0, kFaultLineShown));
  size_t end = line.find_first_of("\r\n");
  if (end != std::string::npos) line.resize(end);
  return line;
}

}  // namespace records
