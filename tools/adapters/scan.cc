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
// What the scanner could not look at counts as found: a file past its
// limits (which are raised to at least the unpack bounds of
// tools/adapters/bounds.h), an encrypted archive or document. Each finding is a line
// "NAME: SIGNATURE FOUND" on standard output, and one that is no virus is
// explained on standard error. The alerts that only guess at a file's
// shape (a broken executable, a broken picture) are off: they find no
// virus, and old file areas are full of packed programs they call broken.
//
// The scanner is believed only when it is sure: a scan that does not end
// within the time for one upload (FILEAREA_SCAN_MAX_SECONDS) is stopped,
// an error line of clamscan's is a fault whatever its exit code, its
// verdict counts only with its summary (whose counts must be the scan's:
// an exit code alone may be left by whatever killed it), and
// clamscan's temporary files go to a folder that scan has made and tried
// first, removed on every way out.
//
// Exit codes: 0 clean; 1 something was found; 2 wrong usage; 126 the
// scanner cannot work (not installed, no signatures, DIR missing, a read
// error, an error line, no summary or one that disagrees, no end in time,
// a daemon that does not answer, goes away or answers with an error or out
// of form), which runbat takes
// as "the test never ran" and stops. A scanner that cannot work never
// reports a virus.
//
// scan --self-check: 0 when a freshly written test file (the standard
// EICAR test string) is found and a clean file is not.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "common/command.h"
#include "common/faultrecord.h"
#include "host/host.h"
#include "host/platform.h"
#include "tools/adapters/adapter.h"
#include "tools/adapters/bounds.h"
#include "tools/adapters/clamd/clamd.h"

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
};

constexpr const char* kScanSecondsVar = "FILEAREA_SCAN_MAX_SECONDS";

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
  // By default the whole scan of an upload may take twice the time that
  // the scanner is given for any one file of it.
  st.scan_seconds = st.bounds.max_seconds < UINT32_MAX / 2 ? 2 * st.bounds.max_seconds
                                                           : UINT32_MAX;
  host::Host& h = host::current();
  if (std::optional<std::string> text = h.env(kScanSecondsVar)) {
    if (!adapters::whole_number(text->c_str(), st.scan_seconds) || st.scan_seconds > UINT32_MAX)
      cannot_work(std::string(kScanSecondsVar) +
                  " must be a whole number of seconds above 0, not \"" + *text + "\"");
  }
  st.deadline = Clock::now() + std::chrono::seconds(st.scan_seconds);
  st.clamd_socket = h.env("FILEAREA_CLAMD_SOCKET");
  st.scan_db = h.env("FILEAREA_SCAN_DB");
  if (st.scan_db && st.scan_db->empty()) st.scan_db.reset();
  std::optional<std::string> conf = h.env("FILEAREA_CLAMD_CONF");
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
         " seconds (" + kScanSecondsVar + "); the scanner was stopped";
}

struct Finding {
  std::string file;
  std::string signature;
};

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
    fault = "clamscan is not installed " + host::platform::tool_source("clamscan");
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
    if (show == Findings::kShown) {
      std::string shown = ascii::printable(l) + "\n";
      std::fputs(shown.c_str(), stdout);
    }
    found.push_back({std::string(l.substr(0, colon)),
                     std::string(l.substr(colon + 2, l.size() - kTail.size() - colon - 2))});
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
  std::vector<clamd::Finding> daemon_found;
  clamd::ScanResult r = clamd::clamd_scan_folder(c, dir, daemon_found);
  for (const clamd::Finding& f : daemon_found) {
    if (show == Findings::kShown) {
      std::string shown = ascii::printable(f.file + ": " + f.signature + " FOUND") + "\n";
      std::fputs(shown.c_str(), stdout);
    }
    found.push_back({f.file, f.signature});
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
    for (const std::string& name : odd_names)
      say(name + " counts as found: its name holds a line end, which no DOS or Windows name "
                 "holds and on which the scanner's report cannot be read");
    return v;
  }
  if (!p.use_clamd) return scan_with_clamscan(dir, files, st, show, found, fault);
  if (!clamd::reachable(p.connection, &fault)) return Verdict::kFault;
  return scan_with_clamd(dir, st, p.connection, show, found, fault);
}

// Why a finding that is no virus counts as one.
std::string why(const Finding& f) {
  auto starts = [&](std::string_view p) { return f.signature.starts_with(p); };
  if (starts("Heuristics.Limits.Exceeded"))
    return f.file + " was not scanned whole: it is past the scanner's limits (" + f.signature +
           ")";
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

int scan(const std::string& dir, const Settings& st) {
  host::Kind kind;
  if (host::Error e = host::current().kind_of(dir, kind))
    cannot_work("cannot look at " + dir + ": " + host::describe(e));
  if (kind != host::Kind::kDir) cannot_work("there is no folder " + dir + " to scan");
  std::vector<Finding> found;
  std::string fault;
  Verdict v = scan_with(scanner_plan(st), dir, st, Findings::kShown, found, fault);
  if (v == Verdict::kFault) cannot_work(fault);
  for (const Finding& f : found)
    if (std::string w = why(f); !w.empty()) say(w);
  finish(v == Verdict::kFound ? kFound : kClean);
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
  std::string scanner = p.use_clamd ? std::string("clamd does not work: ")
                                    : std::string("clamscan (database ") +
                                          (st.scan_db ? *st.scan_db : "the default") +
                                          ") does not work: ";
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
  finish(kClean);
}

// The help text, which names clamd's default configuration of this host.
std::string help() {
  return
      "usage: scan DIR           scan DIR and everything in it for viruses\n"
      "       scan --self-check  check that the scanner finds the standard test file\n"
      "Exit codes: 0 clean, 1 found (or not scannable), 2 wrong usage, 126 the scanner\n"
      "cannot work (runbat then stops the batch).\n"
      "Environment:\n"
      "  FILEAREA_CLAMD_SOCKET      the socket, or HOST:PORT, of a clamd to scan with\n"
      "  FILEAREA_CLAMD_CONF        that clamd's configuration, checked before it is used\n"
      "                             (default " + std::string(host::platform::clamd_config()) + ")\n"
      "  FILEAREA_SCAN_DB           a signature file or folder for clamscan\n"
      "  FILEAREA_SCAN_MAX_SECONDS  the time for the scan of one folder, past which the\n"
      "                             scanner is stopped and scan ends with 126 (default\n"
      "                             twice FILEAREA_UNPACK_MAX_SECONDS: 1200)\n"
      "  FILEAREA_UNPACK_MAX_BYTES, FILEAREA_UNPACK_MAX_MEMBERS, FILEAREA_UNPACK_MAX_RATIO,\n"
      "  FILEAREA_UNPACK_MAX_SECONDS  pkunzip's unpack bounds: the scanner's limits are\n"
      "                             raised to them (the seconds: its time for one file)\n"
      "  FILEAREA_UNPACK_MAX_DEPTH, FILEAREA_UNPACK_MAX_MEMORY  read as by pkunzip (a\n"
      "                             value out of form is a fault); no limit of the scanner\n"
      "  TMPDIR (Windows: TMP)      where scan makes its own temporary folder\n"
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
