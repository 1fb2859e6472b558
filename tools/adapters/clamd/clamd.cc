// The clamd client; see clamd.h.
#include "tools/adapters/clamd/clamd.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/ascii.h"
#include "host/host.h"

namespace clamd {
namespace {

using Clock = Connection::Clock;
using Verdict = ScanResult::Verdict;

// No reply to one file is longer; anything longer is not the daemon's.
constexpr size_t kMaxReply = 1024;
// The longest signature name taken as one.
constexpr size_t kMaxName = 256;
// A file goes out in chunks of this size.
constexpr size_t kChunk = 1 << 20;
// After a send fails, how long to wait for the daemon's reason.
constexpr int kReasonWaitMs = 2000;
// After the reply's NUL, how long the daemon may take to close the
// connection (clamd closes it at once).
constexpr int kCloseWaitMs = 5000;
// The longest line clamd reads as one (its line buffer holds 1023 bytes,
// the line end among them).
constexpr size_t kMaxConfigLine = 1022;

ScanResult fault(std::string why) { return {Verdict::kFault, std::move(why)}; }

// What went wrong with a connection to `address`, as a message says it.
std::string said(const host::Error& e, const std::string& address = "") {
  if (e.is(host::Code::kNoAddress) && !e.doing()) {
    std::string name, port;
    host::tcp_address(address, name, port);
    return "cannot find the address " + name + ": " + host::describe(e);
  }
  return host::describe(e);
}

// `ms`, or what is left before the connection's deadline when that is less.
int within(const Connection& c, int ms) {
  if (c.deadline == Clock::time_point::max()) return ms;
  // Rounded up, so that a wait it cuts short ends at the deadline, not before.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(c.deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return left.count() < ms ? static_cast<int>(left.count()) : ms;
}

int left_ms(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Reads what the daemon sends until it closes the connection: at most
// kMaxReply bytes, the first NUL within `timeout_ms`, the close within
// `close_ms` after it.
std::string read_all(host::DaemonSocket& s, int timeout_ms, int close_ms, std::string& got) {
  got.clear();
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool ended = false;
  char buf[kMaxReply + 1];
  for (;;) {
    size_t n = 0;
    host::Error e = s.receive(buf, kMaxReply + 1 - got.size(), n, left_ms(deadline));
    if (e && ended && e.is(host::Code::kTimedOut))
      return "the connection stayed open after the reply " + shown(got);
    // A connection reset after the reply is its end too: no byte can follow.
    if (e && ended && !e.is(host::Code::kStopped)) return "";
    if (e) return said(e) + (got.empty() ? "" : " (after " + shown(got) + ")");
    if (n == 0) return "";
    std::string_view part(buf, n);
    got.append(part);
    if (got.size() > kMaxReply)
      return "a reply longer than " + std::to_string(kMaxReply) + " bytes: " + shown(got);
    if (!ended && part.find('\0') != std::string_view::npos) {
      ended = true;
      auto close_by = Clock::now() + std::chrono::milliseconds(close_ms);
      if (close_by < deadline) deadline = close_by;
    }
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_name_byte(char c) { return c > ' ' && c < 0x7F; }

// One whole reply, and nothing after it: its text without the NUL, or
// false with `why`.
bool one_reply(std::string_view received, std::string_view& reply, std::string& why) {
  size_t nul = received.find('\0');
  if (received.empty()) why = "the connection was closed without a reply";
  else if (nul == std::string_view::npos) why = "the reply was cut short: " + shown(received);
  else if (nul + 1 != received.size())
    why = "more than the one reply, ended by its NUL, that clamd sends: " + shown(received);
  else reply = received.substr(0, nul);
  return why.empty();
}

// After a send failed: the daemon's own reason when it gave one.
std::string reason(host::DaemonSocket& s, const Connection& c, const std::string& error) {
  std::string got, why;
  std::string_view reply;
  if (read_all(s, within(c, kReasonWaitMs), within(c, kReasonWaitMs), got).empty() &&
      one_reply(got, reply, why))
    return error + "; clamd said: " + shown(reply);
  return error;
}

// Opens a plain file to be scanned; a message when it cannot be.
std::string open_plain(host::InputFile& file, const std::string& path) {
  if (host::Error e = file.open(path)) return said(e.while_doing("cannot open the file"));
  if (!file.is_plain()) return "not a plain file";
  return "";
}

std::string stream_file(host::DaemonSocket& s, const Connection& c, const std::string& path) {
  host::InputFile file;
  if (std::string error = open_plain(file, path); !error.empty()) return error;
  if (host::Error e = s.send(std::string_view("zINSTREAM\0", 10), within(c, c.send_timeout_ms)))
    return reason(s, c, said(e));
  std::vector<char> buf(4 + kChunk);
  for (;;) {
    size_t got = 0;
    if (host::Error e = file.read(buf.data() + 4, kChunk, got))
      return said(e.while_doing("cannot read the file"));
    // A length in network byte order, then the bytes; length 0 ends.
    for (int i = 0; i < 4; ++i) buf[i] = static_cast<char>((got >> (8 * (3 - i))) & 0xFF);
    if (host::Error e = s.send(std::string_view(buf.data(), 4 + got), within(c, c.send_timeout_ms)))
      return reason(s, c, said(e));
    if (got == 0) return "";
  }
}

std::string pass_descriptor(host::DaemonSocket& s, const Connection& c, const std::string& path) {
  host::InputFile file;
  if (std::string error = open_plain(file, path); !error.empty()) return error;
  host::Error e = s.send(std::string_view("zFILDES\0", 8), within(c, c.send_timeout_ms));
  if (!e) e = s.send_file(file, '\0', within(c, c.send_timeout_ms));
  return e ? reason(s, c, said(e)) : "";
}

std::string where(const Connection& c) { return "clamd at " + shown(c.socket) + ": "; }

// The settings whose value decides where the daemon is or what it passes
// unlooked at: none of them may stand twice (nor one of kScanKeys).
constexpr std::string_view kWatched[] = {
    "LocalSocket",     "TCPSocket",     "MaxFileSize",  "MaxScanSize",
    "MaxFiles",        "MaxScanTime",   "StreamMaxLength", "AlertExceedsMax",
    "AlertEncrypted",  "AlertBrokenExecutables", "AlertBrokenMedia",
    "HeuristicScanPrecedence"};

// clamd's reading of a yes-or-no value (letter case aside).
bool clamd_bool(std::string_view v, bool& on) {
  for (std::string_view word : {"yes", "true", "1", "no", "false", "0"}) {
    if (!ascii::equal_ignoring_case(v, word)) continue;
    on = word == "yes" || word == "true" || word == "1";
    return true;
  }
  return false;
}

// A number as clamd reads MaxFiles or MaxScanTime: decimal digits, kept in
// 32 bits (a larger one would be read as another number, 4294967297 as 1).
bool clamd_number(std::string_view v, uint64_t& n) {
  if (v.empty()) return false;
  n = 0;
  for (char c : v) {
    if (!is_digit(c)) return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    if (n > 0x7FFFFFFF) return false;
  }
  return true;
}

// A size as clamd reads MaxFileSize: digits, octal after a leading 0, with
// an optional K, M or G.
bool clamd_size(std::string_view v, uint64_t& n) {
  uint64_t unit = 1;
  if (!v.empty()) {
    char last = ascii::to_lower(v.back());
    if (last == 'k' || last == 'm' || last == 'g') {
      unit = uint64_t{1} << (last == 'k' ? 10 : last == 'm' ? 20 : 30);
      v.remove_suffix(1);
    }
  }
  if (v.empty()) return false;
  uint64_t base = v.size() > 1 && v[0] == '0' ? 8 : 10;
  constexpr uint64_t kTop = uint64_t{1} << 62;
  n = 0;
  for (char c : v) {
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (!is_digit(c) || digit >= base || n > (kTop - digit) / base) return false;
    n = n * base + digit;
  }
  if (n > kTop / unit) return false;
  n *= unit;
  return true;
}

}  // namespace

std::string shown(std::string_view bytes, size_t limit) {
  static const char kHex[] = "0123456789ABCDEF";
  auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  // Only a `\` that would read as the start of an escape is one itself.
  auto looks_escaped = [&](size_t i) {
    return i + 3 < bytes.size() && bytes[i + 1] == 'x' && is_hex(bytes[i + 2]) &&
           is_hex(bytes[i + 3]);
  };
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    auto u = static_cast<unsigned char>(bytes[i]);
    if (u >= 0x20 && u < 0x7F && !(u == '\\' && looks_escaped(i))) {
      out += static_cast<char>(u);
    } else {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  if (bytes.size() > limit) out += "...";
  return out;
}

ScanResult parse_reply(std::string_view received, bool descriptor) {
  std::string_view reply;
  std::string why;
  if (!one_reply(received, reply, why)) return fault(why);
  std::string_view rest = reply;
  bool subject = false;
  if (descriptor && rest.substr(0, 3) == "fd[") {
    size_t i = 3;
    while (i < rest.size() && i < 13 && is_digit(rest[i])) ++i;
    if (i > 3 && rest.substr(i, 3) == "]: ") {
      rest.remove_prefix(i + 3);
      subject = true;
    }
  } else if (!descriptor && rest.substr(0, 8) == "stream: ") {
    rest.remove_prefix(8);
    subject = true;
  }
  constexpr std::string_view kFound = " FOUND", kError = " ERROR";
  if (subject && rest == "OK") return {Verdict::kClean, ""};
  if (subject && rest.size() > kFound.size() && rest.ends_with(kFound)) {
    std::string_view name = rest.substr(0, rest.size() - kFound.size());
    bool well_formed = name.size() <= kMaxName;
    for (char ch : name) well_formed = well_formed && is_name_byte(ch);
    if (well_formed) return {Verdict::kFound, std::string(name)};
  }
  if (rest.ends_with(kError)) {
    if (rest.find("size limit exceeded") != std::string_view::npos)
      return fault("the file is larger than the daemon takes (its StreamMaxLength): " + shown(reply));
    return fault("clamd reports an error: " + shown(reply));
  }
  return fault("an unexpected reply: " + shown(reply));
}

const Setting* Config::first(std::string_view key) const {
  for (const Setting& s : settings)
    if (s.key == key) return &s;
  return nullptr;
}

Config read_config(std::string_view text) {
  Config c;
  auto add = [&](size_t line, const std::string& p) {
    c.problem += (c.problem.empty() ? "line " : "; line ") + std::to_string(line) + " " + p;
  };
  for (size_t line = 1; !text.empty(); ++line) {
    size_t end = text.find('\n');
    std::string_view l = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (l.size() > kMaxConfigLine) {
      add(line, "is longer than " + std::to_string(kMaxConfigLine) +
                    " bytes, and clamd reads the rest of it as lines of their own");
      continue;
    }
    if (l.find('\0') != std::string_view::npos) {
      add(line, "holds a NUL byte, after which clamd reads nothing of it");
      continue;
    }
    size_t from = l.find_first_not_of(" \t");
    if (from == std::string_view::npos || l[from] == '#') continue;
    l.remove_prefix(from);
    size_t gap = l.find_first_of(" \t");
    if (gap == std::string_view::npos) continue;  // clamd does not start on it
    std::string_view key = l.substr(0, gap), value = l.substr(gap);
    size_t start = value.find_first_not_of(" \t");
    if (start == std::string_view::npos) continue;  // no value: clamd does not start
    value = value.substr(start, value.find_last_not_of(" \t") - start + 1);
    if (value.front() == '"') {
      value.remove_prefix(1);
      size_t close = value.rfind('"');
      if (close == std::string_view::npos) {
        add(line, "opens a quote and does not close it");
        continue;
      }
      value = value.substr(0, close);
    }
    c.settings.push_back({std::string(key), std::string(value), line});
  }
  return c;
}

std::string default_socket(const char* env_socket, std::string_view config) {
  if (env_socket && *env_socket) return env_socket;
  Config c = read_config(config);
  if (const Setting* local = c.first("LocalSocket")) return local->value;
  if (const Setting* tcp = c.first("TCPSocket")) {
    const Setting* at = c.first("TCPAddr");
    std::string addr = at ? at->value : "";
    // A daemon that listens on every address is reached on this machine's.
    if (addr.empty() || addr == "0.0.0.0" || addr == "::") addr = "127.0.0.1";
    if (addr.find(':') != std::string::npos) addr = "[" + addr + "]";
    return addr + ":" + tcp->value;
  }
  return adapters::clamd_socket();
}

std::string config_file(const char* env_conf) {
  return env_conf && *env_conf ? env_conf : kDefaultConfig;
}

std::string config_problem(std::string_view text, uint64_t max_bytes, uint64_t max_members,
                           uint64_t max_seconds, bool stream) {
  Config c = read_config(text);
  std::string problems = c.problem;
  auto add = [&](const std::string& p) { problems += (problems.empty() ? "" : "; ") + p; };
  std::vector<std::string_view> watched(std::begin(kWatched), std::end(kWatched));
  watched.insert(watched.end(), std::begin(kScanKeys), std::end(kScanKeys));
  for (std::string_view key : watched) {
    std::vector<size_t> lines;
    for (const Setting& s : c.settings)
      if (s.key == key) lines.push_back(s.line);
    if (lines.size() < 2) continue;
    std::string on = "on lines " + std::to_string(lines[0]);
    for (size_t i = 1; i < lines.size(); ++i)
      on += (i + 1 == lines.size() ? " and " : ", ") + std::to_string(lines[i]);
    add(std::string(key) + " is set more than once, " + on + " (clamd takes line " +
        std::to_string(lines[0]) + "): keep one line of it");
  }
  // What clamd takes where the file says nothing.
  auto value = [&](std::string_view key, std::string_view fallback) {
    const Setting* s = c.first(key);
    return s ? std::string_view(s->value) : fallback;
  };
  struct Alert {
    std::string_view key;
    bool must_be_on;
  } alerts[] = {{"AlertExceedsMax", true}, {"AlertEncrypted", true},
                {"AlertBrokenExecutables", false}, {"AlertBrokenMedia", false}};
  for (const Alert& a : alerts) {
    bool on = false;
    if (!clamd_bool(value(a.key, "no"), on))
      add(std::string(a.key) + " is neither yes nor no: " + shown(value(a.key, "")));
    else if (on != a.must_be_on)
      add(std::string(a.key) + (a.must_be_on ? " must be yes" : " must be no: it reports sound files of an unusual shape as infected"));
  }
  // What clamd opens and looks into: a file whose kind is off is scanned
  // as its bytes only, so that a virus inside it is passed.
  struct Opens {
    std::string_view key;
    bool must_be_on;
    const char* why;
  };
  std::vector<Opens> opens;
  for (const char* key : kScanKeys)
    opens.push_back({key, true, "clamd then does not look inside such files, and passes a virus there"});
  opens.push_back({"HeuristicScanPrecedence", false,
                   "an alert of a limit then ends the scan of a file before a virus in the rest of it is found"});
  for (const Opens& o : opens) {
    const Setting* set = c.first(o.key);
    if (!set) continue;  // clamd's default: each Scan key yes, the precedence no
    bool on = false;
    std::string where = " on line " + std::to_string(set->line);
    std::string fix = ": write " + std::string(o.key) + (o.must_be_on ? " yes" : " no") + " there";
    if (!clamd_bool(set->value, on))
      add(std::string(o.key) + where + " is neither yes nor no (" + shown(set->value) + ")" + fix);
    else if (on != o.must_be_on)
      add(std::string(o.key) + where + " is " + (on ? "on" : "off") + ", so " + o.why + fix);
  }
  auto at_most = [](uint64_t v, uint64_t top) { return v < top ? v : top; };
  struct Need {
    std::string_view key, fallback;
    bool size;
    uint64_t at_least;
    const char* unit;
  } needs[] = {
      {"MaxFileSize", "100M", true, at_most(max_bytes, uint64_t{2047} << 20), " bytes"},
      {"MaxScanSize", "400M", true, at_most(max_bytes, uint64_t{4000} << 20), " bytes"},
      {"MaxFiles", "10000", false, max_members, ""},
      {"MaxScanTime", "120000", false, max_seconds < 2000000 ? max_seconds * 1000 : 2000000000, " ms"},
      // A file sent as its bytes is refused past this length (a fault).
      {"StreamMaxLength", "100M", true, at_most(max_bytes, uint64_t{4095} << 20), " bytes"},
  };
  for (const Need& n : needs) {
    if (n.key == "StreamMaxLength" && !stream) continue;
    std::string_view v = value(n.key, n.fallback);
    uint64_t got = 0;
    if (!(n.size ? clamd_size(v, got) : clamd_number(v, got)))
      add(std::string(n.key) + " is no number clamd reads as written: " + shown(v) +
          (n.size ? " (digits, octal after a leading 0, and K, M or G)"
                  : " (decimal digits, at most 2147483647)"));
    else if (got != 0 && got < n.at_least)
      add(std::string(n.key) + " must be at least " + std::to_string(n.at_least) + n.unit +
          " (or 0, no limit), not " + shown(v));
  }
  return problems;
}

Plan plan(const char* env_socket, const char* env_db, std::string_view config,
          const std::string& config_name) {
  Plan p;
  p.connection.socket = default_socket(env_socket, config);
  std::string name, port;
  bool tcp = host::tcp_address(p.connection.socket, name, port);
  // Over TCP the daemon cannot be handed a file: it gets the bytes.
  if (tcp) p.connection.mode = Connection::Mode::kStream;
  if (env_socket && *env_socket) {
    p.use_clamd = true;
    return p;
  }
  if (env_db && *env_db) return p;
  // The configured daemon when its socket is there, or its port answers.
  host::DaemonSocket probe;
  host::FileInfo there;
  if (tcp ? probe.connect(p.connection.socket, p.connection.connect_timeout_ms).ok()
          : !p.connection.socket.empty() && host::current().stat(p.connection.socket, there).ok()) {
    p.use_clamd = true;
    return p;
  }
  std::string daemon = p.connection.socket.empty()
                           ? "no clamd is configured in " + shown(config_name)
                           : "no clamd listens at " + shown(p.connection.socket);
  // Which daemon was looked for, and why it is not used, in short.
  Config read = read_config(config);
  std::string origin = read.first("LocalSocket") ? "the LocalSocket of " + shown(config_name)
                       : read.first("TCPSocket") ? "the TCPSocket of " + shown(config_name)
                                                 : "the default socket, " + shown(config_name) +
                                                       " naming none";
  p.fallback = "clamscan instead of clamd: " + daemon +
               (p.connection.socket.empty() ? ""
                : std::string(" (") + origin +
                      (tcp ? ", whose port takes no connection)" : ", where no socket is)"));
  p.note = daemon +
           ", so clamscan scans every upload and loads the whole signature database each "
           "time (seconds an upload with ClamAV's full database); clamd " +
           adapters::clamav_source("clamd") +
           " loads it once, and FILEAREA_CLAMD_SOCKET names its socket or HOST:PORT";
  return p;
}

namespace {

// Sends a command that takes no file and reads its one reply, within the
// time to connect; the reply without its NUL, or the error.
std::string ask(const Connection& c, std::string_view command, std::string& reply) {
  host::DaemonSocket s;
  if (host::Error e = s.connect(c.socket, within(c, c.connect_timeout_ms))) return said(e, c.socket);
  if (host::Error e = s.send(command, within(c, c.connect_timeout_ms))) return said(e);
  std::string got, why;
  if (std::string error = read_all(s, within(c, c.connect_timeout_ms), within(c, kCloseWaitMs), got);
      !error.empty())
    return error;
  std::string_view one;
  if (!one_reply(got, one, why)) return why;
  reply = one;
  return "";
}

}  // namespace

bool reachable(const Connection& c, std::string* why) {
  std::string reply;
  std::string error = ask(c, std::string_view("zPING\0", 6), reply);
  if (error.empty() && reply != "PONG") error = "an unexpected reply to PING: " + shown(reply);
  if (why) *why = error.empty() ? "" : where(c) + error;
  return error.empty();
}

bool version(const Connection& c, std::string& reply, std::string* why) {
  std::string error = ask(c, std::string_view("zVERSION\0", 9), reply);
  bool printable = true;
  for (char ch : reply) printable = printable && static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F;
  if (error.empty() && (!reply.starts_with("ClamAV ") || !printable))
    error = "an unexpected reply to VERSION: " + shown(reply);
  if (why) *why = error.empty() ? "" : where(c) + error;
  return error.empty();
}

size_t in_flight_of(std::string_view text) {
  Config c = read_config(text);
  uint64_t threads = 10;
  if (const Setting* s = c.first("MaxThreads"); s && !clamd_number(s->value, threads)) threads = 10;
  if (threads == 0) threads = 1;
  return threads < kMostInFlight ? static_cast<size_t>(threads) : kMostInFlight;
}

std::string database_folder(std::string_view text) {
  Config c = read_config(text);
  const Setting* s = c.first("DatabaseDirectory");
  return s ? s->value : kDefaultDatabase;
}

ScanResult clamd_scan_file(const Connection& c, const std::string& path) {
  host::DaemonSocket s;
  if (host::Error e = s.connect(c.socket, within(c, c.connect_timeout_ms)))
    return fault(where(c) + said(e, c.socket));
  std::string error;
  bool descriptor = c.mode == Connection::Mode::kDescriptor;
  error = descriptor ? pass_descriptor(s, c, path) : stream_file(s, c, path);
  if (!error.empty()) return fault(where(c) + shown(path) + ": " + error);
  std::string received;
  error = read_all(s, within(c, c.reply_timeout_ms), within(c, kCloseWaitMs), received);
  if (!error.empty()) return fault(where(c) + shown(path) + ": " + error);
  ScanResult r = parse_reply(received, descriptor);
  if (r.verdict == Verdict::kFault) r.detail = where(c) + shown(path) + ": " + r.detail;
  return r;
}

namespace {

// One folder's scan: the walk hands each file to the first of the workers
// free, each on a connection of its own, and no more files wait than there
// are workers. A fault ends the walk and keeps any file not yet sent from
// going out; what was sent is still answered and read.
class FolderScan {
 public:
  FolderScan(const Connection& c, size_t workers) : c_(c), workers_(workers) {}

  // Hands the file (the index'th of the walk) to a worker; false once a
  // fault was met.
  bool send(size_t index, const std::string& path) {
    std::unique_lock<std::mutex> lock(m_);
    room_.wait(lock, [&] { return failed_ || waiting_.size() < workers_; });
    if (failed_) return false;
    waiting_.push_back({index, path});
    if (threads_.size() < workers_ && idle_ == 0) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error& e) {
        // The threads there go on with the files; with none, nothing would.
        if (threads_.empty()) {
          take(index, path, fault("cannot start a thread to scan with: " + shown(e.what())), 0);
          return false;
        }
      }
    }
    ready_.notify_one();
    return true;
  }
  // What the walk itself found of the index'th file: a fault or a finding.
  void record(size_t index, const std::string& path, ScanResult r, uint64_t too_large = 0) {
    std::lock_guard<std::mutex> lock(m_);
    take(index, path, std::move(r), too_large);
  }
  // Waits for every file sent; the findings in the order of the walk, and
  // the first fault of it, if any.
  ScanResult finish(std::vector<Finding>& found) {
    {
      std::lock_guard<std::mutex> lock(m_);
      walked_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
    std::sort(done_.begin(), done_.end(), [](const Done& a, const Done& b) { return a.index < b.index; });
    for (Done& d : done_) {
      if (d.r.verdict == Verdict::kFault) return d.r;
      found.push_back({d.path, d.r.detail, d.too_large});
    }
    return {found.empty() ? Verdict::kClean : Verdict::kFound, ""};
  }

 private:
  struct Job {
    size_t index;
    std::string path;
  };
  struct Done {
    size_t index;
    std::string path;
    ScanResult r;
    uint64_t too_large;
  };

  void work() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      ++idle_;
      ready_.wait(lock, [&] { return failed_ || walked_ || !waiting_.empty(); });
      --idle_;
      if (failed_ || waiting_.empty()) return;
      Job job = std::move(waiting_.front());
      waiting_.pop_front();
      room_.notify_one();
      lock.unlock();
      ScanResult r = clamd_scan_file(c_, job.path);
      lock.lock();
      if (r.verdict != Verdict::kClean) take(job.index, job.path, std::move(r), 0);
    }
  }
  // Under the lock.
  void take(size_t index, const std::string& path, ScanResult r, uint64_t too_large) {
    if (r.verdict == Verdict::kFault && !failed_) {
      failed_ = true;
      waiting_.clear();  // never sent: nothing to answer
      room_.notify_all();
      ready_.notify_all();
    }
    done_.push_back({index, path, std::move(r), too_large});
  }

  const Connection& c_;
  const size_t workers_;
  std::mutex m_;
  std::condition_variable ready_, room_;
  std::deque<Job> waiting_;
  std::vector<std::thread> threads_;
  std::vector<Done> done_;  // findings and faults
  size_t idle_ = 0;
  bool walked_ = false, failed_ = false;
};

}  // namespace

ScanResult clamd_scan_folder(const Connection& c, const std::string& dir,
                             std::vector<Finding>& found) {
  found.clear();
  // The paths of the files as `dir` and their names joined (one separator
  // at the end of `dir` is dropped, not doubled).
  std::string root = dir;
  if (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.pop_back();
  size_t workers = c.in_flight < 1 ? 1 : c.in_flight < kMostInFlight ? c.in_flight : kMostInFlight;
  FolderScan scan(c, workers);
  // The folder's files first, then the largest out first: the scan of a
  // folder lasts at least as long as that of its largest file, which then
  // runs beside the others rather than after them.
  struct File {
    size_t index;
    uint64_t size;
    std::string path;
  };
  std::vector<File> files;
  bool walked_whole = true;
  host::Error e = host::current().walk(
      root,
      [&](const host::Entry& en) {
        if (en.kind == host::Kind::kDir) return true;
        size_t at = files.size();
        if (en.kind != host::Kind::kFile) {
          scan.record(at, en.path,
                      fault(shown(en.path) + ": not a plain file or folder, so it is not scanned"));
          return walked_whole = false;
        }
        files.push_back({at, en.size, en.path});
        return true;
      },
      host::WalkMode::kAsItIs);
  if (walked_whole && !e) {
    std::stable_sort(files.begin(), files.end(),
                     [](const File& a, const File& b) { return a.size > b.size; });
    for (const File& f : files) {
      if (Clock::now() >= c.deadline) {
        scan.record(f.index, f.path, fault("the time for the scan ran out before " + shown(f.path)));
        break;
      }
      if (f.size > c.largest_file)
        scan.record(f.index, f.path, {Verdict::kFound, ""}, f.size);
      else if (!scan.send(f.index, f.path))
        break;
    }
  }
  ScanResult r = scan.finish(found);
  if (r.verdict == Verdict::kFault) {
    found.clear();
    return r;
  }
  if (e) return fault("cannot read the folder " + shown(dir) + ": " + host::describe(e));
  return r;
}

}  // namespace clamd
