// scan DIR: scans DIR and everything in it for viruses, for the test batch
// that runbat runs. The scanner is ClamAV's daemon, clamd (Debian package
// clamav-daemon), when one is named by FILEAREA_CLAMD_SOCKET or its socket
// is there (tools/adapters/clamd/clamd.h says which); it has its signatures loaded
// already and is handed every file open, so it needs no right to DIR.
// Otherwise it is ClamAV's clamscan (Debian package clamav), with the
// signature database of its own, or the file or folder named by
// FILEAREA_SCAN_DB; the self-check, run once a batch, then says what that
// costs.
//
// What the scanner could not look at counts as found: an encrypted archive
// or document. Each finding is a line "NAME: SIGNATURE FOUND" on standard
// output, and one that is no virus is explained on standard error. A file
// the scanner did not read whole for its limits (which are raised to at
// least the unpack bounds of tools/adapters/bounds.h; an alert
// Heuristics.Limits.Exceeded.*), or one larger than any scanner reads
// whole (adapters::kLargestScannedFile), is too large to scan: no finding,
// said on standard error, and the upload is unscanned (exit 0, so that the
// batch records no virus; the night counts it as untested). A virus found
// in the same folder still makes it infected. The alerts that only guess
// at a file's shape (a broken executable, a broken picture) are off: they
// find no virus, and old file areas are full of packed programs they call
// broken.
//
// The scanner is believed only when it is sure: a scan that does not end
// within the time for one upload (FILEAREA_SCAN_MAX_SECONDS) is stopped,
// an error line of clamscan's is a fault whatever its exit code, its
// verdict counts only with its summary (whose counts must be the scan's:
// an exit code alone may be left by whatever killed it), and
// clamscan's temporary files go to a folder that scan has made and tried
// first, removed on every way out.
//
// When FILEAREA_VERDICT_FILE names a file, each scan of a folder appends
// one scanned line to it (records.h): the outcome (clean, infected,
// unscanned), the scanner (clamd, clamscan), the findings, the batch line
// of FILEAREA_BATCH_LINE, and a note: a fallback from clamd to clamscan,
// and the signatures' date and age (signatures.h). A line that cannot be
// written is a fault (126): the night would read the upload as untold.
//
// Exit codes: 0 clean or unscanned; 1 something was found; 2 wrong usage;
// 126 the scanner cannot work (not installed, no signatures, DIR missing,
// a read error, an error line, no summary or one that disagrees, no end in
// time, a daemon that does not answer, goes away or answers with an error
// or out of form, a scanned line that cannot be written), which runbat
// takes as "the test never ran" and stops. A scanner that cannot work never
// reports a virus.
//
// scan --self-check: 0 when a freshly written test file (the standard
// EICAR test string) is found and a clean file is not; its last line, on
// standard output, names the scanner and the signatures' date and age.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "area/faultrecord.h"
#include "base/ascii.h"
#include "command/command.h"
#include "host/host.h"
#include "records/records.h"
#include "records/verdicts.h"
#include "tools/adapters/adapter.h"
#include "tools/adapters/bounds.h"
#include "tools/adapters/clamd/clamd.h"
#include "tools/adapters/clamd/signatures.h"
#include "tools/adapters/settings.h"
#include "tools/adapters/toolfacts.h"

namespace {

using Clock = std::chrono::steady_clock;

using command::kScan;
constexpr int kClean = command::kDone;
constexpr int kFound = command::kFailed;
constexpr int kCannotWork = command::kCannotWork;

using adapter::cannot_work;
using adapter::finish;
using adapter::say;

// The most clamd's configuration may be; a larger file is no configuration.
constexpr uint64_t kMaxConfig = 1 << 20;

std::string temp_root;  // this run's own temporary folder, removed on every way out

// Every way out: this run's temporary folder goes.
void tidy(int) {
  if (!temp_root.empty()) host::current().remove_tree(temp_root);
  temp_root.clear();
}

// Everything scan takes from its environment, read once at its start.
struct Settings {
  adapters::Bounds bounds;     // FILEAREA_UNPACK_*
  uint64_t scan_seconds = 0;   // FILEAREA_SCAN_MAX_SECONDS
  Clock::time_point deadline;  // the end of the time for this run's scan
  std::optional<std::string> clamd_socket;  // FILEAREA_CLAMD_SOCKET
  std::optional<std::string> scan_db;       // FILEAREA_SCAN_DB
  std::string clamd_conf;      // FILEAREA_CLAMD_CONF, or clamd's default
  std::string clamd_conf_text;
  std::string clamd_conf_unread;  // why it could not be read, or empty
  std::optional<std::string> verdict_file;  // FILEAREA_VERDICT_FILE
  std::string batch_line;                   // FILEAREA_BATCH_LINE, as given
};

// Reads clamd's configuration file into `st`: a file that is missing or
// cannot be read matters only once a daemon is to be used.
void read_clamd_conf(Settings& st) {
  host::InputFile in;
  host::Error e = in.open(st.clamd_conf);
  if (!e && (!in.is_plain() || in.size() > kMaxConfig)) {
    st.clamd_conf_unread = "it is no plain file of at most 1 MiB";
    return;
  }
  if (!e) {
    st.clamd_conf_text.resize(in.size());
    size_t got = 0;
    e = in.read_at(0, st.clamd_conf_text.data(), st.clamd_conf_text.size(), got);
    st.clamd_conf_text.resize(got);
  }
  if (e) {
    st.clamd_conf_text.clear();
    st.clamd_conf_unread = host::describe(e);
  }
}

Settings read_settings() {
  Settings st;
  std::string why;
  if (!adapters::read_bounds(st.bounds, why)) cannot_work(why);
  st.scan_seconds = adapters::default_scan_seconds(st.bounds);
  host::Host& h = host::current();
  if (std::optional<std::string> text = h.env(adapters::kScanSecondsVariable)) {
    if (!adapters::whole_number(text->c_str(), st.scan_seconds) || st.scan_seconds > UINT32_MAX)
      cannot_work(std::string(adapters::kScanSecondsVariable) +
                  " must be a whole number of seconds above 0, not \"" + *text + "\"");
  }
  st.deadline = Clock::now() + std::chrono::seconds(st.scan_seconds);
  st.clamd_socket = h.env(adapters::kClamdSocketVariable);
  st.scan_db = h.env(adapters::kScanDbVariable);
  if (st.scan_db && st.scan_db->empty()) st.scan_db.reset();
  st.verdict_file = h.env(records::kVerdictVariable);
  if (st.verdict_file && st.verdict_file->empty()) st.verdict_file.reset();
  st.batch_line = h.env(records::kBatchLineVariable).value_or("");
  std::optional<std::string> conf = h.env(adapters::kClamdConfVariable);
  st.clamd_conf = clamd::config_file(conf ? conf->c_str() : nullptr);
  read_clamd_conf(st);
  return st;
}

// This run's own temporary folder, made and tried (a file written into it
// and removed) at the first call: a temporary folder that cannot be made
// or written is a fault of the machine, never a scanner that skips what it
// cannot unpack and says clean.
const std::string& private_folder() {
  if (!temp_root.empty()) return temp_root;
  host::Host& h = host::current();
  std::string made;
  if (host::Error e = h.make_temp_dir("scan.", made))
    cannot_work("cannot make a temporary folder (TMPDIR): " + host::describe(e));
  temp_root = made;
  std::string probe = host::join_path(temp_root, "probe");
  host::Error e = h.write_new(probe, std::string(4096, '\0'));
  if (!e) e = h.remove_file(probe);
  if (e) cannot_work("cannot write into the temporary folder " + temp_root + ": " + host::describe(e));
  return temp_root;
}

// A new empty folder in this run's temporary folder.
std::string fresh_folder(const std::string& name) {
  std::string path = host::join_path(private_folder(), name);
  host::Error e = host::current().remove_tree(path);
  if (!e) e = host::current().make_dir(path);
  if (e) cannot_work("cannot make the temporary folder " + path + ": " + host::describe(e));
  return path;
}

std::string out_of_time(const Settings& st, const std::string& dir) {
  return "the scan of " + dir + " did not end within " + std::to_string(st.scan_seconds) +
         " seconds (" + adapters::kScanSecondsVariable + "); the scanner was stopped";
}

struct Finding {
  std::string file;
  std::string signature;  // as the scanner gave it
  uint64_t too_large = 0; // not given to the scanner: its size, past what it reads whole
  bool odd_name = false;  // not scanned: its name holds a line end
};

// Whether the scanner did not read the file whole for its limits.
bool past_limits(const Finding& f) {
  return f.too_large > 0 || f.signature.starts_with("Heuristics.Limits.Exceeded");
}

// A finding as standard output shows it (none for a file too large to
// scan: it is no virus, and the batch's log reads FOUND as one).
void show_finding(const Finding& f) {
  if (past_limits(f) || f.odd_name) return;
  std::string shown = ascii::printable(f.file + ": " + f.signature + " FOUND") + "\n";
  std::fputs(shown.c_str(), stdout);
}

enum class Verdict { kClean, kFound, kFault };

// Whether a scan relays its findings on standard output (a scan of
// uploads) or only keeps them (the self-check, whose own test file found
// is no finding of the batch and must not read as one in its log).
enum class Findings { kShown, kKept };

// Splits what a scanner writes into lines, handing each whole line on.
class Lines {
 public:
  template <typename F>
  bool feed(std::string_view data, F&& line) {
    pending_.append(data);
    size_t start = 0, end;
    while ((end = pending_.find('\n', start)) != std::string::npos) {
      line(std::string_view(pending_).substr(start, end - start));
      start = end + 1;
    }
    pending_.erase(0, start);
    return true;
  }
  template <typename F>
  void finish(F&& line) {
    if (!pending_.empty()) line(std::string_view(pending_));
    pending_.clear();
  }

 private:
  std::string pending_;
};

// A line in which clamscan says that something went wrong: libclamav's
// errors, clamscan's own, and a file's error in the form of clamd's.
bool is_error_line(std::string_view l) {
  return l.starts_with("LibClamAV Error") || l.starts_with("ERROR:") || l.ends_with(" ERROR");
}

// clamscan's summary, which it writes on standard output once it has
// scanned everything, after the findings and an empty line:
//   ----------- SCAN SUMMARY -----------
//   Known viruses: 1
//   Engine version: 1.4.6
//   Scanned directories: 1
//   Scanned files: 2
//   Infected files: 1
//   Data scanned: 0.00 MB
//   Data read: 0.00 MB (ratio 0.00:1)
//   Time: 0.012 sec (0 m 0 s)
//   Start Date: 2026:12:25 22:57:44
//   End Date:   2026:12:25 22:57:44
// Its exit code alone says nothing that can be believed (whatever ended
// it may have left any code: on Windows TerminateProcess leaves the one
// its caller chose, 0 from Wine's taskkill), so a verdict needs the
// summary, and the summary's counts must be those of the scan: as many
// infected files as "FOUND" lines, as many scanned files as the folder
// holds files that are not empty (it skips empty ones uncounted).
struct Summary {
  static constexpr std::string_view kHeading = "----------- SCAN SUMMARY -----------";
  bool seen = false;
  bool has_scanned = false, has_infected = false;
  uint64_t scanned = 0, infected = 0;

  // Takes a line of the summary; false for one clamscan never writes there
  // (a finding, a count that is no number, or a count given twice).
  bool line(std::string_view l) {
    if (l.empty()) return true;
    size_t colon = l.find(": ");
    if (colon == std::string_view::npos || colon == 0 || l.ends_with(" FOUND")) return false;
    std::string_view key = l.substr(0, colon), value = l.substr(colon + 2);
    if (key == "Scanned files") return take(value, has_scanned, scanned);
    if (key == "Infected files") return take(value, has_infected, infected);
    return true;
  }
  static bool take(std::string_view value, bool& has, uint64_t& n) {
    if (has) return false;
    return has = adapters::tool_count(value, n);
  }
};

// Scans every file under `dir` (which holds `files` files that are not
// empty) with clamscan. kFault with `fault` when the scan did not run to
// its end (no summary, or one that disagrees with the scan) or clamscan
// said that something went wrong; what it reported is relayed either way,
// every control byte of a name made printable.
Verdict scan_with_clamscan(const std::string& dir, uint64_t files, const Settings& st, Findings show,
                           std::vector<Finding>& found, std::string& fault) {
  std::string scanner;
  if (host::current().find_program("clamscan", scanner)) {
    fault = "clamscan is not installed " + adapters::clamav_source("clamscan");
    return Verdict::kFault;
  }
  const adapters::Bounds& b = st.bounds;
  // The scanner cannot look into a single file of 2 GiB or more, nor
  // count more than 4 GiB of one archive's contents.
  auto at_most = [](uint64_t v, uint64_t top) { return std::to_string(v < top ? v : top); };
  std::vector<std::string> args = {
      "--infected", "--recursive", "--heuristic-alerts=yes",
      // What it could not look at is reported; what only looks odd is not.
      "--alert-exceeds-max=yes", "--alert-encrypted=yes", "--alert-broken=no",
      "--alert-broken-media=no",
      // A limit's alert must not end a file's scan before a virus in the
      // rest of it is found.
      "--heuristic-scan-precedence=no",
      "--max-filesize=" + at_most(b.max_bytes, 0x7FFFFFFF),
      "--max-scansize=" + at_most(b.max_bytes, 0xFFFFFFFF),
      "--max-files=" + at_most(b.max_members, 0xFFFFFFFF),
      "--max-scantime=" + at_most(b.max_seconds > 0x7FFFFFFF / 1000 ? 0x7FFFFFFF : b.max_seconds * 1000,
                                   0x7FFFFFFF),
      // Folders deeper than this are skipped without a word; a path of the
      // host cannot go deeper.
      "--max-dir-recursion=4096",
      "--tempdir=" + fresh_folder("clamscan")};
  if (st.scan_db) args.push_back("--database=" + *st.scan_db);
  args.push_back("--");
  args.push_back(dir);

  Lines out, err;
  std::string error;  // the first error line
  Summary summary;
  // A line "NAME: SIGNATURE FOUND", relayed and kept.
  auto finding = [&](std::string_view l) {
    constexpr std::string_view kTail = " FOUND";
    size_t colon = l.rfind(": ");
    if (l.size() <= kTail.size() || !l.ends_with(kTail) || colon == std::string_view::npos) return false;
    found.push_back({std::string(l.substr(0, colon)),
                     std::string(l.substr(colon + 2, l.size() - kTail.size() - colon - 2))});
    if (show == Findings::kShown) show_finding(found.back());
    return true;
  };
  auto on_out = [&](std::string_view l) {
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (summary.seen ? summary.line(l) : l.empty() || finding(l)) return;
    if (!summary.seen && l == Summary::kHeading) {
      summary.seen = true;
      return;
    }
    // With --infected nothing else belongs on standard output.
    std::string shown = "clamscan: " + ascii::printable(l) + "\n";
    std::fputs(shown.c_str(), stderr);
    if (error.empty()) error = ascii::printable(l);
  };
  auto on_err = [&](std::string_view l) {
    std::string shown = ascii::printable(l) + "\n";
    std::fputs(shown.c_str(), stderr);
    if (error.empty() && is_error_line(l)) error = ascii::printable(l);
  };
  host::Launch c = host::Launch::of_tool(scanner, args);
  c.out = host::Redirect::pipe([&](std::string_view d) { return out.feed(d, on_out); });
  c.err = host::Redirect::pipe([&](std::string_view d) { return err.feed(d, on_err); });
  c.watch = [&] { return Clock::now() < st.deadline; };
  host::Outcome o = host::current().run(c);
  out.finish(on_out);
  err.finish(on_err);
  std::fflush(stdout);
  if (host::stop_signal()) finish(kCannotWork);
  using End = host::Outcome::End;
  if (o.end == End::kNotStarted) {
    fault = "cannot start " + scanner + ": " + host::describe(o.error);
    return Verdict::kFault;
  }
  if (o.end == End::kWatch) {
    fault = out_of_time(st, dir);
    return Verdict::kFault;
  }
  bool exited = o.end == End::kExited;
  bool summed = summary.seen && summary.has_scanned && summary.has_infected &&
                summary.infected == found.size() && summary.scanned == files;
  if (exited && error.empty() && summed && o.code == 0 && found.empty()) return Verdict::kClean;
  if (exited && error.empty() && summed && o.code == 1 && !found.empty()) return Verdict::kFound;
  if (exited && error.empty() && (o.code == 0 || o.code == 1)) {
    fault = "clamscan ended with " + std::to_string(o.code) +
            (!summary.seen ? " without its summary"
             : !summary.has_scanned || !summary.has_infected
                 ? " with a summary that lacks its counts"
                 : " with a summary of " + std::to_string(summary.scanned) + " scanned and " +
                       std::to_string(summary.infected) + " infected files, where it reported " +
                       std::to_string(found.size()) + " found in " + std::to_string(files) + " files") +
            ", so it did not finish; " + dir + " was not scanned whole (was clamscan ended from outside?)";
    return Verdict::kFault;
  }
  // An error line is a fault whatever the exit code: clamscan says clean
  // (0) of an archive it could not unpack for want of a temporary folder.
  fault = (exited                     ? "clamscan ended with " + std::to_string(o.code)
           : o.end == End::kKilled ? "clamscan was killed (" + std::string(host::kEndedBy) +
                                         std::to_string(o.code) + ")"
                                   : "clamscan crashed (" + std::string(host::kEndedBy) +
                                         std::to_string(o.code) + ")") +
          (error.empty() ? "" : " and said: " + error) + "; " + dir + " was not scanned" +
          (error.empty() ? "" : " whole");
  return Verdict::kFault;
}

// A daemon whose configuration would pass unlooked-at files as clean, or
// report sound ones as infected, or that cannot be read as clamd reads it,
// is no scanner for uploads: the check stops (126) and says what to change.
void check_daemon_config(const Settings& st, bool stream) {
  std::string conf = clamd::shown(st.clamd_conf);
  if (!st.clamd_conf_unread.empty())
    cannot_work("cannot read clamd's configuration " + conf + " (" + st.clamd_conf_unread +
                ") to check its limits; FILEAREA_CLAMD_CONF names it");
  const adapters::Bounds& b = st.bounds;
  std::string problem = clamd::config_problem(st.clamd_conf_text, b.max_bytes, b.max_members,
                                              b.max_seconds, stream);
  if (!problem.empty())
    cannot_work("clamd's configuration " + conf + " is not fit to scan uploads: " + problem);
}

// Scans every file under `dir` through clamd, each finding shown as
// clamscan shows it.
Verdict scan_with_clamd(const std::string& dir, const Settings& st, clamd::Connection c,
                        Findings show, std::vector<Finding>& found, std::string& fault) {
  check_daemon_config(st, c.mode == clamd::Connection::Mode::kStream);
  // The daemon's own time limit reports a file that takes too long as
  // found; a verdict that does not come a minute after the time bound is
  // the daemon's fault, and none comes after the deadline of the scan.
  constexpr uint64_t kMaxMs = 0x7FFFFFFF;
  uint64_t seconds = st.bounds.max_seconds;
  c.reply_timeout_ms = seconds < kMaxMs / 1000 - 60 ? static_cast<int>((seconds + 60) * 1000)
                                                    : static_cast<int>(kMaxMs);
  c.deadline = st.deadline;
  // As many files at once as the daemon has threads; none it cannot read
  // whole.
  c.in_flight = clamd::in_flight_of(st.clamd_conf_text);
  c.largest_file = adapters::kLargestScannedFile;
  std::vector<clamd::Finding> daemon_found;
  clamd::ScanResult r = clamd::clamd_scan_folder(c, dir, daemon_found);
  for (const clamd::Finding& f : daemon_found) {
    found.push_back({f.file, f.signature, f.too_large});
    if (show == Findings::kShown) show_finding(found.back());
  }
  std::fflush(stdout);
  if (host::stop_signal()) finish(kCannotWork);
  if (r.verdict == clamd::ScanResult::Verdict::kFault) {
    fault = Clock::now() >= st.deadline ? out_of_time(st, dir)
                                        : r.detail + ": " + dir + " was not scanned";
    return Verdict::kFault;
  }
  return r.verdict == clamd::ScanResult::Verdict::kFound ? Verdict::kFound : Verdict::kClean;
}

// What in `dir` no scanner's report can be relied on for. Anything but a
// plain file or a folder is a fault, since it cannot be scanned. A file
// whose name holds a line end counts as found: no DOS or Windows name
// holds one, and clamscan's report, a line per finding, could not be
// read for it.
Verdict unscannable(const std::string& dir, std::vector<std::string>& odd_names, uint64_t& files,
                    std::string& fault) {
  files = 0;
  host::Error e = host::current().walk(dir, [&](const host::Entry& entry) {
    if (entry.kind == host::Kind::kFile && entry.size > 0) ++files;
    if (entry.kind != host::Kind::kFile && entry.kind != host::Kind::kDir) {
      fault = entry.path + ": not a plain file or folder, so it cannot be scanned";
      return false;
    }
    if (entry.name.find_first_of("\r\n") != std::string_view::npos) odd_names.push_back(entry.path);
    return true;
  });
  if (e && fault.empty()) fault = "cannot read the folder " + dir + ": " + host::describe(e);
  if (host::stop_signal()) finish(kCannotWork);
  if (!fault.empty()) return Verdict::kFault;
  return odd_names.empty() ? Verdict::kClean : Verdict::kFound;
}

Verdict scan_with(const clamd::Plan& p, const std::string& dir, const Settings& st,
                  Findings show, std::vector<Finding>& found, std::string& fault) {
  std::vector<std::string> odd_names;
  uint64_t files = 0;
  Verdict v = unscannable(dir, odd_names, files, fault);
  if (v == Verdict::kFault) return v;
  if (v == Verdict::kFound) {
    for (const std::string& name : odd_names) {
      say(name + " counts as found: its name holds a line end, which no DOS or Windows name "
                 "holds and on which the scanner's report cannot be read");
      found.push_back({name, "", 0, true});
    }
    return v;
  }
  if (!p.use_clamd) return scan_with_clamscan(dir, files, st, show, found, fault);
  if (!clamd::reachable(p.connection, &fault)) return Verdict::kFault;
  return scan_with_clamd(dir, st, p.connection, show, found, fault);
}

// Why a finding that is no virus counts as one, or why a file too large to
// scan is none.
std::string why(const Finding& f) {
  auto starts = [&](std::string_view p) { return f.signature.starts_with(p); };
  constexpr const char* kUntested = "; the upload counts as untested, not as infected";
  if (f.too_large > 0)
    return f.file + " is too large to scan: " + std::to_string(f.too_large) +
           " bytes, past the " + std::to_string(adapters::kLargestScannedFile) +
           " that the scanner reads whole" + kUntested;
  if (past_limits(f))
    return f.file + " is too large to scan: the scanner did not read it whole (" + f.signature +
           ")" + kUntested;
  if (starts("Heuristics.Encrypted"))
    return f.file + " is encrypted, so what it holds cannot be scanned";
  if (starts("Heuristics."))
    return f.file + " is suspicious to the scanner (" + f.signature + ")";
  return "";
}

// The scanner this run uses.
clamd::Plan scanner_plan(const Settings& st) {
  auto text = [](const std::optional<std::string>& v) { return v ? v->c_str() : nullptr; };
  clamd::Plan p =
      clamd::plan(text(st.clamd_socket), text(st.scan_db), st.clamd_conf_text, st.clamd_conf);
  p.connection.deadline = st.deadline;
  return p;
}

// The signatures' date and age for `p`'s scanner: clamd's daily database
// by its VERSION reply, else its signature folder; clamscan's database.
std::string signatures_age(const clamd::Plan& p, const Settings& st) {
  clamd::SignatureDate d;
  if (p.use_clamd) {
    std::string reply;
    if (clamd::version(p.connection, reply, &d.why) && clamd::version_day(reply, d.day)) {
      d.known = true;
      d.source = "clamd's VERSION reply (" + clamd::shown(reply) + ")";
    } else if (d.why.empty()) {
      d = clamd::database_date(clamd::database_folder(st.clamd_conf_text));
    }
  } else {
    d = clamd::database_date(st.scan_db ? *st.scan_db : clamd::kDefaultDatabase);
  }
  return clamd::age_text(d, clamd::today());
}

// The findings of a scan of `dir` as its record holds them: "FILE: SIGNATURE"
// each, the file named within `dir`, joined by "; ", at most about
// kFindingsShown bytes and then how many more there were.
constexpr size_t kFindingsShown = 1000;
std::string findings_text(const std::string& dir, const std::vector<Finding>& found) {
  std::string text;
  for (size_t i = 0; i < found.size(); ++i) {
    const Finding& f = found[i];
    std::string_view name = f.file;
    if (name.size() > dir.size() && name.starts_with(dir) && (name[dir.size()] == '/' || name[dir.size()] == '\\'))
      name.remove_prefix(dir.size() + 1);
    std::string one = std::string(name) + ": " +
                      (f.odd_name ? std::string("its name holds a line end")
                       : f.too_large ? "too large to scan (" + std::to_string(f.too_large) + " bytes)"
                                     : f.signature);
    if (one.size() > 300) one = one.substr(0, 297) + "...";
    if (!text.empty() && text.size() + one.size() > kFindingsShown) {
      text += "; and " + std::to_string(found.size() - i) + " more";
      break;
    }
    text += (text.empty() ? "" : "; ") + one;
  }
  return text;
}

// Appends the scan's line to FILEAREA_VERDICT_FILE, when it names one; a
// line that cannot be written is a fault.
void record_scan(const Settings& st, const records::Scanned& r) {
  if (!st.verdict_file) return;
  const std::string line = records::status_line(records::fields_of(r));
  host::Host& h = host::current();
  host::Handle file = host::kNoFile;
  host::Error e = h.open(*st.verdict_file, host::OpenMode::kAppend, file);
  size_t put = 0;
  if (!e) e = h.write(file, line.data(), line.size(), put);
  if (file != host::kNoFile)
    if (host::Error closed = h.close(file); !e) e = closed;
  if (e)
    cannot_work("cannot append the scan's record to " + *st.verdict_file + " (" +
                records::kVerdictVariable + "): " + host::describe(e));
}

int scan(const std::string& dir, const Settings& st) {
  host::Kind kind;
  if (host::Error e = host::current().kind_of(dir, kind))
    cannot_work("cannot look at " + dir + ": " + host::describe(e));
  if (kind != host::Kind::kDir) cannot_work("there is no folder " + dir + " to scan");
  std::vector<Finding> found;
  std::string fault;
  clamd::Plan p = scanner_plan(st);
  Verdict v = scan_with(p, dir, st, Findings::kShown, found, fault);
  if (v == Verdict::kFault) cannot_work(fault);
  bool infected = false, unscanned = false;
  for (const Finding& f : found) {
    (past_limits(f) ? unscanned : infected) = true;
    if (std::string w = why(f); !w.empty()) say(w);
  }
  if (st.verdict_file) {
    std::string note = p.use_clamd ? "" : p.fallback;
    note += (note.empty() ? "" : "; ") + signatures_age(p, st);
    record_scan(st, {st.batch_line, dir,
                     infected    ? records::kInfectedUpload
                     : unscanned ? records::kUnscanned
                                 : records::kClean,
                     p.use_clamd ? "clamd" : "clamscan", findings_text(dir, found), note});
  }
  finish(infected ? kFound : kClean);
}

int self_check(const Settings& st) {
  std::string infected = fresh_folder("infected"), clean = fresh_folder("clean");
  // The test string is put together here, so that this program itself
  // carries no signature.
  std::string eicar = std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") +
                      "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
  host::Host& h = host::current();
  host::Error e;
  if ((e = h.write_new(host::join_path(infected, "eicar.com"), eicar)) ||
      (e = h.write_new(host::join_path(clean, "readme.txt"), "a clean file\r\n")))
    cannot_work("cannot write the probe files: " + host::describe(e));
  std::vector<Finding> found_infected, found_clean;
  std::string fault;
  clamd::Plan p = scanner_plan(st);
  std::string name = p.use_clamd ? "clamd at " + clamd::shown(p.connection.socket)
                                 : std::string("clamscan (database ") +
                                       (st.scan_db ? *st.scan_db : "the default") + ")";
  std::string scanner = name + " does not work: ";
  if (std::string why; p.use_clamd && !clamd::reachable(p.connection, &why))
    cannot_work(scanner + why);
  if (!p.note.empty()) say(p.note);
  Verdict vi = scan_with(p, infected, st, Findings::kKept, found_infected, fault);
  if (vi == Verdict::kFault) cannot_work(scanner + fault);
  Verdict vc = scan_with(p, clean, st, Findings::kKept, found_clean, fault);
  if (vc == Verdict::kFault) cannot_work(scanner + fault);
  if (vi != Verdict::kFound || vc != Verdict::kClean)
    cannot_work(scanner + "the test file was " + (vi == Verdict::kFound ? "" : "not ") +
                "found, a clean file was" + (vc == Verdict::kClean ? " not" : "") + " found");
  // The last line, which the nightly command's check quotes.
  std::string last = name + " works; " + signatures_age(p, st) + "\n";
  std::fputs(ascii::printable(last.substr(0, last.size() - 1)).append("\n").c_str(), stdout);
  finish(kClean);
}

// The help text, which names clamd's default configuration of this host.
std::string help() {
  return "usage: scan DIR           scan DIR and everything in it for viruses\n"
         "       scan --self-check  check that the scanner finds the standard test file\n"
         "Exit codes: 0 clean, or a file too large to scan (the upload untested), 1 found\n"
         "(or not scannable), 2 wrong usage, 126 the scanner cannot work (runbat then stops\n"
         "the batch).\n"
         "Environment:\n" +
         adapters::settings_help(adapters::kScan) +
         "  FILEAREA_VERDICT_FILE        a file to which each scan appends its scanned\n"
         "                               line: outcome, scanner, findings,\n"
         "                               FILEAREA_BATCH_LINE and a note (a fallback to\n"
         "                               clamscan, the signatures' age)\n"
         "  TMPDIR (Windows: TMP)        where scan makes its own temporary folder\n"
         "The unpack bounds are pkunzip's: the scanner's limits are raised to the bytes,\n"
         "the members and the seconds; the ratio, the depth and the memory are read as\n"
         "pkunzip reads them (a value out of form is a fault) and limit nothing of the\n"
         "scanner.\n"
         "Exit code 126 is also recorded in toolfail.lst in the current folder (not by a\n"
         "self-check, which sets FILEAREA_SELF_CHECK for itself and what it runs).\n";
}

}  // namespace

int scan_main(int argc, char** argv) {
  command::answer_info(kScan, argc, argv, help());
  if (argc != 2 || argv[1][0] == '\0') {
    host::current().err(help());
    return command::kUsage;
  }
  adapter::start(kScan, tidy);
  // (A wait for the daemon ends at a stop signal too.)
  host::catch_stops(host::Stops::kEndProgram);
  if (std::strcmp(argv[1], "--self-check") == 0) faultrecord::self_check();
  Settings st = read_settings();
  if (std::strcmp(argv[1], "--self-check") == 0) return self_check(st);
  return scan(argv[1], st);
}
