// scan DIR: scans DIR and everything in it for viruses, for the test batch
// that runbat runs. The scanner is ClamAV's daemon, clamd (Debian package
// clamav-daemon), when one is named by FILEAREA_CLAMD_SOCKET or its socket
// is there (tools/clamd.h says which); it has its signatures loaded
// already and is handed every file open, so it needs no right to DIR.
// Otherwise it is ClamAV's clamscan (Debian package clamav), with the
// signature database of its own, or the file or folder named by
// FILEAREA_SCAN_DB; the self-check, run once a batch, then says what that
// costs.
//
// What the scanner could not look at counts as found: a file past its
// limits (which are raised to at least the unpack bounds of
// tools/bounds.h), an encrypted archive or document, a broken executable.
// Each finding is a line "NAME: SIGNATURE FOUND" on standard output, and
// one that is no virus is explained on standard error.
//
// Exit codes: 0 clean; 1 something was found; 2 wrong usage; 126 the
// scanner cannot work (not installed, no signatures, DIR missing, a read
// error, a daemon that does not answer, goes away or answers with an
// error), which runbat takes as "the test never ran" and stops. A scanner
// that cannot work never reports a virus.
//
// scan --self-check: 0 when a freshly written test file (the standard
// EICAR test string) is found and a clean file is not.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/ascii.h"
#include "common/faultrecord.h"
#include "host/fs.h"
#include "host/proc.h"
#include "tools/bounds.h"
#include "tools/toolsource.h"
#include "tools/clamd.h"

namespace {

namespace fs = host::fs;
namespace proc = host::proc;

constexpr int kClean = 0;
constexpr int kFound = 1;
constexpr int kUsage = 2;
constexpr int kCannotWork = 126;

std::string temp_dir;  // the self-check's, removed on every way out

void say(const std::string& text) {
  std::string line = "scan: " + ascii::printable(text) + "\n";
  std::fputs(line.c_str(), stderr);
}

[[noreturn]] void finish(int code) {
  if (!temp_dir.empty()) fs::remove_tree(temp_dir);
  temp_dir.clear();
  if (int sig = proc::stop_signal()) proc::end_by_signal(sig);
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(code);
}

[[noreturn]] void cannot_work(const std::string& text) {
  say(text);
  faultrecord::leave("scan", text);
  finish(kCannotWork);
}

struct Finding {
  std::string file;
  std::string signature;
};

enum class Verdict { kClean, kFound, kFault };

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

// Scans every file under `dir` with clamscan. kFault with `fault` when the
// scan did not run to its end; what it reported is relayed either way,
// every control byte of a name made printable.
Verdict scan_with_clamscan(const std::string& dir, const adapters::Bounds& b,
                           std::vector<Finding>& found, std::string& fault) {
  std::string scanner = proc::find("clamscan");
  if (scanner.empty()) {
    fault = "clamscan is not installed " + adapters::tool_source("clamscan");
    return Verdict::kFault;
  }
  // The scanner cannot look into a single file of 2 GiB or more, nor
  // count more than 4 GiB of one archive's contents.
  auto at_most = [](uint64_t v, uint64_t top) { return std::to_string(v < top ? v : top); };
  std::vector<std::string> args = {
      "--no-summary", "--infected", "--recursive", "--heuristic-alerts=yes",
      "--alert-exceeds-max=yes", "--alert-encrypted=yes", "--alert-broken=yes",
      "--max-filesize=" + at_most(b.max_bytes, 0x7FFFFFFF),
      "--max-scansize=" + at_most(b.max_bytes, 0xFFFFFFFF),
      "--max-files=" + at_most(b.max_members, 0xFFFFFFFF),
      "--max-scantime=" + at_most(b.max_seconds > 0x7FFFFFFF / 1000 ? 0x7FFFFFFF : b.max_seconds * 1000,
                                   0x7FFFFFFF),
      // Folders deeper than this are skipped without a word; a path of the
      // host cannot go deeper.
      "--max-dir-recursion=4096"};
  if (const char* db = std::getenv("FILEAREA_SCAN_DB"); db && *db)
    args.push_back(std::string("--database=") + db);
  args.push_back("--");
  args.push_back(dir);

  Lines out, err;
  auto on_out = [&](std::string_view l) {
    std::string shown = ascii::printable(l) + "\n";
    std::fputs(shown.c_str(), stdout);
    constexpr std::string_view kTail = " FOUND";
    size_t colon = l.rfind(": ");
    if (l.size() > kTail.size() && l.substr(l.size() - kTail.size()) == kTail &&
        colon != std::string_view::npos)
      found.push_back({std::string(l.substr(0, colon)),
                       std::string(l.substr(colon + 2, l.size() - kTail.size() - colon - 2))});
  };
  auto on_err = [&](std::string_view l) {
    std::string shown = ascii::printable(l) + "\n";
    std::fputs(shown.c_str(), stderr);
  };
  proc::Command c;
  c.program = scanner;
  c.args = args;
  c.out = [&](std::string_view d) { return out.feed(d, on_out); };
  c.err = [&](std::string_view d) { return err.feed(d, on_err); };
  proc::Outcome o = proc::run(c);
  out.finish(on_out);
  err.finish(on_err);
  std::fflush(stdout);
  if (proc::stop_signal()) finish(kCannotWork);
  if (o.end == proc::End::kNotStarted) {
    fault = "cannot start " + scanner + ": " + fs::describe(o.code);
    return Verdict::kFault;
  }
  if (o.end == proc::End::kExited && o.code == 0 && found.empty()) return Verdict::kClean;
  if (o.end == proc::End::kExited && o.code == 1 && !found.empty()) return Verdict::kFound;
  fault = o.end == proc::End::kExited
              ? "clamscan ended with " + std::to_string(o.code) + ": " + dir + " was not scanned"
              : "clamscan crashed (signal " + std::to_string(o.code) + "): " + dir +
                    " was not scanned";
  return Verdict::kFault;
}

// Scans every file under `dir` through clamd, each finding shown as
// clamscan shows it.
Verdict scan_with_clamd(const std::string& dir, const clamd::Connection& c,
                        std::vector<Finding>& found, std::string& fault) {
  std::vector<clamd::Finding> daemon_found;
  clamd::ScanResult r = clamd::clamd_scan_folder(c, dir, daemon_found);
  for (const clamd::Finding& f : daemon_found) {
    std::string shown = ascii::printable(f.file + ": " + f.signature + " FOUND") + "\n";
    std::fputs(shown.c_str(), stdout);
    found.push_back({f.file, f.signature});
  }
  std::fflush(stdout);
  if (proc::stop_signal()) finish(kCannotWork);
  if (r.verdict == clamd::ScanResult::Verdict::kFault) {
    fault = r.detail + ": " + dir + " was not scanned";
    return Verdict::kFault;
  }
  return r.verdict == clamd::ScanResult::Verdict::kFound ? Verdict::kFound : Verdict::kClean;
}

// The scanner this run uses, from the environment.
clamd::Plan scanner_plan() {
  return clamd::plan(std::getenv("FILEAREA_CLAMD_SOCKET"), std::getenv("FILEAREA_SCAN_DB"),
                     clamd::config_file(std::getenv("FILEAREA_CLAMD_CONF")));
}

// A daemon whose configuration would pass unlooked-at files as clean is no
// scanner for uploads: the check stops (126) and says what to change.
void check_daemon_limits(const adapters::Bounds& b, bool stream) {
  std::string conf = clamd::config_file(std::getenv("FILEAREA_CLAMD_CONF"));
  std::string text;
  fs::InputFile in;
  int e = in.open(conf);
  if (e == 0 && (!in.is_plain() || in.size() > (1u << 20)))
    cannot_work("clamd's configuration " + clamd::shown(conf) +
                " is no plain file of at most 1 MiB; FILEAREA_CLAMD_CONF names it");
  if (e == 0) {
    text.resize(in.size());
    size_t got = 0;
    e = in.read_at(0, text.data(), text.size(), got);
    text.resize(got);
  }
  if (e != 0)
    cannot_work("cannot read clamd's configuration " + clamd::shown(conf) + " (" +
                fs::describe(e) + ") to check its limits; FILEAREA_CLAMD_CONF names it");
  std::string problem =
      clamd::limits_problem(text, b.max_bytes, b.max_members, b.max_seconds, stream);
  if (!problem.empty())
    cannot_work("clamd's configuration " + clamd::shown(conf) +
                " would pass files it has not looked at: " + problem);
}

Verdict scan_with(const clamd::Plan& p, const std::string& dir, const adapters::Bounds& b,
                  std::vector<Finding>& found, std::string& fault) {
  if (!p.use_clamd) return scan_with_clamscan(dir, b, found, fault);
  if (!clamd::reachable(p.connection, &fault)) return Verdict::kFault;
  check_daemon_limits(b, p.connection.mode == clamd::Connection::Mode::kStream);
  // The daemon's own time limit reports a file that takes too long as
  // found; a verdict that does not come a minute after the time bound is
  // the daemon's fault.
  clamd::Connection c = p.connection;
  constexpr uint64_t kMaxMs = 0x7FFFFFFF;
  c.reply_timeout_ms = b.max_seconds < kMaxMs / 1000 - 60
                           ? static_cast<int>((b.max_seconds + 60) * 1000)
                           : static_cast<int>(kMaxMs);
  return scan_with_clamd(dir, c, found, fault);
}

// Why a finding that is no virus counts as one.
std::string why(const Finding& f) {
  auto starts = [&](std::string_view p) { return f.signature.rfind(p, 0) == 0; };
  if (starts("Heuristics.Limits.Exceeded"))
    return f.file + " was not scanned whole: it is past the scanner's limits (" + f.signature +
           ")";
  if (starts("Heuristics.Encrypted"))
    return f.file + " is encrypted, so what it holds cannot be scanned";
  if (starts("Heuristics.Broken"))
    return f.file + " is a broken executable or file, which the scanner cannot look into";
  if (starts("Heuristics."))
    return f.file + " is suspicious to the scanner (" + f.signature + ")";
  return "";
}

int scan(const std::string& dir, const adapters::Bounds& b) {
  fs::Kind kind;
  int e = fs::kind_of(dir, kind);
  if (e != 0) cannot_work("cannot look at " + dir + ": " + fs::describe(e));
  if (kind != fs::Kind::kDir) cannot_work("there is no folder " + dir + " to scan");
  std::vector<Finding> found;
  std::string fault;
  Verdict v = scan_with(scanner_plan(), dir, b, found, fault);
  if (v == Verdict::kFault) cannot_work(fault);
  for (const Finding& f : found)
    if (std::string w = why(f); !w.empty()) say(w);
  return v == Verdict::kFound ? kFound : kClean;
}

int self_check(const adapters::Bounds& b) {
  int e = fs::make_temp_dir("scan-check.", temp_dir);
  if (e != 0) cannot_work("cannot make a temporary folder: " + fs::describe(e));
  std::string infected = fs::join(temp_dir, "infected"), clean = fs::join(temp_dir, "clean");
  // The test string is put together here, so that this program itself
  // carries no signature.
  std::string eicar = std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") +
                      "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
  if ((e = fs::make_dir(infected)) != 0 || (e = fs::make_dir(clean)) != 0 ||
      (e = fs::write_file(fs::join(infected, "eicar.com"), eicar)) != 0 ||
      (e = fs::write_file(fs::join(clean, "readme.txt"), "a clean file\r\n")) != 0)
    cannot_work("cannot write the probe files: " + fs::describe(e));
  std::vector<Finding> found_infected, found_clean;
  std::string fault;
  clamd::Plan p = scanner_plan();
  const char* db = std::getenv("FILEAREA_SCAN_DB");
  std::string scanner =
      p.use_clamd ? std::string("clamd does not work: ")
                  : std::string("clamscan (database ") + (db && *db ? db : "the default") +
                        ") does not work: ";
  if (std::string why; p.use_clamd && !clamd::reachable(p.connection, &why))
    cannot_work(scanner + why);
  if (!p.note.empty()) say(p.note);
  Verdict vi = scan_with(p, infected, b, found_infected, fault);
  if (vi == Verdict::kFault) cannot_work(scanner + fault);
  Verdict vc = scan_with(p, clean, b, found_clean, fault);
  if (vc == Verdict::kFault) cannot_work(scanner + fault);
  if (vi != Verdict::kFound || vc != Verdict::kClean)
    cannot_work(scanner + "the test file was " + (vi == Verdict::kFound ? "" : "not ") +
                "found, a clean file was" + (vc == Verdict::kClean ? " not" : "") + " found");
  finish(kClean);
}

void usage(std::FILE* to) {
  std::fputs(
      "usage: scan DIR           scan DIR and everything in it for viruses\n"
      "       scan --self-check  check that the scanner finds the standard test file\n"
      "Exit codes: 0 clean, 1 found (or not scannable), 2 wrong usage, 126 the scanner\n"
      "cannot work. FILEAREA_CLAMD_SOCKET names the socket of a clamd to scan with;\n"
      "FILEAREA_SCAN_DB names another signature database for clamscan. Exit code 126\n"
      "is also recorded in toolfail.lst in the current folder (not by a self-check,\n"
      "which sets FILEAREA_SELF_CHECK for itself and what it runs).\n",
      to);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    usage(stdout);
    return kClean;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("scan 1.0, the virus scan of the file area tools");
    return kClean;
  }
  adapters::Bounds b;
  std::string why;
  if (argc == 2 && std::strcmp(argv[1], "--self-check") == 0) faultrecord::self_check();
  if (!adapters::read_bounds(b, why)) cannot_work(why);
  proc::catch_stop_signals();
  if (argc == 2 && std::strcmp(argv[1], "--self-check") == 0) return self_check(b);
  if (argc != 2 || argv[1][0] == '\0') {
    usage(stderr);
    return kUsage;
  }
  return scan(argv[1], b);
}
