/*
 * Moves a rejected upload into a folder under a free name, after logging there what is about to
 * happen. take runs the whole course: it fixes the moment in when_, searches for a name, gathers
 * lines in text_ with add, has write_log append them, and then moves the file. from_environment
 * must have set folder_ before that.
 */
#include "area/quarantine.h"

#include <ctime>
#include <optional>

#include "area/ownfiles.h"
#include "host/host.h"
#include "records/records.h"

namespace area {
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
                             std::string_view verdict, const std::vector<std::string>& lines,
                             std::string& as) {
  host::Host& h = host::current();
  log_failed_ = false;
  when_ = local_time("%Y-%m-%d %H:%M:%S");
  const std::string stem = std::string(host::last_name(path)) + "." + local_time("%Y-%m-%d") + ".";
  // Starting as "exists" lets the loop run at all. The same code then means trying the next
  // number, and it is what the caller gets when every number up to kMostTries is taken.
  host::Error e(host::Code::kFileExists);
  for (unsigned n = 1; n <= kMostTries && e.is(host::Code::kFileExists); ++n) {
    as = stem + std::to_string(n);
    const std::string target = host::join_path(folder_, as);
    host::FileInfo there;
    e = h.stat(target, there);
    if (!e) {
      e = host::Error(host::Code::kFileExists);
      continue;
    }
    // Only "not found" shows that the name is free; another stat error ends the search before
    // anything is logged or moved.
    if (!e.is(host::Code::kFileNotFound)) return e;
    text_.clear();
    add(verdict, named, as);
    for (const std::string& line : lines) add("line", named, line);
    if ((e = write_log())) {
      log_failed_ = true;
      return e;
    }
    // Should the move itself report that the target exists, the loop goes on: number 1 then has
    // its record and a not-moved line, and number 2 gets a record of its own.
    e = h.move_file(path, target);
    if (e) {
      text_.clear();
      add("not-moved", named, host::portable_text(e));
      write_log();
    }
  }
  return e;
}

void Quarantine::add(std::string_view what, std::string_view named, std::string_view rest) {
  text_.append(when_);
  for (std::string_view field : {what, named, rest}) {
    text_.push_back('\t');
    records::encode_field(field, text_);
  }
  text_.append("\r\n");
}

host::Error Quarantine::write_log() {
  host::Host& h = host::current();
  host::Handle f = host::kNoFile;
  host::Error e = h.open(host::join_path(folder_, kLogName), host::OpenMode::kAppend, f);
  if (e) return e;
  size_t put = 0;
  e = h.write(f, text_.data(), text_.size(), put);
  if (!e && put != text_.size()) e = host::Error(host::Code::kDiskFull);
  host::Error closed = h.close(f);
  // The write's error goes before that of the close, but a failed close alone also counts, and
  // take then moves nothing.
  return e ? e : closed;
}

}  // namespace area
