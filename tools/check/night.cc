#include "tools/check/night.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "area/faultrecord.h"
#include "area/ownfiles.h"
#include "base/ascii.h"
#include "base/block.h"
#include "command/command.h"
#include "host/dosname.h"
#include "tools/adapters/settings.h"
#include "tools/check/intake.h"

namespace check {

Config config;
std::string config_name;
std::string folder;
Night night;
std::vector<std::string> scan_notes;

namespace {

// The longest configuration file.
constexpr size_t kMaxConfig = 64 * 1024;

}  // namespace

void log(const std::string& text) { command::say(command::kCheck, text); }

std::string shown(std::string_view text, size_t most) {
  std::string t = ascii::printable(text.substr(0, most + 1));
  if (t.size() > most) t = t.substr(0, most) + "...";
  return t;
}

std::string in_quotes(std::string_view text) { return "\"" + shown(text, kQuoted) + "\""; }


void summary(const std::string& ending) {
  std::string s = "filearea-check: " + std::to_string(night.tested) + " uploads tested, " +
                  std::to_string(night.damaged) + " damaged, " + std::to_string(night.infected) +
                  " infected, " + std::to_string(night.removed) +
                  (night.quarantine ? " quarantined" : " deleted");
  if (night.deleted_instead > 0)
    s += " (" + std::to_string(night.deleted_instead) + " deleted: the quarantine could not take them)";
  if (night.unmarked > 0) s += " (" + std::to_string(night.unmarked) + " with no line marked)";
  if (night.not_removed > 0) s += ", " + std::to_string(night.not_removed) + " not removed";
  s += ", " + std::to_string(night.left_out) + " left out untested";
  if (night.left_out_quarantined > 0)
    s += " (" + std::to_string(night.left_out_quarantined) + " quarantined)";
  if (night.outside > 0)
    s += ", " + std::to_string(night.outside) + " not of the area, left alone";
  if (night.stamps) s += "; " + std::to_string(night.stamped) + " files stamped";
  for (const std::string& note : scan_notes) s += "; scan: " + note;
  s += ending + "\n";
  std::fputs(s.c_str(), stdout);
  std::fflush(stdout);
}

[[noreturn]] void step_failed(const std::string& step, const std::string& text) {
  log(text + "; the check stopped there, the steps after it were not run");
  summary("; stopped at " + step);
  std::exit(kStepFailed);
}

void check_stop(const std::string& step) {
  int sig = host::stop_signal();
  if (sig == 0) return;
  log("stopped by signal " + std::to_string(sig) + " at " + step +
      "; nothing more was run or changed");
  summary("; stopped by signal " + std::to_string(sig));
  host::end_by_signal(sig);
}

// What an error of the host means, as the log says it.
std::string dos_text(const host::Error& e) {
  switch (int code = host::dos_code(e)) {
    case host::dos::kFileNotFound: return "file not found";
    case host::dos::kPathNotFound: return "path not found";
    case host::dos::kAccessDenied: return "access denied";
    case host::dos::kSharingViolation: return "held by another program";
    case host::dos::kDiskFull: return "disk full";
    default: return "DOS error " + std::to_string(code);
  }
}

Pieces::Pieces(const std::string& path, char delimiter) : delimiter_(delimiter) {
  if (file_.open(path)) done_ = true;
}

bool Pieces::next(std::string& piece) {
  piece.clear();
  for (;;) {
    if (pos_ == len_) {
      if (done_) return !piece.empty();
      if (block_.empty()) block_.resize(base::kBlock);
      if (file_.read(block_.data(), block_.size(), len_) || len_ == 0) {
        done_ = true;
        len_ = 0;
      }
      pos_ = 0;
      continue;
    }
    const char* start = block_.data() + pos_;
    const char* end = static_cast<const char*>(std::memchr(start, delimiter_, len_ - pos_));
    if (!end) {
      piece.append(start, len_ - pos_);
      pos_ = len_;
      continue;
    }
    piece.append(start, static_cast<size_t>(end - start));
    pos_ += static_cast<size_t>(end - start) + 1;
    return true;
  }
}

bool read_config(const std::string& path, std::string& why, Config& into) {
  host::InputFile in;
  std::string text(kMaxConfig + 1, '\0');
  size_t got = 0;
  if (in.open(path) || in.read_at(0, text.data(), text.size(), got)) {
    why = "cannot read it";
    return false;
  }
  text.resize(got);
  if (text.size() > kMaxConfig) {
    why = "longer than " + std::to_string(kMaxConfig) + " bytes: not a configuration";
    return false;
  }
  return parse_config(text, into, why);
}

bool exists(const std::string& path) {
  host::FileInfo info;
  return host::current().stat(path, info).ok();
}

bool is_folder(const std::string& path) {
  host::FileInfo info;
  return host::current().stat(path, info).ok() && info.is_dir;
}

std::string mapped(const std::string& dos) {
  std::string path;
  if (host::current().map_name(dos, path)) return "";
  return path;
}

// A DOS folder path as a name to map: without the separator at its end,
// but for a drive's or the root's own ("D:\WORK\" -> "D:\WORK").
std::string folder_name(std::string dos) {
  while (dos.size() > 1 && (dos.back() == '\\' || dos.back() == '/') &&
         !(dos.size() == 3 && dos[1] == ':'))
    dos.pop_back();
  return dos;
}

// Whether `inner` is the folder `outer` or lies somewhere under it.
bool is_within(const std::string& outer, std::string inner) {
  host::FileInfo o, i;
  if (host::current().stat(outer, o)) return false;
  for (int depth = 0; depth < 256; ++depth) {
    if (host::current().stat(inner, i).ok() && host::same_file(i, o)) return true;
    std::string up = host::folder_of_path(inner);
    if (up == inner || up == ".") return false;
    inner = up;
  }
  return false;
}

// A step's program beside this one, as the host finds it (on Windows with
// its extension, which starting it needs); "" when it is not there.
std::string program_path(const char* name) {
  std::string found;
  if (host::current().find_program(host::join_path(folder, name), found)) return "";
  return found;
}

// An adapter as an installed runbat finds it: in the suite's private
// folder, else along PATH.
std::string adapter_path(const char* name) {
  std::string found;
  std::string priv = host::private_folder();
  if (!priv.empty() && host::current().find_program(host::join_path(priv, name), found).ok())
    return found;
  if (host::current().find_program(name, found).ok()) return found;
  return "";
}

// Runs a program with standard input from the null device and standard
// output into the file `out` (created or emptied), standard error too when
// `errors_too`, else this process's.
host::Outcome run_to_file(const std::string& path, const std::vector<std::string>& args,
                          const std::string& out, bool errors_too, const std::string& cwd) {
  host::Launch l;
  l.program = path;
  l.args = args;
  l.cwd = cwd;
  l.in = host::Redirect::null();
  l.out = host::Redirect::file(out);
  if (errors_too) l.err = host::Redirect::output();
  return host::current().run(l);
}

// Reads a status file line by line, handing every line but failure and
// end on.
Status read_status(const std::string& path, const StatusLine& each) {
  Status st;
  Pieces in(path, '\n');
  std::string line;
  records::Fields fields;
  records::Failure failure;
  records::End end;
  while (in.next(line)) {
    records::decode_line(line, fields);
    if (records::read(fields, end)) st.ended = true;
    else if (records::read(fields, failure))
      st.failure = fields.size() > 2 ? failure.report + " (" + failure.why + ")" : fields.back();
    else if (each) each(fields);
  }
  return st;
}

// Runs one of the three DOS programs in the run folder (or the folder
// `cwd` in it), its console to NAME.out and its status to NAME.status in
// the run folder, and stops the check when it did not end as it should.
void run_dos(const char* name, const std::vector<std::string>& args, const StatusLine& each,
             const std::string& cwd) {
  const std::string path = program_path(name);
  if (path.empty())
    step_failed(name, std::string(name) + " is not in " + folder + ", where filearea-check lies");
  const std::string out = std::string(name) + ".out";
  const std::string status = host::join_path(config.run_dir, std::string(name) + ".status");
  if (exists(status) && host::current().remove(status))
    step_failed(name, "the status file " + status + " of an earlier run cannot be removed");
  host::current().set_env(records::kStatusVariable, status);
  // The configuration names the area as its lists do, in DOS names; a
  // program takes them as words of its command line.
  std::vector<std::string> words;
  for (const std::string& a : args) words.push_back(host::dos_word(a));
  host::Outcome run = run_to_file(path, words, host::join_path(config.run_dir, out), false, cwd);
  check_stop(name);
  const std::string where = config.run_dir;
  using End = host::Outcome::End;
  if (run.end == End::kNotStarted)
    step_failed(name, std::string(name) + " could not be started (" + dos_text(run.error) + ")");
  if (run.end != End::kExited)
    step_failed(name, std::string(name) + " was ended by " + host::kEndedBy +
                          std::to_string(run.code) + " (its console is in " +
                          host::join_path(where, out) + ")");
  if (run.code != 0)
    step_failed(name, std::string(name) + " ended with exit code " + std::to_string(run.code));
  Status st = read_status(status, each);
  if (!st.failure.empty())
    step_failed(name, std::string(name) + " failed: " + st.failure + "; its console is in " +
                          host::join_path(where, out));
  if (!st.ended)
    step_failed(name, std::string(name) + " ended without telling how it went (" + status +
                          " has no end line)");
}

// The check's own files, for TESTOR and FLAGOR: the lists of the
// configuration and the consoles and status files of the run folder.
// (By their host paths: TESTOR runs in the night's own folder, where its
// fixed files are the list under test and its batch.)
std::string own_files() {
  std::string own = config.dirfile + "|" + config.tempdirfile + "|" + config.new_list;
  auto add = [&](const std::string& name) { own += "|" + host::join_path(config.run_dir, name); };
  for (const char* step : {"testor", "runbat", "flagor", "stampor"}) {
    add(std::string(step) + ".out");
    if (std::string_view(step) != "runbat") add(std::string(step) + ".status");
  }
  for (const char* name : {"testfils.lst", "testfils.bat", "problems.lst", faultrecord::kFileName,
                           kCarriedName, kVerdictName})
    add(name);
  return own;
}

void set_environment() {
  for (const auto& list : {config.environment, config.bounds})
    for (const auto& [name, value] : list)
      if (host::current().set_env(name, value)) step_failed("set-up", "cannot set " + name);
  host::current().set_env(area::kOwnFilesVariable, own_files());
}

// Runs an adapter's self-check, as runbat would before a batch, its output
// in a folder of this check's own: why the adapter cannot work here, or ""
// when it can; `last` gets the last line it said.
std::string self_check(const char* name, std::string& last) {
  last.clear();
  std::string path = adapter_path(name);
  if (path.empty())
    return std::string("the tool adapter ") + name + " is neither in " +
           (host::private_folder().empty() ? "the suite's private folder" : host::private_folder()) +
           " nor on PATH: reinstall the package";
  std::string temp;
  host::Host& h = host::current();
  if (h.make_temp_dir("filearea-check.", temp))
    return "no folder can be made under the temporary folder (TMPDIR) for the self-checks";
  std::string out = host::join_path(temp, "self-check.out");
  host::Outcome run = run_to_file(path, {"--self-check"}, out, true);
  std::string line;
  {
    Pieces in(out, '\n');
    while (in.next(line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) last = line;
    }
  }
  h.remove_tree(temp);
  if (run.exited(0)) return "";
  return std::string(name) + " (" + path + ") cannot work here: its self-check ended with " +
         (run.end == host::Outcome::End::kExited ? "exit code " : host::kEndedBy) +
         std::to_string(run.code) + (last.empty() ? "" : ", saying " + in_quotes(last)) +
         "; do what it says (install the package it names, fetch the signatures)";
}

void absolute_folders() {
  // Every value passed on names a folder or a file but an adapter's
  // setting of text (clamd's socket, or HOST:PORT).
  for (auto& [name, value] : config.environment)
    if (const adapters::Setting* s = adapters::setting(name);
        !s || s->parse == adapters::Parse::kPath)
      value = host::absolute_path(value);
  config.run_dir = host::absolute_path(config.run_dir);
}

// The age in days that scan's words for the signatures give ("signatures
// of 2027-01-02 (9 days old), by ..."), or -1 when they give none.
long signature_days(std::string_view text) {
  size_t open = text.find(" (");
  size_t unit = text.find(" day", open == std::string_view::npos ? 0 : open);
  if (text.find("signatures of ") == std::string_view::npos || open == std::string_view::npos ||
      unit == std::string_view::npos || unit <= open + 2 || unit - open > 9)
    return -1;
  long days = 0;
  for (char c : text.substr(open + 2, unit - open - 2)) {
    if (c < '0' || c > '9') return -1;
    days = days * 10 + (c - '0');
  }
  return days;
}

// What the summary says of signatures older than the bound.
std::string aged(std::string_view part) {
  long days = signature_days(part);
  if (days <= config.signature_days) return "";
  return std::string(part) + ", older than " + std::to_string(config.signature_days) +
         " days (FILEAREA_SIGNATURES_MAX_DAYS): fetch new signatures";
}

}  // namespace check
