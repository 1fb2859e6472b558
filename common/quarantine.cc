/*
 * Moves a rejected upload into the quarantine folder under a free name and appends tab-separated
 * lines to the log there. from_environment must set the folder before the rest is of use. take
 * fixes the moment that log writes, so log_line calls after it carry the same time as the move.
 */
#include "common/quarantine.h"

#include <ctime>
#include <optional>

#include "common/ownfiles.h"
#include "host/host.h"
#include "records/records.h"

namespace common {
namespace {

constexpr const char* kLogName = "quarantine.log";
constexpr unsigned kMostTries = 100000;

std::string local_time(const char* form) {
  char text[32] = "";
  std::time_t now = std::time(nullptr);
  if (const std::tm* t = std::localtime(&now)) std::strftime(text, sizeof text, form, t);
  return text;
}

}  // namespace

bool Quarantine::from_environment() {
  std::optional<std::string> q = host::current().env(kQuarantineVariable);
  folder_ = q.value_or("");
  return !folder_.empty();
}

bool Quarantine::ready() const {
  host::FileInfo info;
  return !folder_.empty() && host::current().stat(folder_, info).ok() && info.is_dir;
}

host::Error Quarantine::take(const std::string& path, std::string_view named,
                             std::string_view verdict, std::string& as) {
  host::Host& h = host::current();
  when_ = local_time("%Y-%m-%d %H:%M:%S");
  const std::string stem = std::string(host::last_name(path)) + "." + local_time("%Y-%m-%d") + ".";
  // Starts as "exists" so that the loop is entered. Only that error leads to the next number: if
  // .1 is taken, .2 is tried. Any other failure ends the loop and is returned, as is "exists"
  // after the last try.
  host::Error e(host::Code::kFileExists);
  for (unsigned n = 1; n <= kMostTries && e.is(host::Code::kFileExists); ++n) {
    as = stem + std::to_string(n);
    e = h.move_file(path, host::join_path(folder_, as));
  }
  if (e) return e;
  // A failure to log does not change the result, since the upload has already been moved; it is
  // kept in log_error_.
  log(verdict, named, as);
  return host::Error();
}

void Quarantine::log_line(std::string_view named, std::string_view line) { log("line", named, line); }

void Quarantine::log(std::string_view what, std::string_view named, std::string_view rest) {
  host::Host& h = host::current();
  std::string text = when_;
  for (std::string_view field : {what, named, rest}) {
    text.push_back('\t');
    records::encode_field(field, text);
  }
  text.append("\r\n");
  host::Handle f = host::kNoFile;
  host::Error e = h.open(host::join_path(folder_, kLogName), host::OpenMode::kAppend, f);
  if (!e) {
    size_t put = 0;
    e = h.write(f, text.data(), text.size(), put);
    host::Error closed = h.close(f);
    // The close can fail as well, but an error from the write came first and is the one kept.
    if (!e) e = closed;
  }
  // A later success does not clear an earlier error.
  if (e) log_error_ = e;
}

}  // namespace common
