// A client of ClamAV's scanning daemon, clamd, on a local socket or over
// TCP. The daemon has its signatures loaded already, so a file costs only
// its own scan. Files go to it as an open descriptor (FILDES) or as their
// bytes (INSTREAM): either way the daemon needs no right to read the work
// folder.
//
// Each scan is one connection and one command in the NUL-terminated form,
// and its answer is one reply ended by a NUL and then the end of the
// connection (a folder's files go out on several connections at once, up
// to the daemon's threads, each reply read on the connection of its file); everything the daemon sends is read with a bound on its
// length and parsed strictly. Every doubt is a fault: a reply that is cut
// short, too long, not in the form expected, followed by anything, an
// ERROR, a daemon that is gone or does not answer in time. The daemon's
// bytes never reach a message raw.
//
// The daemon's configuration is read here as clamd itself reads it, so
// that what is checked in it is what the daemon does (see read_config).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/adapters/toolfacts.h"

namespace clamd {

// Where the daemon's configuration is when FILEAREA_CLAMD_CONF says nothing.
inline const char* const kDefaultConfig = adapters::clamd_config();

// Where the daemon listens, how files go to it and how long to wait.
struct Connection {
  enum class Mode { kDescriptor, kStream };
  using Clock = std::chrono::steady_clock;

  std::string socket;  // a socket's path, or HOST:PORT for TCP (stream only)
  Mode mode = Mode::kDescriptor;
  int connect_timeout_ms = 5000;
  int send_timeout_ms = 30000;   // for each chunk of a file to go out
  int reply_timeout_ms = 600000; // for the verdict once the file is sent
  // No wait goes past this: the end of the time for a whole scan. A scan
  // or a file that it cuts short is a fault.
  Clock::time_point deadline = Clock::time_point::max();
  // How many files of a folder are with the daemon at once, each on a
  // connection of its own (in_flight_of: its MaxThreads).
  size_t in_flight = 1;
  // The largest file sent; a larger one is not read whole by the daemon,
  // and is reported too large instead (a Finding's too_large).
  uint64_t largest_file = UINT64_MAX;
};

// The most files a folder's scan keeps with the daemon at once, whatever
// its MaxThreads.
inline constexpr size_t kMostInFlight = 16;

struct ScanResult {
  enum class Verdict { kClean, kFound, kFault };
  Verdict verdict = Verdict::kFault;
  // kFound: the name of the signature; kFault: what went wrong, printable.
  std::string detail;
};

// One setting of clamd's configuration: its key, its value as clamd takes
// it, and its line, counted from 1.
struct Setting {
  std::string key;
  std::string value;
  size_t line = 0;
};

// A configuration file as clamd (1.x, tried with clamd and clamconf
// themselves) reads it:
// - it reads a line in pieces of at most 1023 bytes, each piece a line of
//   its own, so that a setting can stand inside a longer comment line;
// - blanks and tabs at the start are skipped; then a piece of one
//   character (and its line end) or less, or one that begins with #, is
//   skipped;
// - the key runs to the first blank or tab and is matched with its letter
//   case; the value is the rest without the blanks, tabs and line end
//   around it (a CR stays in it); a value that begins with " ends at the
//   last ";
// - of a key given twice, the first value counts (later ones are
//   ignored), except for keys that take a list, such as TCPAddr;
// - numbers (MaxFiles, MaxScanTime) are decimal and kept in 32 bits, sizes
//   (MaxFileSize...) take K, M or G and read a leading 0 as octal.
// `problem` says why a file cannot be read here as clamd reads it: a line
// longer than 1022 bytes, a NUL byte (after which clamd reads nothing of
// its line), a quote that is not closed.
struct Config {
  std::vector<Setting> settings;  // in the order of the file
  std::string problem;
  // The value that counts for `key` (its first setting), or null.
  const Setting* first(std::string_view key) const;
};
Config read_config(std::string_view text);

// The socket an operator's clamd listens on: `env_socket` (the value of
// FILEAREA_CLAMD_SOCKET) when it is not empty, else the LocalSocket of the
// daemon's configuration `config` (the file's text), else its TCPSocket
// (at its first TCPAddr, or this machine's address when it listens on
// every one) as HOST:PORT, else Debian's default,
// the system's own (tools/adapters/toolfacts.h: /var/run/clamav/clamd.ctl on Debian,
// none on Windows).
std::string default_socket(const char* env_socket, std::string_view config);

// Which scanner a scan of uploads uses, from the environment:
// - FILEAREA_CLAMD_SOCKET set: that daemon and no other scanner; a daemon
//   that does not answer there is a fault;
// - else FILEAREA_SCAN_DB set: clamscan with that database (a daemon has
//   the signatures of its own configuration);
// - else a daemon at the configured or default socket when the socket is
//   there, or for TCP when its port takes a connection (one that is there
//   and does not answer is a fault);
// - else clamscan with ClamAV's default database, and `note` says once what
//   that costs and how to avoid it.
// `config` is the text of the daemon's configuration file, `config_name`
// its name for the note.
struct Plan {
  bool use_clamd = false;
  Connection connection;
  std::string note;
  std::string fallback;
};
// `fallback` is the short form of the note, for the scan's record: which
// daemon was looked for and why it is not used.
// Files go to a daemon over TCP as their bytes (kStream).
Plan plan(const char* env_socket, const char* env_db, std::string_view config,
          const std::string& config_name = kDefaultConfig);

// The daemon's configuration file: `env_conf` (the value of
// FILEAREA_CLAMD_CONF) when it is not empty, else kDefaultConfig.
std::string config_file(const char* env_conf);

// What keeps a daemon with the configuration `text` from scanning uploads,
// or empty when nothing:
// - what read_config cannot read as clamd does, and a key that matters
//   here set twice (naming both lines);
// - an alert that is off: a clamd scans only the first MaxFileSize bytes
//   of a file and says nothing unless AlertExceedsMax is on, and passes an
//   encrypted archive unless AlertEncrypted is on;
// - an alert that is on while it only guesses at a file's shape
//   (AlertBrokenExecutables, AlertBrokenMedia): it finds no virus, and old
//   file areas hold many packed programs it calls broken;
// - a limit below the unpack bounds (`max_bytes`, `max_members`,
//   `max_seconds`), where a good upload past it would be reported found
//   and deleted; a daemon sent files as their bytes (`stream`) refuses
//   one past StreamMaxLength, which must be as large;
// - what decides which files clamd opens and looks into (ScanArchive,
//   ScanPE, ScanOLE2... kScanKeys) not at yes, and HeuristicScanPrecedence
//   not at no (with it, a heuristic alert such as a limit's ends the scan
//   of a file before a virus in the rest is found): each named with its
//   line and what to write.
std::string config_problem(std::string_view text, uint64_t max_bytes, uint64_t max_members,
                           uint64_t max_seconds, bool stream = false);

// The options of clamd 1.4 that decide what it opens and looks into, each
// yes by default (clamconf lists them; man clamd.conf).
inline constexpr const char* kScanKeys[] = {
    "ScanArchive", "ScanPE",      "ScanELF",  "ScanOLE2",    "ScanPDF",
    "ScanHTML",    "ScanMail",    "ScanSWF",  "ScanXMLDOCS", "ScanHWP3",
    "ScanOneNote", "ScanImage",   "ScanImageFuzzyHash"};

// How many files a daemon with the configuration `text` scans at once: its
// MaxThreads (clamd's default 10 where the file says nothing, or says what
// clamd would not start on), at most kMostInFlight.
size_t in_flight_of(std::string_view text);

// Where a daemon with the configuration `text` keeps its signatures: its
// DatabaseDirectory, else ClamAV's default on Debian.
std::string database_folder(std::string_view text);
inline const char* const kDefaultDatabase = "/var/lib/clamav";

// Whether a clamd answers PING on the connection's socket; `why` says why
// not.
bool reachable(const Connection& c, std::string* why = nullptr);

// The daemon's answer to VERSION without its NUL ("ClamAV 1.4.6", and
// "/DAILY/DATE" after it when it has ClamAV's database), or false with
// `why`; read as strictly as a scan's reply.
bool version(const Connection& c, std::string& reply, std::string* why = nullptr);

ScanResult clamd_scan_file(const Connection& c, const std::string& path);

// What was found in one file of a folder: the signature the daemon named,
// or for a file larger than the connection's largest_file, which is not
// sent, its size.
struct Finding {
  std::string file;
  std::string signature;
  uint64_t too_large = 0;
};

// Every file in `dir` and its folders, each through clamd_scan_file, up to
// the connection's in_flight at once and the largest first (the folder
// walked whole before any file goes out), until the first fault or the
// connection's deadline. kFound when anything was found (each finding in
// `found`, in the order of the walk), kClean when every file was clean.
// Links are not followed, and a link, a pipe, a device or a folder that
// cannot be read is a fault, and then no file is sent: what cannot be
// scanned is never passed. Of several faults, the one of the file first in
// the walk is told.
ScanResult clamd_scan_folder(const Connection& c, const std::string& dir,
                             std::vector<Finding>& found);

// What the daemon sent for one scan, up to the end of the connection: one
// reply "SUBJECT: OK" or "SUBJECT: NAME FOUND" and its NUL, and nothing
// after it, where SUBJECT is "stream" or "fd[N]" as the file went; anything
// else is a fault. Public for its tests.
ScanResult parse_reply(std::string_view received, bool descriptor);

// The bytes as a message may show them: printable ASCII kept, a path's
// separators `\` and `/` among it, anything else as \xNN (uppercase hex),
// cut after `limit` bytes with "...". A `\` is \x5C only where \xNN
// follows it, so that nothing reads as an escape it is not.
std::string shown(std::string_view bytes, size_t limit = 120);

}  // namespace clamd
