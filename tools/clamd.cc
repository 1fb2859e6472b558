// The clamd client; see clamd.h.
#include "tools/clamd.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "host/socket.h"

namespace clamd {
namespace {

#ifdef _WIN32
const char* const kDaemonSource = "(ClamAV's clamd.exe, with TCPSocket in its clamd.conf)";
#else
const char* const kDaemonSource = "(Debian package clamav-daemon)";
#endif

using Clock = std::chrono::steady_clock;
using Verdict = ScanResult::Verdict;

// No reply to one file is longer; anything longer is not the daemon's.
constexpr size_t kMaxReply = 1024;
// The longest signature name taken as one.
constexpr size_t kMaxName = 256;
// A file goes out in chunks of this size.
constexpr size_t kChunk = 1 << 20;
// After a send fails, how long to wait for the daemon's reason.
constexpr int kReasonWaitMs = 2000;

// The text ends up in ScanResult::detail, the same field that holds the signature name when the
// verdict is kFound.
ScanResult fault(std::string why) { return {Verdict::kFault, std::move(why)}; }

// A deadline that has passed gives 0 and not a negative timeout.
int left_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Reads one NUL-terminated reply, at most kMaxReply bytes, by the deadline.
std::string read_reply(host::DaemonSocket& s, int timeout_ms, std::string& reply) {
  // The result is an error text, empty on success, with the reply stored without its NUL. One
  // deadline covers the whole reply: each receive gets only the time that is left, so a daemon
  // that sends a byte now and then cannot stretch the wait.
  reply.clear();
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[kMaxReply];
  for (;;) {
    // room never exceeds buf, and it reaches 0 after 1024 bytes without a NUL. The longest reply
    // accepted is therefore 1023 bytes and its NUL.
    size_t room = kMaxReply - reply.size();
    if (room == 0) return "a reply longer than " + std::to_string(kMaxReply) + " bytes: " + shown(reply);
    size_t got = 0;
    std::string error = s.receive(buf, room, got, left_ms(deadline));
    if (!error.empty()) return error + (reply.empty() ? "" : " (after " + shown(reply) + ")");
    if (got == 0)
      return reply.empty() ? "the connection was closed without a reply"
                           : "the reply was cut short: " + shown(reply);
    std::string_view part(buf, got);
    size_t nul = part.find('\0');
    // Without a NUL in this part, nul is npos and the whole part is added. With one, anything
    // behind it is dropped.
    reply.append(part.substr(0, nul));
    if (nul != std::string_view::npos) return "";
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Printable ASCII without the space. Bytes from 0x80 up fail one of the two comparisons whether
// char is signed or not.
bool is_name_byte(char c) { return c > ' ' && c < 0x7F; }

// After a send failed: the daemon's own reason when it gave one.
std::string reason(host::DaemonSocket& s, const std::string& error) {
  std::string reply;
  // The send error stays in front, and the daemon's words are added only when a whole reply came.
  // A failure of this second read is dropped, as it would hide the first cause.
  if (read_reply(s, kReasonWaitMs, reply).empty()) return error + "; clamd said: " + shown(reply);
  return error;
}

// Sends the file as INSTREAM chunks; the reply is left for the caller to read. A read that fails
// part-way returns before the closing length 0 is sent, and the caller then reports a fault
// without asking for a verdict on half a file.
std::string stream_file(host::DaemonSocket& s, const Connection& c, const std::string& path) {
  host::ReadOnlyFile file;
  std::string error = file.open(path);
  if (!error.empty()) return error;
  // The length is given because a string_view made from the bare literal would stop before the
  // NUL, which ends a command that starts with z.
  error = s.send(std::string_view("zINSTREAM\0", 10), c.send_timeout_ms);
  if (!error.empty()) return reason(s, error);
  // Four bytes in front of the data let the length and its chunk go out in one send. A file of 5
  // bytes is sent as 00 00 00 05 and the bytes, then as 00 00 00 00 alone.
  std::vector<char> buf(4 + kChunk);
  for (;;) {
    size_t got = 0;
    error = file.read(buf.data() + 4, kChunk, got);
    if (!error.empty()) return error;
    // A length in network byte order, then the bytes; length 0 ends.
    for (int i = 0; i < 4; ++i) buf[i] = static_cast<char>((got >> (8 * (3 - i))) & 0xFF);
    error = s.send(std::string_view(buf.data(), 4 + got), c.send_timeout_ms);
    if (!error.empty()) return reason(s, error);
    if (got == 0) return "";
  }
}

// Opens the file here and hands the open descriptor over, so the daemon needs no right to open the
// path itself. The command has to go first, as it tells the daemon to expect a descriptor.
std::string pass_descriptor(host::DaemonSocket& s, const Connection& c, const std::string& path) {
  host::ReadOnlyFile file;
  std::string error = file.open(path);
  if (!error.empty()) return error;
  error = s.send(std::string_view("zFILDES\0", 8), c.send_timeout_ms);
  if (error.empty()) error = s.send_descriptor(file, '\0', c.send_timeout_ms);
  return error.empty() ? "" : reason(s, error);
}

std::string where(const Connection& c) { return "clamd at " + shown(c.socket) + ": "; }

}  // namespace

// Makes foreign bytes fit for a message on one line: a newline becomes \x0A. The backslash is
// escaped as well, so that a literal \x0A in the input, shown as \x5Cx0A, cannot be taken for a
// newline. limit counts input bytes, and each can take four characters of output.
std::string shown(std::string_view bytes, size_t limit) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    // Through unsigned char, as a negative char would give a negative index into kHex.
    auto u = static_cast<unsigned char>(bytes[i]);
    if (u >= 0x20 && u < 0x7F && u != '\\') {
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

// Accepts only the exact forms for the way the file was sent, such as "stream: OK" or "fd[12]:
// OK". Whatever does not match becomes a fault, so a garbled reply cannot pass as kClean.
ScanResult parse_reply(std::string_view reply, bool descriptor) {
  std::string_view rest = reply;
  bool subject = false;
  if (descriptor && rest.substr(0, 3) == "fd[") {
    // Takes one to ten digits. For "fd[12]: OK" i stops at 5, and i + 3 = 8 characters are
    // removed, which leaves "OK".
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
  // The size test demands at least one character of name before " FOUND". A name that is too long
  // or holds odd bytes falls through to the unexpected reply at the end.
  if (subject && rest.size() > kFound.size() && rest.ends_with(kFound)) {
    std::string_view name = rest.substr(0, rest.size() - kFound.size());
    bool well_formed = name.size() <= kMaxName;
    for (char ch : name) well_formed = well_formed && is_name_byte(ch);
    if (well_formed) return {Verdict::kFound, std::string(name)};
  }
  // No subject is required here, because clamd sends some errors without one, such as its reply to
  // a stream over the size limit.
  if (rest.ends_with(kError)) {
    if (rest.find("size limit exceeded") != std::string_view::npos)
      return fault("the file is larger than the daemon takes (its StreamMaxLength): " + shown(reply));
    return fault("clamd reports an error: " + shown(reply));
  }
  return fault("an unexpected reply: " + shown(reply));
}

// The environment wins, then LocalSocket, then TCPSocket with TCPAddr, then the platform's
// default. An empty variable counts as unset, and a configuration that cannot be opened simply
// yields no values.
std::string default_socket(const char* env_socket, const std::string& config) {
  if (env_socket && *env_socket) return env_socket;
  std::ifstream in(config);
  std::string line, local, tcp_port, tcp_addr;
  // The first value of a key, as clamd reads it: KEY, blanks, the value.
  auto value_of = [](std::string_view rest, std::string_view key, std::string& into) {
    // The key must be followed by a blank, or LocalSocketGroup would be read as LocalSocket.
    if (!into.empty() || !rest.starts_with(key) || rest.size() == key.size() ||
        (rest[key.size()] != ' ' && rest[key.size()] != '\t'))
      return;
    rest.remove_prefix(key.size());
    size_t from = rest.find_first_not_of(" \t");
    size_t to = rest.find_last_not_of(" \t\r");
    if (from != std::string_view::npos) into = std::string(rest.substr(from, to - from + 1));
  };
  while (in && std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::string_view rest = std::string_view(line).substr(start);
    value_of(rest, "LocalSocket", local);
    value_of(rest, "TCPSocket", tcp_port);
    value_of(rest, "TCPAddr", tcp_addr);
  }
  if (!local.empty()) return local;
  if (!tcp_port.empty()) {
    // A daemon that listens on every address is reached on this machine's.
    if (tcp_addr.empty() || tcp_addr == "0.0.0.0" || tcp_addr == "::") tcp_addr = "127.0.0.1";
    // An IPv6 address has colons of its own, so it is bracketed to set the port apart: ::1 with
    // port 3310 becomes [::1]:3310.
    if (tcp_addr.find(':') != std::string::npos) tcp_addr = "[" + tcp_addr + "]";
    return tcp_addr + ":" + tcp_port;
  }
#ifdef _WIN32
  return "";  // ClamAV for Windows has no socket of its own unless configured
#else
  return "/var/run/clamav/clamd.ctl";
#endif
}

std::string config_file(const char* env_conf) {
  return env_conf && *env_conf ? env_conf : kDefaultConfig;
}

namespace {

// A size of clamd's configuration: digits with an optional K, M or G.
bool parse_size(std::string_view v, uint64_t& n) {
  uint64_t unit = 1;
  if (!v.empty()) {
    // Setting bit 0x20 folds upper case to lower and leaves digits as they are, since they already
    // have it.
    char last = static_cast<char>(v.back() | 0x20);
    if (last == 'k' || last == 'm' || last == 'g') {
      unit = last == 'k' ? uint64_t{1} << 10 : last == 'm' ? uint64_t{1} << 20 : uint64_t{1} << 30;
      v.remove_suffix(1);
    }
  }
  // Catches a unit without digits, such as "M". n is meaningful only when the result is true;
  // "100M" gives 104857600.
  if (v.empty() || v.size() > 12) return false;
  n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  n *= unit;
  return true;
}

bool is_yes(std::string_view v) { return v == "yes" || v == "true" || v == "1"; }

}  // namespace

std::string limits_problem(std::string_view text, uint64_t max_bytes, uint64_t max_members,
                           uint64_t max_seconds, bool stream) {
  // clamd's own defaults where the file says nothing.
  struct Setting {
    // The code below picks settings by position: 0 to 2 are the yes/no ones, 3 to 6 the limits,
    // and 7 is StreamMaxLength. A new entry in between shifts them all.
    const char* key;
    std::string value;
  } settings[] = {{"AlertExceedsMax", "no"}, {"AlertEncrypted", "no"},
                  {"AlertBrokenExecutables", "no"}, {"MaxFileSize", "100M"},
                  {"MaxScanSize", "400M"}, {"MaxFiles", "10000"}, {"MaxScanTime", "120000"},
                  {"StreamMaxLength", "100M"}};
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    size_t from = line.find_first_not_of(" \t");
    if (from == std::string_view::npos || line[from] == '#') continue;
    line.remove_prefix(from);
    size_t gap = line.find_first_of(" \t");
    if (gap == std::string_view::npos) continue;
    std::string_view key = line.substr(0, gap), value = line.substr(gap);
    // The line was trimmed at its end, so a non-blank character is sure to follow the gap and the
    // search cannot return npos.
    value.remove_prefix(value.find_first_not_of(" \t"));
    for (Setting& st : settings)
      if (key == st.key) st.value = std::string(value);  // the last one counts
  }
  std::string problems;
  auto add = [&](const std::string& p) { problems += (problems.empty() ? "" : "; ") + p; };
  for (int i = 0; i < 3; ++i)
    if (!is_yes(settings[i].value)) add(std::string(settings[i].key) + " must be yes");
  struct Need {
    // Refers to the setting and does not copy it; the table is built after the loop above, when
    // the values from the file are in place. Each demand is capped: a max_bytes of 3 GiB asks
    // MaxFileSize for 2047 MiB only. The cap on max_seconds also keeps the multiplication by 1000
    // from overflowing.
    const Setting& s;
    uint64_t at_least;
    const char* unit;
  } needs[] = {
      {settings[3], max_bytes < (uint64_t{2047} << 20) ? max_bytes : uint64_t{2047} << 20, " bytes"},
      {settings[4], max_bytes < (uint64_t{4000} << 20) ? max_bytes : uint64_t{4000} << 20, " bytes"},
      {settings[5], max_members, ""},
      {settings[6], max_seconds < 2000000 ? max_seconds * 1000 : uint64_t{2000000000}, " ms"},
      // A file sent as its bytes is refused past this length (a fault).
      {settings[7], max_bytes < (uint64_t{4095} << 20) ? max_bytes : uint64_t{4095} << 20, " bytes"},
  };
  for (const Need& n : needs) {
    // StreamMaxLength matters only when files are sent as bytes, so it is skipped for descriptors.
    if (&n.s == &settings[7] && !stream) continue;
    uint64_t v = 0;
    if (!parse_size(n.s.value, v))
      add(std::string(n.s.key) + " is no number: " + shown(n.s.value));
    else if (v != 0 && v < n.at_least)
      add(std::string(n.s.key) + " must be at least " + std::to_string(n.at_least) + n.unit +
          " (or 0, no limit), not " + shown(n.s.value));
  }
  return problems;
}

// Chooses between clamd and clamscan. Settings in the environment decide without a probe;
// otherwise the configured daemon is looked for, and note explains the slower way when none is
// found.
Plan plan(const char* env_socket, const char* env_db, const std::string& config) {
  Plan p;
  p.connection.socket = default_socket(env_socket, config);
  std::string name, port;
  bool tcp = host::tcp_address(p.connection.socket, name, port);
  // Over TCP the daemon cannot be handed a file: it gets the bytes.
  if (tcp) p.connection.mode = Connection::Mode::kStream;
  if (env_socket && *env_socket) {
    // A socket that was asked for is taken as it is. If its daemon is down, each scan reports a
    // fault, and there is no silent change to clamscan.
    p.use_clamd = true;
    return p;
  }
  if (env_db && *env_db) return p;
  // The configured daemon when its socket is there, or its port answers.
  std::error_code ec;
  host::DaemonSocket probe;
  // A TCP address has to accept a connection, while for a local socket the path merely has to
  // exist. reachable() is the fuller test, as it waits for an answer.
  if (tcp ? probe.connect(p.connection.socket, p.connection.connect_timeout_ms).empty()
          : !p.connection.socket.empty() && std::filesystem::exists(p.connection.socket, ec)) {
    p.use_clamd = true;
    return p;
  }
  std::string daemon = p.connection.socket.empty()
                           ? std::string("no clamd is configured in ") + shown(config)
                           : "no clamd listens at " + shown(p.connection.socket);
  p.note = daemon +
           ", so clamscan scans every upload and loads the whole signature database each "
           "time (seconds an upload with ClamAV's full database); clamd " + kDaemonSource +
           " loads it once, and FILEAREA_CLAMD_SOCKET names its socket or HOST:PORT";
  return p;
}

// Each step runs only while error is still empty, so the first failure is the one reported. why
// may be null; on success it is emptied. Every step has the connect timeout for itself, so the
// whole can take longer than one timeout.
bool reachable(const Connection& c, std::string* why) {
  host::DaemonSocket s;
  std::string error = s.connect(c.socket, c.connect_timeout_ms);
  std::string reply;
  if (error.empty()) error = s.send(std::string_view("zPING\0", 6), c.connect_timeout_ms);
  if (error.empty()) error = read_reply(s, c.connect_timeout_ms, reply);
  if (error.empty() && reply != "PONG") error = "an unexpected reply to PING: " + shown(reply);
  if (why) *why = error.empty() ? "" : where(c) + error;
  return error.empty();
}

// Uses a new connection for each file, so a reply cannot be matched to the wrong one.
ScanResult clamd_scan_file(const Connection& c, const std::string& path) {
  host::DaemonSocket s;
  std::string error = s.connect(c.socket, c.connect_timeout_ms);
  if (!error.empty()) return fault(where(c) + error);
  bool descriptor = c.mode == Connection::Mode::kDescriptor;
  error = descriptor ? pass_descriptor(s, c, path) : stream_file(s, c, path);
  if (!error.empty()) return fault(where(c) + shown(path) + ": " + error);
  std::string reply;
  error = read_reply(s, c.reply_timeout_ms, reply);
  if (!error.empty()) return fault(where(c) + shown(path) + ": " + error);
  ScanResult r = parse_reply(reply, descriptor);
  // parse_reply knows neither daemon nor path, so they are added here. A kFound detail stays the
  // bare signature name, which clamd_scan_folder stores in its Finding.
  if (r.verdict == Verdict::kFault) r.detail = where(c) + shown(path) + ": " + r.detail;
  return r;
}

// Stops at the first fault, and found may then already hold entries, so the verdict has to be
// looked at before the list. An empty folder gives kClean.
ScanResult clamd_scan_folder(const Connection& c, const std::string& dir,
                             std::vector<Finding>& found) {
  namespace fs = std::filesystem;
  found.clear();
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    // symlink_status does not follow links, so a link is neither folder nor regular file and ends
    // the walk with a fault below.
    fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(st)) continue;
    if (!fs::is_regular_file(st))
      return fault(shown(p.string()) + ": not a plain file or folder, so it is not scanned");
    ScanResult r = clamd_scan_file(c, p.string());
    if (r.verdict == Verdict::kFault) return r;
    if (r.verdict == Verdict::kFound) found.push_back({p.string(), r.detail});
  }
  // Checked before the verdict, because a failed increment also ends the loop, and a folder read
  // in part must not come out as kClean.
  if (ec) return fault("cannot read the folder " + shown(dir) + ": " + ec.message());
  return {found.empty() ? Verdict::kClean : Verdict::kFound, ""};
}

}  // namespace clamd
