#include "records/verdicts.h"

namespace records {
namespace {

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
  r = {f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
  return true;
}
bool read(const Fields& f, Scanned& r) {
  if (!is(f, "scanned", 7)) return false;
  r = {f[1], f[2], f[3], f[4], f[5], f[6]};
  return true;
}

}  // namespace records
