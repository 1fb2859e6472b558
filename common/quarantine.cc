#include "common/quarantine.h"

#include <ctime>
#include <optional>

#include "common/ownfiles.h"
#include "host/host.h"
#include "runtime/status.h"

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
  return !folder_.empty() && host::current().stat(folder_, info) == host::kOk && info.is_dir;
}

int Quarantine::take(const std::string& path, std::string_view named, std::string_view verdict,
                     std::string& as) {
  host::Host& h = host::current();
  when_ = local_time("%Y-%m-%d %H:%M:%S");
  const std::string stem = std::string(host::last_name(path)) + "." + local_time("%Y-%m-%d") + ".";
  int rc = host::kFileExists;
  for (unsigned n = 1; n <= kMostTries && rc == host::kFileExists; ++n) {
    as = stem + std::to_string(n);
    rc = h.move_file(path, host::join_path(folder_, as));
  }
  if (rc != host::kOk) return rc;
  log(verdict, named, as);
  return host::kOk;
}

void Quarantine::log_line(std::string_view named, std::string_view line) { log("line", named, line); }

void Quarantine::log(std::string_view what, std::string_view named, std::string_view rest) {
  host::Host& h = host::current();
  std::string text = when_;
  for (std::string_view field : {what, named, rest}) {
    text.push_back('\t');
    rt::encode_status_field(field, text);
  }
  text.append("\r\n");
  host::Handle f = host::kNoFile;
  int rc = h.open(host::join_path(folder_, kLogName), host::OpenMode::kAppend, f);
  if (rc == host::kOk) {
    size_t put = 0;
    rc = h.write(f, text.data(), text.size(), put);
    int closed = h.close(f);
    if (rc == host::kOk) rc = closed;
  }
  if (rc != host::kOk) log_error_ = rc;
}

}  // namespace common
