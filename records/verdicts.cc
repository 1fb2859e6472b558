/*
 * Converts the tool adapters' findings and the audit's verdicts to lists of fields and back;
 * status_line and decode_line turn those lists into text and out of it.
 */
#include "records/verdicts.h"

#include <cstdlib>

namespace records {
namespace {

long number(const std::string& field) { return std::atol(field.c_str()); }

bool is(const Fields& f, const char* kind, size_t at_least) {
  return !f.empty() && f[0] == kind && f.size() >= at_least;
}

}  // namespace

Fields fields_of(const Verdict& r) {
  return {"verdict", r.line, r.upload, r.outcome, r.format, r.way, r.package, r.why};
}
Fields fields_of(const Scanned& r) {
  return {"scanned", r.line, r.folder, r.outcome, r.scanner, r.findings, r.note};
}

bool read(const Fields& f, Verdict& r) {
  if (!is(f, "verdict", 8)) return false;
  // All seven values are strings filled by position, so a change of order must be made in the
  // struct, fields_of and here together.
  r = {f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
  return true;
}
bool read(const Fields& f, Scanned& r) {
  if (!is(f, "scanned", 7)) return false;
  r = {f[1], f[2], f[3], f[4], f[5], f[6]};
  return true;
}

Fields fields_of(const Audited& r) {
  return {"audited", std::to_string(r.number), std::to_string(r.line), r.upload, r.verdict, r.why};
}

bool read(const Fields& f, Audited& r) {
  if (!is(f, "audited", 6)) return false;
  r = {number(f[1]), number(f[2]), f[3], f[4], f[5]};
  return true;
}

}  // namespace records
