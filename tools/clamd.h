// A client of ClamAV's scanning daemon, clamd, on a local socket. The
// daemon has its signatures loaded already, so a file costs only its own
// scan. Files go to it as an open descriptor (FILDES) or as their bytes
// (INSTREAM): either way the daemon needs no right to read the work folder.
//
// Each scan is one connection and one command in the NUL-terminated form;
// the reply is read with a bound on its length and parsed strictly. Every
// doubt is a fault: a reply that is cut short, too long, not in the form
// expected, an ERROR, a daemon that is gone or does not answer in time.
// The daemon's bytes never reach a message raw.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace clamd {

// Where the daemon's configuration is when FILEAREA_CLAMD_CONF says nothing.
#ifdef _WIN32
inline constexpr const char* kDefaultConfig = "C:\\Program Files\\ClamAV\\clamd.conf";
#else
inline constexpr const char* kDefaultConfig = "/etc/clamav/clamd.conf";
#endif

// Where the daemon listens, how files go to it and how long to wait.
struct Connection {
  enum class Mode { kDescriptor, kStream };

  std::string socket;  // a socket's path, or HOST:PORT for TCP (stream only)
  Mode mode = Mode::kDescriptor;
  int connect_timeout_ms = 5000;
  int send_timeout_ms = 30000;   // for each chunk of a file to go out
  int reply_timeout_ms = 600000; // for the verdict once the file is sent
};

struct ScanResult {
  enum class Verdict { kClean, kFound, kFault };
  Verdict verdict = Verdict::kFault;
  // kFound: the name of the signature; kFault: what went wrong, printable.
  std::string detail;
};

// The socket an operator's clamd listens on: `env_socket` (the value of
// FILEAREA_CLAMD_SOCKET) when it is not empty, else the LocalSocket of the
// daemon's configuration file `config`, else its TCPSocket (at TCPAddr, or
// this machine's address when it listens on every one) as HOST:PORT, else
// Debian's default, /var/run/clamav/clamd.ctl (on Windows: none, empty).
std::string default_socket(const char* env_socket, const std::string& config = kDefaultConfig);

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
struct Plan {
  bool use_clamd = false;
  Connection connection;
  std::string note;
};
// Files go to a daemon over TCP as their bytes (kStream).
Plan plan(const char* env_socket, const char* env_db, const std::string& config = kDefaultConfig);

// The daemon's configuration file: `env_conf` (the value of
// FILEAREA_CLAMD_CONF) when it is not empty, else kDefaultConfig.
std::string config_file(const char* env_conf);

// What a daemon with the configuration `text` would pass as clean without
// having looked at it, or empty when nothing. A clamd scans only the first
// MaxFileSize bytes of a file and says nothing unless AlertExceedsMax is on;
// it passes encrypted archives and broken executables unless told to alert
// on them. So the alerts must be on, and the limits at least the unpack
// bounds (`max_bytes`, `max_members`, `max_seconds`), or a good upload past
// them would be reported found and deleted. A daemon sent files as their
// bytes (`stream`) refuses one past StreamMaxLength, which must be as large.
std::string limits_problem(std::string_view text, uint64_t max_bytes, uint64_t max_members,
                           uint64_t max_seconds, bool stream = false);

// Whether a clamd answers PING on the connection's socket; `why` says why
// not.
bool reachable(const Connection& c, std::string* why = nullptr);

ScanResult clamd_scan_file(const Connection& c, const std::string& path);

// What was found in one file of a folder.
struct Finding {
  std::string file;
  std::string signature;
};

// Every file in `dir` and its folders, each through clamd_scan_file, until
// the first fault. kFound when anything was found (each finding in
// `found`), kClean when every file was clean. Links are not followed, and
// a link, a pipe, a device or a folder that cannot be read is a fault: what
// cannot be scanned is never passed.
ScanResult clamd_scan_folder(const Connection& c, const std::string& dir,
                             std::vector<Finding>& found);

// One NUL-terminated reply to a scan, as `subject` ("stream" or
// "fd[N]") is reported: "SUBJECT: OK", "SUBJECT: NAME FOUND" or anything
// else, a fault. Public for its tests.
ScanResult parse_reply(std::string_view reply, bool descriptor);

// The bytes as a message may show them: printable ASCII kept, anything else
// (and `\`, so that nothing reads as an escape it is not) as \xNN, cut
// after `limit` bytes with "...".
std::string shown(std::string_view bytes, size_t limit = 120);

}  // namespace clamd
