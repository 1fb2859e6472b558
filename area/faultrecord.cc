/*
 * Writes the record of a fault and looks it up again, all through the current host. The two sides
 * share no state in memory: leave consults an environment variable that self_check sets, so
 * self_check has to come first, while stands asks only the file.
 */
#include "area/faultrecord.h"

#include <ctime>

#include "host/host.h"
#include "records/records.h"

namespace faultrecord {

void leave(std::string_view tool, std::string_view message) {
  host::Host& h = host::current();
  std::optional<std::string> quiet = h.env(kSelfCheckVariable);
  // A variable set to the empty string counts as not set, and the record is still written.
  if (quiet && !quiet->empty()) return;
  char when[32] = "";
  std::time_t now = std::time(nullptr);
  if (const std::tm* t = std::localtime(&now)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", t);
  const std::string line = records::fault_line(when, tool, message);
  host::Handle f = host::kNoFile;
  if (h.open(kFileName, host::OpenMode::kAppend, f)) return;
  size_t put = 0;
  h.write(f, line.data(), line.size(), put);
  h.close(f);
}

void self_check() { host::current().set_env(kSelfCheckVariable, "1"); }

bool stands(std::string& first_line) {
  first_line.clear();
  host::InputFile f;
  // One that is there but cannot be read stands.
  if (host::Error e = f.open(kFileName)) return !host::missing(e);
  char buf[records::kFaultLineShown];
  size_t n = 0;
  f.read(buf, sizeof buf, n);
  first_line = records::first_fault_line(std::string_view(buf, n));
  return true;
}

}  // namespace faultrecord
