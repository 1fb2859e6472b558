#include "tools/check/audit.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "area/ownfiles.h"
#include "base/ascii.h"
#include "base/block.h"
#include "dirlist/dirline.h"
#include "host/host.h"
#include "records/records.h"
#include "records/verdicts.h"
#include "tools/adapters/clamd/clamd.h"
#include "tools/adapters/settings.h"
#include "tools/check/auditlist.h"
#include "tools/check/intake.h"
#include "tools/check/night.h"

namespace check {

namespace {

constexpr const char* kJournal = "audit.journal";
constexpr const char* kWorkersFolder = "audit";  // run/audit/N, each worker's batch
constexpr const char* kJournalHead = "audit-journal";
// clamd's MaxThreads when its configuration sets none.
constexpr long kClamdDefaultThreads = 10;
constexpr long kMostWorkers = 256;
// The most uploads in one worker's share, and how many shares per worker
// the list is cut into at least (so that the last ones end together).
constexpr long kMostShare = 32;
constexpr long kSharesPerWorker = 8;
// A journal's finished verdicts beyond this many are not read (a journal
// this audit wrote holds at most its window).
constexpr size_t kMostJournalLines = kMostWorkers * kMostShare * kSharesPerWorker;

struct Options {
  bool report = false;
  long workers = 0;  // 0: the default
};

// An upload the list names.
struct Upload {
  long number = 0;     // among the names of the list, from 1
  long line = 0;       // its list line
  std::string entry;   // its DOS path, as a list of new uploads names it
  std::string why;     // for an upload not there: what its line says
};

// Whether the DOS path names a plain file.
bool in_folder(const std::string& entry) {
  std::string path;
  host::FileInfo info;
  host::Host& h = host::current();
  return h.map_name(entry, path).ok() && h.stat(path, info).ok() && info.plain;
}

// The names of the directory list, one after another, streamed. A line
// shorter than a file line of the fixed columns ("Welcome to the area")
// names an upload only when the folder has it.
class Lister {
 public:
  explicit Lister(const std::string& list) : in_(list, '\n') {
    std::string dir = folder_name(config.dirpath);
    prefix_ = dir + (dir.empty() || dir.back() == '\\' || dir.back() == '/' ? "" : "\\");
  }
  bool next(Upload& u) {
    while (in_.next(text_)) {
      ++line_;
      if (!text_.empty() && text_.back() == '\r') text_.pop_back();
      std::string_view name = listed_name(text_);
      if (name.empty()) continue;
      u.entry.assign(prefix_).append(name);
      if (text_.size() < dirlist::kMarkColumn && !in_folder(u.entry)) continue;
      u.number = ++number_;
      u.line = line_;
      char notice = text_.size() > dirlist::kDescriptionColumn ? dirlist::notice_of(text_) : 0;
      u.why = notice == 'V'   ? "its line says it was deleted for a virus"
              : notice == 'Z' ? "its line says it was deleted as damaged"
                              : "";
      return true;
    }
    return false;
  }

 private:
  Pieces in_;
  std::string prefix_, text_;
  long line_ = 0, number_ = 0;
};

// --- the workers -----------------------------------------------------------

// One worker: its folders, its share, and what its thread shares with the
// main thread (under Workers::mu).
struct Worker {
  int index = 0;
  std::string dir;       // run/audit/N, as the host knows it
  std::string work_dos;  // WORK\audit-N
  std::string work;      // as the host knows it
  std::vector<Upload> share;  // the main thread's
  // Shared:
  bool has_job = false, finished = false;
  std::vector<host::Launch> launches;
  std::vector<host::Outcome> outcomes;
  host::Process* running = nullptr;
  std::thread thread;
};

struct Workers {
  std::mutex mu;
  std::condition_variable work_cv, main_cv;
  bool quitting = false;  // no more jobs
  bool stopping = false;  // a stop request: no program starts any more
  std::vector<std::unique_ptr<Worker>> all;

  // A worker's thread: runs the programs of each job in turn, the next
  // only when the last ended with exit code 0.
  void serve(Worker& w) {
    for (;;) {
      std::vector<host::Launch> launches;
      {
        std::unique_lock<std::mutex> lk(mu);
        work_cv.wait(lk, [&] { return w.has_job || quitting; });
        if (!w.has_job) return;
        launches = w.launches;
      }
      std::vector<host::Outcome> outcomes;
      for (const host::Launch& l : launches) {
        host::Process p;
        {
          std::lock_guard<std::mutex> lk(mu);
          if (stopping) break;
          if (host::Error e = p.start(l)) {
            host::Outcome o;
            o.error = e;
            outcomes.push_back(o);
            break;
          }
          w.running = &p;
        }
        host::Outcome o = p.wait();
        {
          std::lock_guard<std::mutex> lk(mu);
          w.running = nullptr;
        }
        outcomes.push_back(o);
        if (!o.exited(0)) break;
      }
      std::lock_guard<std::mutex> lk(mu);
      w.outcomes = std::move(outcomes);
      w.has_job = false;
      w.finished = true;
      main_cv.notify_one();
    }
  }

  // Passes a stop request on to every program running (`kill`: ends them
  // at once), and lets none start.
  void stop(int sig, bool kill) {
    std::lock_guard<std::mutex> lk(mu);
    stopping = true;
    for (auto& w : all)
      if (w->running) {
        if (kill) w->running->kill();
        else w->running->signal(sig);
      }
  }

  void end() {
    {
      std::lock_guard<std::mutex> lk(mu);
      quitting = true;
    }
    work_cv.notify_all();
    for (auto& w : all)
      if (w->thread.joinable()) w->thread.join();
  }
};

// --- the audit -------------------------------------------------------------

struct Audit {
  Options opt;
  std::string list;         // the directory list, as the host knows it
  std::string report_name;  // audit-STAMP.lst in the run folder
  std::string begun;        // when the audit began, as the journal says
  long total = 0;           // the uploads the list names
  long committed = 0;       // the uploads in the report
  long resumed_from = 0;    // of them, those an earlier run had finished
  long share_size = 1;
  long window = 1;
  // The verdicts finished ahead of the report's end, by number.
  std::map<long, records::Audited> ahead;
  long missing = 0, own_file = 0;
  host::Handle report = host::kNoFile;
  std::string testor, runbat;
  Workers workers;
  std::string failed_step, failure;  // the first share that failed
};

Audit a;

std::string in_run(const std::string& name) { return host::join_path(config.run_dir, name); }

void count(const records::Audited& r) {
  const std::string& v = r.verdict;
  if (v == records::kAuditClean) ++night.tested;
  else if (v == records::kAuditDamaged) ++night.tested, ++night.damaged;
  else if (v == records::kAuditInfected) ++night.tested, ++night.infected;
  else if (v == records::kAuditUntested) ++night.left_out;
  else if (v == records::kAuditMissing) ++a.missing;
  else if (v == records::kAuditOwnFile) ++a.own_file;
}

bool known(const std::string& verdict) {
  for (const char* v : {records::kAuditClean, records::kAuditDamaged, records::kAuditInfected,
                        records::kAuditUntested, records::kAuditMissing, records::kAuditOwnFile})
    if (verdict == v) return true;
  return false;
}

std::string audit_ending() {
  std::string s;
  if (a.missing > 0) s += ", " + std::to_string(a.missing) + " listed but not in the folder";
  if (a.own_file > 0) s += ", " + std::to_string(a.own_file) + " of the check's own files not tested";
  return s + "; report " + in_run(a.report_name);
}

// --- options and set-up ------------------------------------------------------

bool parse_options(int argc, char** argv, Options& o, std::string& why) {
  int i = 2;
  for (; i < argc - 1; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--report") {
      o.report = true;
    } else if (arg == "--workers" && i + 1 < argc - 1) {
      char* end = nullptr;
      long n = std::strtol(argv[++i], &end, 10);
      if (*argv[i] == '\0' || *end != '\0' || n < 1 || n > kMostWorkers) {
        why = "--workers takes a number from 1 to " + std::to_string(kMostWorkers);
        return false;
      }
      o.workers = n;
    } else {
      why = "unknown option " + in_quotes(arg);
      return false;
    }
  }
  if (i != argc - 1 || argv[i][0] == '\0' || argv[i][0] == '-') {
    why = "no configuration named";
    return false;
  }
  return true;
}

// The scanner's threads, for the default number of workers: clamd's
// MaxThreads where a scan uses clamd, 1 with clamscan (which runs once per
// upload and loads its signatures each time).
long scanner_threads(std::string& said) {
  host::Host& h = host::current();
  auto env = [&](const char* name) { return h.env(name).value_or(""); };
  const std::string socket = env(adapters::kClamdSocketVariable), db = env(adapters::kScanDbVariable);
  const std::string conf_name = clamd::config_file(env(adapters::kClamdConfVariable).c_str());
  std::string text(1 << 20, '\0');
  size_t got = 0;
  host::InputFile in;
  if (in.open(conf_name) || in.read_at(0, text.data(), text.size(), got)) got = 0;
  text.resize(got);
  clamd::Plan plan = clamd::plan(socket.empty() ? nullptr : socket.c_str(),
                                 db.empty() ? nullptr : db.c_str(), text, conf_name);
  if (!plan.use_clamd) {
    said = "clamscan scans one upload at a time";
    return 1;
  }
  long threads = kClamdDefaultThreads;
  const clamd::Config c = clamd::read_config(text);
  if (const clamd::Setting* s = c.first("MaxThreads")) {
    char* end = nullptr;
    long n = std::strtol(s->value.c_str(), &end, 10);
    if (!s->value.empty() && *end == '\0' && n > 0) threads = n;
  }
  said = "clamd's MaxThreads " + std::to_string(threads);
  return threads;
}

long default_workers() {
  long cores = static_cast<long>(std::thread::hardware_concurrency());
  if (cores < 1) cores = 1;
  std::string said;
  long threads = scanner_threads(said);
  long n = std::min({cores, threads, kMostWorkers});
  log("audit: " + std::to_string(n) + (n == 1 ? " worker" : " workers") + " (" +
      std::to_string(cores) + " cores; " + said + "; --workers N sets another number)");
  return n;
}

// The workers' folders, made anew: a folder an earlier audit's batch still
// works in refuses the audit, as a second check of the area is refused.
bool make_worker_folders(const std::string& work) {
  host::Host& h = host::current();
  std::vector<host::DirEntry> entries;
  if (host::Error rc = h.list_dir(work, entries))
    step_failed("set-up", "cannot read the work folder " + work + " (" + dos_text(rc) + ")");
  for (const host::DirEntry& e : entries) {
    if (!e.is_dir || e.name.rfind("audit-", 0) != 0) continue;
    const std::string p = host::join_path(work, e.name);
    host::Handle held = host::kNoFile;
    host::Error rc = h.lock_dir(p, held);
    if (rc.is(host::Code::kSharingViolation)) {
      log("a batch of an earlier audit still runs on " + p + "; this audit was refused and "
          "changed nothing (it ends by itself, or with its runbat)");
      std::fputs("filearea-check: refused: a batch is running on the work folder\n", stdout);
      return false;
    }
    if (!rc) h.close(held);
    if (host::Error e2 = h.remove_tree(p))
      step_failed("set-up", "cannot remove " + p + ", which an earlier audit left (" +
                                host::describe(e2) + ")");
  }
  const std::string own = in_run(kWorkersFolder);
  if (exists(own))
    if (host::Error rc = h.remove_tree(own))
      step_failed("set-up", "cannot remove " + own + ", which an earlier audit left (" +
                                host::describe(rc) + ")");
  if (host::Error rc = h.make_dir(own))
    step_failed("set-up", "cannot make the workers' folder " + own + " (" + dos_text(rc) + ")");
  for (long i = 1; i <= a.opt.workers; ++i) {
    auto w = std::make_unique<Worker>();
    w->index = static_cast<int>(i);
    w->dir = host::join_path(own, std::to_string(i));
    w->work_dos = folder_name(config.work) + "\\audit-" + std::to_string(i);
    w->work = host::join_path(work, "audit-" + std::to_string(i));
    for (const std::string& d : {w->dir, w->work})
      if (host::Error rc = h.make_dir(d))
        step_failed("set-up", "cannot make the worker's folder " + d + " (" + dos_text(rc) + ")");
    a.workers.all.push_back(std::move(w));
  }
  return true;
}

// --- the report and the journal ------------------------------------------------

void write_whole(const std::string& path, const std::string& text, const char* what) {
  host::Host& h = host::current();
  host::PendingReplace p;
  size_t put = 0;
  host::Error rc = h.begin_replace(path, p);
  if (!rc) rc = h.write(p.handle, text.data(), text.size(), put);
  if (rc && p.handle != host::kNoFile) h.abort_replace(p);
  if (!rc) rc = h.commit_replace(p);
  if (rc) step_failed("the audit", std::string(what) + " " + path + " cannot be written (" +
                                       dos_text(rc) + ")");
}

// The journal, replaced whole: the report it belongs to, and the verdicts
// finished ahead of the report's end.
void write_journal() {
  std::string text = records::status_line(
      {kJournalHead, a.report_name, a.begun, std::to_string(a.committed)});
  for (const auto& [number, r] : a.ahead) text += records::status_line(records::fields_of(r));
  write_whole(in_run(kJournal), text, "the audit's journal");
}

// The verdicts ahead of the report's end that follow it without a gap go
// into the report, in the list's order.
void commit_ahead() {
  std::string text;
  long before = a.committed;
  for (auto it = a.ahead.begin(); it != a.ahead.end() && it->first == a.committed + 1;
       it = a.ahead.erase(it)) {
    text += records::status_line(records::fields_of(it->second));
    count(it->second);
    ++a.committed;
  }
  if (a.committed == before) return;
  size_t put = 0;
  if (host::Error rc = host::current().write(a.report, text.data(), text.size(), put))
    step_failed("the audit", "the report " + in_run(a.report_name) + " cannot be written (" +
                                 dos_text(rc) + ")");
}

// A journal an earlier audit left: its report is checked line by line
// against the list as it stands now, and kept as far as it matches (a line
// cut short by a power cut, or an upload the list no longer names there,
// ends it); the verdicts of the journal ahead of it are kept too, each
// used only if the list still names that upload at that place.
bool resume() {
  Pieces journal(kJournal, '\n');
  std::string line;
  records::Fields f;
  if (!journal.next(line)) return false;
  records::decode_line(line, f);
  if (f.size() < 4 || f[0] != kJournalHead || f[1].rfind("audit-", 0) != 0 ||
      f[1].find_first_of("/\\:") != std::string::npos) {
    log("the journal " + in_run(kJournal) + " is not one this audit reads: the audit begins anew");
    return false;
  }
  a.report_name = f[1];
  a.begun = f[2];
  host::Host& h = host::current();
  host::FileInfo info;
  uint64_t size = h.stat(a.report_name, info).ok() ? info.size : 0;
  uint64_t kept = 0;
  {
    Pieces report(a.report_name, '\n');
    Lister names(a.list);
    Upload u;
    records::Audited r;
    while (report.next(line)) {
      records::decode_line(line, f);
      if (kept + line.size() + 1 > size || !records::read(f, r) || !known(r.verdict) ||
          !names.next(u) || r.number != u.number || r.line != u.line || r.upload != u.entry)
        break;
      kept += line.size() + 1;
      count(r);
      ++a.committed;
    }
  }
  if (kept < size) {
    // Cut back to what matched, whole, a block at a time.
    host::InputFile in;
    host::PendingReplace p;
    std::vector<char> block(base::kBlock);
    host::Error rc = in.open(a.report_name);
    if (!rc) rc = h.begin_replace(in_run(a.report_name), p);
    for (uint64_t at = 0; !rc && at < kept;) {
      size_t got = 0, put = 0;
      rc = in.read_at(at, block.data(), static_cast<size_t>(std::min<uint64_t>(block.size(), kept - at)), got);
      if (!rc && got == 0) rc = host::Error(host::Code::kReadFault);
      if (!rc) rc = h.write(p.handle, block.data(), got, put);
      at += got;
    }
    in.close();
    if (rc && p.handle != host::kNoFile) h.abort_replace(p);
    if (!rc) rc = h.commit_replace(p);
    if (rc)
      step_failed("set-up", "the report " + in_run(a.report_name) + " of the audit to resume "
                                "cannot be cut back to what still matches the list (" +
                                dos_text(rc) + ")");
  }
  records::Audited r;
  while (journal.next(line) && a.ahead.size() < kMostJournalLines) {
    records::decode_line(line, f);
    if (records::read(f, r) && known(r.verdict) && r.number > a.committed) a.ahead[r.number] = r;
  }
  a.resumed_from = a.committed;
  log("resuming the audit begun " + a.begun + " (its journal " + in_run(kJournal) + "): " +
      std::to_string(a.committed) + " of its uploads are in the report " + in_run(a.report_name) +
      (a.ahead.empty() ? "" : " and " + std::to_string(a.ahead.size()) + " more in the journal") +
      "; it goes on after them");
  return true;
}

// --- a share ---------------------------------------------------------------------

void write_share(Worker& w) {
  host::Host& h = host::current();
  for (const char* name : {"testfils.bat", "problems.lst", "testor.status", kVerdictName})
    if (std::string p = host::join_path(w.dir, name); exists(p))
      if (host::Error rc = h.remove(p))
        step_failed("the audit", p + ", of the worker's last share, cannot be removed (" +
                                     dos_text(rc) + ")");
  std::string text;
  for (const Upload& u : w.share) text += u.entry + "\r\n";
  host::Handle out = host::kNoFile;
  size_t put = 0;
  const std::string list = host::join_path(w.dir, "testfils.lst");
  host::Error rc = h.open(list, host::OpenMode::kCreate, out);
  if (!rc) rc = h.write(out, text.data(), text.size(), put);
  if (out != host::kNoFile) {
    host::Error closed = h.close(out);
    if (!rc) rc = closed;
  }
  if (rc) step_failed("the audit", list + " cannot be written (" + dos_text(rc) + ")");

  host::Launch testor;
  testor.program = a.testor;
  testor.args = {host::dos_word(w.work_dos)};
  testor.cwd = w.dir;
  testor.in = host::Redirect::null();
  testor.out = host::Redirect::file(host::join_path(w.dir, "testor.out"));
  testor.env = {{records::kStatusVariable, host::join_path(w.dir, "testor.status")}};
  host::Launch runbat;
  runbat.program = a.runbat;
  runbat.args = {"testfils.bat"};
  runbat.cwd = w.dir;
  runbat.in = host::Redirect::null();
  runbat.out = host::Redirect::file(host::join_path(w.dir, "runbat.out"));
  runbat.err = host::Redirect::output();
  runbat.env = {{records::kVerdictVariable, host::join_path(w.dir, kVerdictName)},
                {records::kStatusVariable, ""}};
  {
    std::lock_guard<std::mutex> lk(a.workers.mu);
    w.launches = {testor, runbat};
    w.outcomes.clear();
    w.finished = false;
    w.has_job = true;
  }
  a.workers.work_cv.notify_all();
}

// Why a program of a share did not end as it should, or "".
std::string outcome_problem(const char* name, const host::Outcome& o, const Worker& w) {
  using End = host::Outcome::End;
  const std::string where = " (worker " + std::to_string(w.index) + ", in " + w.dir + ")";
  if (o.end == End::kNotStarted)
    return std::string(name) + " could not be started (" + dos_text(o.error) + ")" + where;
  if (o.end != End::kExited)
    return std::string(name) + " was ended by " + host::kEndedBy + std::to_string(o.code) + where;
  if (std::string_view(name) == "runbat" && o.code == 1)
    return "runbat refused the batch" + runbat_cause(true, host::join_path(kWorkersFolder, std::to_string(w.index)));
  if (std::string_view(name) == "runbat" && o.code == 2)
    return "runbat stopped the batch part-way" +
           runbat_cause(false, host::join_path(kWorkersFolder, std::to_string(w.index)));
  if (o.code != 0)
    return std::string(name) + " ended with exit code " + std::to_string(o.code) + where;
  return "";
}

// What a worker's share came to: a verdict for each of its uploads, from
// TESTOR's status, the batch's problems.lst and the adapters' verdict
// lines. False (with a.failure set) when a program did not run as it
// should: then none of the share counts.
bool take_share(Worker& w) {
  std::vector<records::Audited> out;
  for (const Upload& u : w.share) out.push_back({u.number, u.line, u.entry, records::kAuditClean, ""});
  auto fail = [&](const char* step, const std::string& why) {
    if (a.failure.empty()) {
      a.failed_step = step;
      a.failure = why;
    }
    return false;
  };
  const char* names[] = {"testor", "runbat"};
  for (size_t i = 0; i < w.outcomes.size() && i < 2; ++i)
    if (std::string p = outcome_problem(names[i], w.outcomes[i], w); !p.empty())
      return fail(names[i], p);
  if (w.outcomes.size() < 2) return fail("testor", "the share of worker " + std::to_string(w.index) +
                                                       " did not run to its end");
  // TESTOR: what it left out, and whether it ran to its end.
  std::string refused;
  Status st = read_status(host::join_path(w.dir, "testor.status"), [&](const records::Fields& f) {
    records::LeftOut left;
    records::Refused refusal;
    if (records::read(f, refusal)) refused = refusal.message;
    if (!records::read(f, left) || left.line < 1 || static_cast<size_t>(left.line) > out.size())
      return;
    records::Audited& r = out[static_cast<size_t>(left.line - 1)];
    r.verdict = left.kind == "own-file" ? records::kAuditOwnFile : records::kAuditUntested;
    r.why = left.message;
  });
  if (!refused.empty()) return fail("testor", "testor refused: " + refused);
  if (!st.failure.empty()) return fail("testor", "testor failed: " + st.failure);
  if (!st.ended) return fail("testor", "testor ended without telling how it went");
  auto tested = [&](std::string_view entry, const std::function<void(records::Audited&)>& each) {
    for (records::Audited& r : out)
      if (r.verdict != records::kAuditOwnFile && ascii::equal_ignoring_case(r.upload, entry)) each(r);
  };
  // The adapters' verdict lines: the reasons.
  read_verdicts(
      host::join_path(w.dir, kVerdictName), host::join_path(w.dir, "testfils.bat"),
      [&](const std::string& entry, const records::Verdict& v) {
        std::string why = (v.format.empty() ? "" : v.format + ": ") + v.why;
        tested(entry, [&](records::Audited& r) {
          if (v.outcome == records::kUntested) {
            r.verdict = records::kAuditUntested;
            r.why = untested_reason(v);
          } else if (v.outcome == records::kDamagedUpload) {
            r.why = why;
          }
        });
      },
      [&](const std::string& entry, const records::Scanned& sc) {
        note_scan(sc);
        tested(entry, [&](records::Audited& r) {
          if (sc.outcome == records::kInfectedUpload) r.why = sc.findings;
          if (sc.outcome == records::kUnscanned && r.verdict == records::kAuditClean) {
            r.verdict = records::kAuditUntested;
            r.why = "the scanner could not read all of it (" + sc.findings + ")";
          }
        });
      });
  // problems.lst: the verdicts themselves, as FLAGOR would take them.
  {
    Pieces in(host::join_path(w.dir, "problems.lst"), '\n');
    std::string line;
    while (in.next(line)) {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      size_t start = line.find_first_not_of(" \t");
      std::string_view entry = start == std::string::npos ? "" : std::string_view(line).substr(start);
      std::string_view upload;
      char code = 0;
      if (!records::split_entry(entry, upload, code)) continue;
      tested(upload, [&](records::Audited& r) {
        if (code == records::kInfected) {
          r.verdict = records::kAuditInfected;
        } else if (code == records::kDamaged && r.verdict != records::kAuditInfected &&
                   r.verdict != records::kAuditUntested) {
          r.verdict = records::kAuditDamaged;
        }
      });
    }
  }
  for (records::Audited& r : out) {
    if (r.verdict == records::kAuditClean) r.why.clear();
    if (r.why.empty() && r.verdict == records::kAuditDamaged) r.why = "pkunzip found it damaged";
    if (r.why.empty() && r.verdict == records::kAuditInfected) r.why = "scan found a virus in it";
    r.why = ascii::printable(r.why);
    a.ahead[r.number] = std::move(r);
  }
  return true;
}

// --- the progress --------------------------------------------------------------

class Progress {
 public:
  void begin(long total, long done) {
    total_ = total;
    from_ = done;
    start_ms_ = host::current().monotonic_ms();
    terminal_ = host::current().is_terminal(host::Stream::kOut);
    tenth_ = total > 0 ? done * 10 / total : 10;
  }
  void show(long done, bool last = false) {
    int64_t now = host::current().monotonic_ms();
    double seconds = static_cast<double>(now - start_ms_) / 1000.0;
    double rate = seconds > 0 ? static_cast<double>(done - from_) / seconds : 0;
    std::string left = rate > 0 ? clock(static_cast<long>(static_cast<double>(total_ - done) / rate))
                                : "?";
    char rate_text[32];
    std::snprintf(rate_text, sizeof rate_text, "%.1f", rate);
    if (terminal_) {
      if (!last && now - drawn_ms_ < 250) return;
      drawn_ms_ = now;
      constexpr long kWidth = 30;
      long filled = total_ > 0 ? done * kWidth / total_ : kWidth;
      std::string bar = "\rfilearea-check: audit [" + std::string(static_cast<size_t>(filled), '#') +
                        std::string(static_cast<size_t>(kWidth - filled), '-') + "] " +
                        std::to_string(done) + "/" + std::to_string(total_) + " uploads, " +
                        rate_text + "/s, " + left + " left ";
      std::fputs(bar.c_str(), stderr);
      if (last) std::fputs("\n", stderr);
      std::fflush(stderr);
      return;
    }
    long tenth = total_ > 0 ? done * 10 / total_ : 10;
    if (tenth <= tenth_) return;
    tenth_ = tenth;
    log("audit: " + std::to_string(done) + " of " + std::to_string(total_) + " uploads done (" +
        std::to_string(done * 100 / total_) + "%), " + rate_text + " a second, " + left + " left");
  }

 private:
  static std::string clock(long s) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return text;
  }
  long total_ = 0, from_ = 0, tenth_ = 0;
  int64_t start_ms_ = 0, drawn_ms_ = 0;
  bool terminal_ = false;
};

// --- the run -----------------------------------------------------------------------

// The next share for a worker: the uploads after the last one handed out
// that no verdict is known for yet, up to the share's size and the
// window's end. Uploads not in the folder get their verdict at once.
class Shares {
 public:
  explicit Shares(const std::string& list) : names_(list) {}
  bool done() const { return done_ && !have_; }
  bool next(std::vector<Upload>& share) {
    share.clear();
    while (static_cast<long>(share.size()) < a.share_size) {
      if (!have_) {
        if (done_ || !names_.next(u_)) {
          done_ = true;
          break;
        }
        have_ = true;
      }
      if (u_.number > a.committed + a.window) commit_ahead();
      if (u_.number > a.committed + a.window) break;  // wait for the report to catch up
      have_ = false;
      if (u_.number <= a.committed) continue;  // in the report already
      if (auto it = a.ahead.find(u_.number); it != a.ahead.end()) {
        if (it->second.upload == u_.entry && it->second.line == u_.line) continue;
        a.ahead.erase(it);  // the list changed there: tested again
      }
      if (!in_folder(u_.entry)) {
        a.ahead[u_.number] = {u_.number, u_.line, u_.entry, records::kAuditMissing,
                              "not in " + config.dirpath + (u_.why.empty() ? "" : ": " + u_.why)};
        continue;
      }
      share.push_back(u_);
    }
    return !share.empty();
  }

 private:
  Lister names_;
  Upload u_;
  bool have_ = false, done_ = false;
};

long count_names() {
  Lister names(a.list);
  Upload u;
  long n = 0;
  while (names.next(u)) ++n;
  return n;
}

// Hands shares out and takes them back until every upload has its verdict,
// a share fails or a stop request comes.
void run_shares() {
  Shares shares(a.list);
  Progress progress;
  progress.begin(a.total, a.committed);
  Workers& ws = a.workers;
  for (auto& w : ws.all) {
    Worker* p = w.get();
    p->thread = std::thread([p] { a.workers.serve(*p); });
  }
  int64_t stop_at = 0;
  for (;;) {
    // Shares finished.
    bool changed = false;
    for (auto& w : ws.all) {
      bool finished = false;
      {
        std::lock_guard<std::mutex> lk(ws.mu);
        finished = w->finished;
        w->finished = false;
      }
      if (!finished) continue;
      // After a stop request only a share whose batch ran to its end counts.
      bool whole = w->outcomes.size() == 2 && w->outcomes[1].exited(0);
      if ((host::stop_signal() == 0 || whole) && take_share(*w)) changed = true;
      w->share.clear();
    }
    commit_ahead();
    if (changed) write_journal();
    progress.show(a.committed);
    bool busy = false;
    {
      std::lock_guard<std::mutex> lk(ws.mu);
      for (auto& w : ws.all) busy = busy || w->has_job || w->finished;
    }
    if (int sig = host::stop_signal(); sig != 0) {
      int64_t now = host::current().monotonic_ms();
      if (stop_at == 0) {
        stop_at = now;
        ws.stop(sig, false);
      } else if (now - stop_at > int64_t{kStopBoundSeconds} * 1000) {
        ws.stop(sig, true);
      }
      if (!busy) break;
    } else if (!a.failure.empty()) {
      if (!busy) break;
    } else {
      // New shares for the idle workers.
      for (auto& w : ws.all) {
        bool free = false;
        {
          std::lock_guard<std::mutex> lk(ws.mu);
          free = !w->has_job && !w->finished;
        }
        if (!free) continue;
        if (!shares.next(w->share)) break;
        write_share(*w);
        busy = true;
      }
      commit_ahead();
      if (!busy && shares.done() && a.ahead.empty()) break;
    }
    std::unique_lock<std::mutex> lk(ws.mu);
    ws.main_cv.wait_for(lk, std::chrono::milliseconds(200), [&] {
      for (auto& w : ws.all)
        if (w->finished) return true;
      return false;
    });
  }
  ws.end();
  if (a.committed == a.total) progress.show(a.committed, true);
}

// The audit's verdicts applied as a night's: problems.lst from the report
// (with the quarantine on, a U entry for each upload that could not be
// tested), one FLAGOR run. Untested uploads stay on offer otherwise, and go
// to the next night's list.
void apply() {
  host::Host& h = host::current();
  std::string text, carried, entry;
  long named = 0;
  {
    Pieces in(a.report_name, '\n');
    std::string line;
    records::Fields f;
    records::Audited r;
    while (in.next(line)) {
      records::decode_line(line, f);
      if (!records::read(f, r)) continue;
      char code = r.verdict == records::kAuditDamaged    ? records::kDamaged
                  : r.verdict == records::kAuditInfected ? records::kInfected
                  : r.verdict == records::kAuditUntested ? records::kUntestedCode
                                                         : 0;
      if (code == 0) continue;
      if (code == records::kUntestedCode) {
        if (named++ < kNamedInLog)
          log(ascii::printable(r.upload) + " is untested: " + r.why +
              (night.quarantine ? "; it goes into the quarantine, its line marked so"
                                : "; it stays on offer, and the next night tests it again"));
        if (!night.quarantine) {
          carried += r.upload + "\r\n";
          continue;
        }
      }
      records::problem_entry(r.upload, code, entry);
      text += entry + " \r\n";
    }
  }
  if (!carried.empty()) {
    host::Handle f = host::kNoFile;
    size_t put = 0;
    host::Error rc = h.open(kCarriedName, host::OpenMode::kAppend, f);
    if (!rc) rc = h.write(f, carried.data(), carried.size(), put);
    if (f != host::kNoFile) {
      host::Error closed = h.close(f);
      if (!rc) rc = closed;
    }
    if (rc) step_failed("the audit", "cannot note in " + in_run(kCarriedName) +
                                         " what stays on offer (" + dos_text(rc) + ")");
  }
  if (exists("problems.lst"))
    if (host::Error rc = h.remove("problems.lst"))
      step_failed("flagor", in_run("problems.lst") + ", of an earlier night, cannot be removed (" +
                                dos_text(rc) + ")");
  if (text.empty()) {
    log("flagor: nothing to mark or remove; not run");
    return;
  }
  write_whole(in_run("problems.lst"), text, "problems.lst");
  if (std::string p = layout_problem(); !p.empty()) step_failed("flagor", p);
  // FLAGOR's step notes what it could not remove in tonight/carried.lst; the
  // audit's notes go on to the run folder's carried.lst, which the next
  // night tests (a night's own notes there stay the night's).
  const std::string noted = host::join_path(kTonight, kCarriedName);
  if (!is_folder(kTonight))
    if (host::Error rc = h.make_dir(kTonight))
      step_failed("flagor", "cannot make the night's folder " + in_run(kTonight) + " (" +
                                dos_text(rc) + ")");
  host::FileInfo info;
  const bool had = h.stat(noted, info).ok();
  const uint64_t before = had ? info.size : 0;
  // The list as it was before FLAGOR, beside the report.
  run_flagor(a.report_name.substr(0, a.report_name.size() - 4) + ".bbs");
  if (h.stat(noted, info).ok() && info.size > before) {
    std::string more(static_cast<size_t>(info.size - before), '\0');
    host::InputFile in;
    size_t got = 0;
    host::Handle f = host::kNoFile;
    size_t put = 0;
    host::Error rc = in.open(noted);
    if (!rc) rc = in.read_at(before, more.data(), more.size(), got);
    in.close();
    if (!rc) rc = h.open(kCarriedName, host::OpenMode::kAppend, f);
    if (!rc) rc = h.write(f, more.data(), got, put);
    if (f != host::kNoFile) {
      host::Error closed = h.close(f);
      if (!rc) rc = closed;
    }
    if (rc) step_failed("flagor", "cannot note in " + in_run(kCarriedName) + " what stays on "
                                  "offer (" + dos_text(rc) + ")");
    if (!had) h.remove(noted);
  }
}

}  // namespace

int audit_main(int argc, char** argv) {
  std::string why;
  if (!parse_options(argc, argv, a.opt, why)) {
    std::fputs(("usage: filearea-check --audit [--report] [--workers N] CONFIG: " + why +
                " (filearea-check --help tells more)\n").c_str(),
               stderr);
    return kBadUse;
  }
  config_name = argv[argc - 1];
  if (!read_config(config_name, why)) {
    log(config_name + ": " + why);
    return kBadUse;
  }
  folder = host::program_folder();
  absolute_folders();
  night.stamps = false;
  host::Handle lock = host::kNoFile;
  if (!hold_area(lock)) return kAnotherCheck;
  clear_mended_fault();
  if (std::string p = fault_record_problem(); !p.empty()) step_failed("set-up", p);
  if (!a.opt.report)
    for (auto problem : {quarantine_problem, layout_problem})
      if (std::string p = problem(); !p.empty()) step_failed("set-up", p);
  a.list = mapped(config.dirfile);
  host::FileInfo list_info;
  if (a.list.empty() || host::current().stat(a.list, list_info) || !list_info.plain)
    step_failed("set-up", "the directory list " + config.dirfile + " cannot be read");
  for (const char* p : {"testor", "runbat"})
    if (program_path(p).empty())
      step_failed("set-up", std::string(p) + " is not in " + folder + ", where filearea-check lies");
  a.testor = program_path("testor");
  a.runbat = program_path("runbat");

  // The work folder is the check's own; the audit holds it, and makes the
  // workers' folders in it.
  std::string work;
  host::Handle work_lock = host::kNoFile;
  if (!hold_work_folder(work, work_lock)) return kAnotherCheck;
  if (a.opt.workers == 0) a.opt.workers = default_workers();
  if (!make_worker_folders(work)) return kAnotherCheck;

  if (!exists(kJournal) || !resume()) {
    a.begun = local_time("%Y-%m-%d %H:%M:%S");
    a.report_name = "audit-" + local_time("%Y%m%d-%H%M%S") + ".lst";
    for (int n = 2; exists(a.report_name) && n < 1000; ++n)
      a.report_name = "audit-" + local_time("%Y%m%d-%H%M%S") + "-" + std::to_string(n) + ".lst";
  }
  host::current().set_env(area::kOwnFilesVariable,
                          own_files() + "|" + in_run(kJournal) + "|" + in_run(a.report_name));
  if (host::Error e = host::current().open(a.report_name, host::OpenMode::kAppend, a.report))
    step_failed("set-up", "the report " + in_run(a.report_name) + " cannot be written (" +
                              dos_text(e) + ")");
  write_journal();

  a.total = count_names();
  long per = (a.total + a.opt.workers * kSharesPerWorker - 1) / (a.opt.workers * kSharesPerWorker);
  a.share_size = std::clamp(per, 1L, kMostShare);
  a.window = a.share_size * a.opt.workers * kSharesPerWorker;
  log("audit: " + std::to_string(a.total) + " uploads named in " + config.dirfile + ", " +
      std::to_string(a.opt.workers) + (a.opt.workers == 1 ? " worker" : " workers") +
      ", shares of " + std::to_string(a.share_size) + "; " +
      (a.opt.report ? "nothing is marked, moved or deleted (--report)" : "the results are applied"));

  run_shares();
  if (int sig = host::stop_signal(); sig != 0) {
    log("audit: " + std::to_string(a.committed) + " of " + std::to_string(a.total) +
        " uploads done and kept in " + in_run(a.report_name) + " and the journal " +
        in_run(kJournal) + ": a new --audit resumes after them");
    check_stop("the audit");
  }
  if (!a.failure.empty())
    step_failed(a.failed_step, a.failure + "; the uploads finished before are kept (" +
                                   std::to_string(a.committed) + " of " + std::to_string(a.total) +
                                   " in " + in_run(a.report_name) + "): a new --audit resumes "
                                   "after them");
  host::current().close(a.report);
  a.report = host::kNoFile;
  log("audit: " + std::to_string(a.total) + " uploads" +
      (a.resumed_from > 0 ? " (" + std::to_string(a.total - a.resumed_from) + " of them in this run)"
                          : "") +
      ": " + std::to_string(night.tested) + " tested, " + std::to_string(night.damaged) +
      " damaged, " + std::to_string(night.infected) + " infected, " +
      std::to_string(night.left_out) + " left out untested; the report is " + in_run(a.report_name));

  host::Host& h = host::current();
  if (!a.opt.report) apply();
  h.remove_tree(in_run(kWorkersFolder));
  for (auto& w : a.workers.all) h.remove_tree(w->work);
  if (host::Error e = h.remove(kJournal))
    log("the journal " + in_run(kJournal) + " cannot be removed (" + dos_text(e) +
        "); a new --audit would resume this finished one: remove it");
  summary(audit_ending());
  h.close(work_lock);
  h.close(lock);
  if (a.opt.report)
    return night.damaged + night.infected + night.left_out == 0 ? kNightRan : kNotAllDealtWith;
  bool all = night.left_out == 0 && night.unmarked == 0 && night.not_removed == 0 &&
             night.outside == 0;
  return all ? kNightRan : kNotAllDealtWith;
}

}  // namespace check
