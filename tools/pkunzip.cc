// pkunzip FILE DIR: tests the upload FILE and unpacks it into the work
// folder DIR, every file directly in DIR (folders flattened), for the test
// batch that runbat runs.
//
// The format is found from the upload's first and last bytes, never from
// its name. Each format is tested by a tool that knows all of it:
//   zip                       unzip (Debian package unzip), or where it is
//                             missing 7zz, which knows every method unzip
//                             knows; the members packed with lzma, xz or
//                             ppmd, which unzip lacks, by 7zz (package 7zip)
//   lzh                       lhasa (package lhasa)
//   7z, arj, cab, tar, gzip,  7zz (package 7zip)
//   bzip2, xz
// The test unpacks every member to a pipe and counts the bytes, so every
// CRC is checked and an upload past the unpack bounds (tools/bounds.h) is
// stopped before anything is written. Only then is it unpacked into a
// private folder under the temporary folder (TMPDIR), no file larger than
// the bound, its size and number of members watched, and its files moved
// into DIR. The private folder goes on every way out, Ctrl-C and SIGTERM
// included; a failed unpacking leaves DIR as empty as it was.
//
// Exit codes: 0 unpacked; 1 the upload is damaged, is no archive, holds a
// member that leads out of its folder or is encrypted, is past an unpack
// bound, or cannot be tested here (a format or packing method that no
// installed tool knows: the message names the package that has it); 2 wrong
// usage; 126 the machine is at fault (DIR missing or not empty, no space,
// no permission, an I/O error, neither unzip nor 7zz installed), which runbat takes as
// "the test never ran" and stops the batch. A fault of the machine never
// ends with 1, and an upload never with 126.
//
// pkunzip --self-check: 0 when a small zip made here unpacks as it should.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/ascii.h"
#include "common/faultrecord.h"
#include "host/fs.h"
#include "host/proc.h"
#include "runtime/version.h"
#include "tools/bounds.h"
#include "tools/toolsource.h"

namespace {

namespace fs = host::fs;
namespace proc = host::proc;
using adapters::tool_source;

constexpr int kUnpacked = 0;
constexpr int kRejected = 1;
constexpr int kUsage = 2;
constexpr int kCannotWork = 126;

// What goes on every way out: the private unpack folder, and the files
// that a failed unpacking had already moved into DIR.
std::string private_dir;
std::vector<std::string> moved;

std::string upload;  // FILE as given
adapters::Bounds bounds;
// When the testing and unpacking of this upload must be over.
std::chrono::steady_clock::time_point deadline;

bool past_deadline() { return std::chrono::steady_clock::now() > deadline; }

[[noreturn]] void reject_late();

void say(const std::string& text) {
  std::string line = "pkunzip: " + ascii::printable(text) + "\n";
  std::fputs(line.c_str(), stderr);
}

[[noreturn]] void finish(int code) {
  if (!private_dir.empty()) {
    int e = fs::remove_tree(private_dir);
    if (e != 0) say("cannot remove the temporary folder " + private_dir + ": " + fs::describe(e));
    private_dir.clear();
  }
  for (const std::string& m : moved) fs::remove_file(m);
  moved.clear();
  if (int sig = proc::stop_signal()) proc::end_by_signal(sig);
  std::fflush(stderr);
  std::exit(code);
}

[[noreturn]] void cannot_work(const std::string& text) {
  say(text);
  faultrecord::leave("pkunzip", text);
  finish(kCannotWork);
}

[[noreturn]] void reject(const std::string& text) {
  say(upload + " " + text);
  finish(kRejected);
}

void check_stop() {
  if (proc::stop_signal()) finish(kCannotWork);
}

// --- Formats -------------------------------------------------------------

enum class Format { kUnknown, kZip, k7z, kArj, kLzh, kCab, kTar, kGzip, kBzip2, kXz, kRar, kAce };

struct FormatInfo {
  const char* name;
  const char* seven_type;  // 7zz's -t name; null: not tested here
};

FormatInfo info(Format f) {
  switch (f) {
    case Format::kZip: return {"zip", "zip"};
    case Format::k7z: return {"7z", "7z"};
    case Format::kArj: return {"arj", "arj"};
    case Format::kLzh: return {"lzh", "lzh"};  // lhasa's, not 7zz's
    case Format::kCab: return {"cab", "cab"};
    case Format::kTar: return {"tar", "tar"};
    case Format::kGzip: return {"gzip", "gzip"};
    case Format::kBzip2: return {"bzip2", "bzip2"};
    case Format::kXz: return {"xz", "xz"};
    case Format::kRar: return {"rar", nullptr};
    case Format::kAce: return {"ace", nullptr};
    case Format::kUnknown: break;
  }
  return {"unknown", nullptr};
}

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(le16(p)) | static_cast<uint32_t>(le16(p + 2)) << 16;
}
uint64_t le64(const unsigned char* p) {
  return static_cast<uint64_t>(le32(p)) | static_cast<uint64_t>(le32(p + 4)) << 32;
}

// Reads n bytes at `at`; false when the file ends first. An error of the
// disk is the machine's.
bool read_exact(fs::InputFile& f, uint64_t at, void* buf, size_t n) {
  size_t got = 0;
  int e = f.read_at(at, static_cast<char*>(buf), n, got);
  if (e != 0) cannot_work("cannot read " + upload + ": " + fs::describe(e));
  return got == n;
}

constexpr size_t kEndRecord = 22;
constexpr size_t kMaxComment = 65535;

// Where a zip's end record begins, or -1: the last signature of one in the
// file's final bytes whose record and comment fit in the file.
int64_t find_zip_end(fs::InputFile& f) {
  uint64_t size = f.size();
  if (size < kEndRecord) return -1;
  size_t tail = static_cast<size_t>(std::min<uint64_t>(size, kEndRecord + kMaxComment));
  std::vector<unsigned char> buf(tail);
  if (!read_exact(f, size - tail, buf.data(), tail)) return -1;
  for (size_t i = tail - kEndRecord + 1; i-- > 0;) {
    if (std::memcmp(&buf[i], "PK\5\6", 4) == 0 && i + kEndRecord + le16(&buf[i + 20]) <= tail)
      return static_cast<int64_t>(size - tail + i);
  }
  return -1;
}

Format sniff(fs::InputFile& f) {
  unsigned char head[512] = {};
  size_t got = 0;
  int e = f.read_at(0, reinterpret_cast<char*>(head), sizeof head, got);
  if (e != 0) cannot_work("cannot read " + upload + ": " + fs::describe(e));
  auto at = [&](size_t off, std::string_view sig) {
    return got >= off + sig.size() && std::memcmp(head + off, sig.data(), sig.size()) == 0;
  };
  if (at(0, "PK\3\4") || at(0, "PK\5\6") || at(0, "PK\7\x08PK")) return Format::kZip;
  if (at(0, "7z\xBC\xAF\x27\x1C")) return Format::k7z;
  if (at(0, "Rar!\x1A\x07")) return Format::kRar;
  if (at(7, "**ACE**")) return Format::kAce;
  if (at(0, "\x60\xEA")) return Format::kArj;
  if (got >= 7 && head[2] == '-' && head[3] == 'l' && (head[4] == 'h' || head[4] == 'z') &&
      head[6] == '-')
    return Format::kLzh;
  if (at(0, std::string_view("MSCF\0\0\0\0", 8))) return Format::kCab;
  if (at(257, "ustar")) return Format::kTar;
  if (at(0, "\x1F\x8B")) return Format::kGzip;
  if (at(0, "BZh")) return Format::kBzip2;
  if (at(0, std::string_view("\xFD" "7zXZ\0", 6))) return Format::kXz;
  // A zip behind a program that unpacks it (a self-extracting archive).
  if (find_zip_end(f) >= 0) return Format::kZip;
  return Format::kUnknown;
}

// --- The zip directory ---------------------------------------------------

// What a zip's central directory declares, read before any tool runs: the
// bounds and the packing methods decide whether and with what it is
// tested.
struct ZipFacts {
  uint64_t members = 0;
  uint64_t declared_bytes = 0;
  bool needs_7zz = false;  // a method that unzip lacks and 7zz knows
  std::string needs_7zz_member;
  std::string needs_7zz_method;
};

const char* zip_method_name(unsigned m) {
  switch (m) {
    case 2: case 3: case 4: case 5: return "reduce";
    case 7: return "tokenize";
    case 10: return "PKWARE DCL implode";
    case 14: return "lzma";
    case 18: return "IBM TERSE";
    case 19: return "IBM LZ77";
    case 20: case 93: return "zstd";
    case 94: return "mp3";
    case 95: return "xz";
    case 96: return "jpeg";
    case 97: return "wavpack";
    case 98: return "ppmd";
    case 99: return "AES encryption";
    default: return "an unknown method";
  }
}

bool unzip_knows(unsigned m) { return m == 0 || m == 1 || m == 6 || m == 8 || m == 9 || m == 12; }
bool seven_knows(unsigned m) { return unzip_knows(m) || m == 14 || m == 95 || m == 98; }

// A name with a `..` part would lead out of the folder it is unpacked in.
bool leads_out(std::string_view name) {
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

ZipFacts read_zip(fs::InputFile& f) {
  ZipFacts z;
  int64_t end_at = find_zip_end(f);
  if (end_at < 0) reject("is damaged: it has no zip end record");
  unsigned char e[kEndRecord];
  read_exact(f, static_cast<uint64_t>(end_at), e, sizeof e);
  uint64_t entries = le16(e + 10);
  uint64_t dir_size = le32(e + 12);
  uint64_t dir_offset = le32(e + 16);
  uint64_t dir_end = static_cast<uint64_t>(end_at);
  if (le16(e + 4) != 0 && le16(e + 4) != 0xFFFF)
    reject("is one part of a zip archive split over several files, which cannot be tested alone");
  bool zip64 = entries == 0xFFFF || dir_size == 0xFFFFFFFF || dir_offset == 0xFFFFFFFF;
  if (zip64) {
    // A zip64 archive: its locator stands right before the end record and
    // gives the place of the zip64 end record, which bytes in front of the
    // archive shift; the record may carry data of its own after its fields.
    unsigned char loc[20], rec[56];
    if (end_at < 20 || !read_exact(f, static_cast<uint64_t>(end_at) - 20, loc, sizeof loc) ||
        std::memcmp(loc, "PK\6\7", 4) != 0)
      reject("is damaged: its zip64 end record locator is missing");
    uint64_t loc_at = static_cast<uint64_t>(end_at) - 20;
    uint64_t rec_at = le64(loc + 8);
    auto record_at = [&](uint64_t at) {
      return at <= loc_at && loc_at - at >= sizeof rec && read_exact(f, at, rec, sizeof rec) &&
             std::memcmp(rec, "PK\6\6", 4) == 0 && le64(rec + 4) == loc_at - at - 12;
    };
    if (!record_at(rec_at)) {
      rec_at = loc_at - sizeof rec;
      if (!record_at(rec_at)) reject("is damaged: its zip64 end record is missing");
    }
    entries = le64(rec + 32);
    dir_size = le64(rec + 40);
    dir_offset = le64(rec + 48);
    dir_end = rec_at;
  }
  if (entries > bounds.max_members)
    reject("holds " + std::to_string(entries) + " members, more than the bound of " +
           std::to_string(bounds.max_members) + " (FILEAREA_UNPACK_MAX_MEMBERS)");
  if (dir_size > dir_end || dir_offset > dir_end - dir_size)
    reject("is damaged: its central directory is not where its end record says");
  // Bytes in front of the archive (a self-extracting program) shift every
  // offset; the directory ends where the end record begins.
  uint64_t at = dir_end - dir_size;
  std::string name;
  while (at < dir_end) {
    unsigned char h[46];
    if (dir_end - at < sizeof h || !read_exact(f, at, h, sizeof h) ||
        std::memcmp(h, "PK\1\2", 4) != 0)
      reject("is damaged: its central directory is broken at entry " +
             std::to_string(z.members + 1));
    unsigned flags = le16(h + 8), method = le16(h + 10);
    uint64_t size = le32(h + 24);
    size_t name_len = le16(h + 28), extra_len = le16(h + 30), comment_len = le16(h + 32);
    uint64_t next = at + sizeof h + name_len + extra_len + comment_len;
    name.resize(name_len);
    std::vector<unsigned char> extra(extra_len);
    if (next > dir_end || !read_exact(f, at + sizeof h, name.data(), name_len) ||
        !read_exact(f, at + sizeof h + name_len, extra.data(), extra_len))
      reject("is damaged: its central directory is cut short");
    if (size == 0xFFFFFFFF) {
      // The real size stands first in the zip64 extra field.
      for (size_t x = 0; x + 4 <= extra_len;) {
        size_t len = le16(&extra[x + 2]);
        if (le16(&extra[x]) == 1 && len >= 8 && x + 4 + 8 <= extra_len) size = le64(&extra[x + 4]);
        x += 4 + len;
      }
    }
    ++z.members;
    if (z.members > bounds.max_members)
      reject("holds more members than the bound of " + std::to_string(bounds.max_members) +
             " (FILEAREA_UNPACK_MAX_MEMBERS)");
    if ((flags & 1) != 0 || method == 99)
      reject("holds the encrypted member " + name + ", which can be neither tested nor scanned");
    if (leads_out(name)) reject("holds the member " + name + ", whose name leads out of its folder");
    if (!seven_knows(method))
      reject("could not be tested: its member " + name + " is packed with " +
             zip_method_name(method) + " (method " + std::to_string(method) +
             "), which neither unzip " + tool_source("unzip") + " nor 7zz " + tool_source("7zz") +
             " unpacks");
    if (!unzip_knows(method) && !z.needs_7zz) {
      z.needs_7zz = true;
      z.needs_7zz_member = name;
      z.needs_7zz_method = zip_method_name(method);
    }
    z.declared_bytes = size > UINT64_MAX - z.declared_bytes ? UINT64_MAX : z.declared_bytes + size;
    at = next;
  }
  // Some packers count more than 65535 members without zip64, modulo 65536.
  if (z.members != entries && (zip64 || (z.members & 0xFFFF) != entries))
    reject("is damaged: its end record counts " + std::to_string(entries) +
           " members, its central directory " + std::to_string(z.members));
  return z;
}

// --- Testing and unpacking -----------------------------------------------

struct Tool {
  std::string program;  // its path
  std::string name;     // in messages
  std::vector<std::string> stream;   // arguments that unpack every member to standard output
  std::vector<std::string> extract;  // arguments that unpack into the folder `{}`
  int worst_good = 0;                // exit codes up to this mean success
  // Arguments of a test of its own, for a tool whose unpacking to standard
  // output checks no CRC; none: the unpacking does.
  std::vector<std::string> check = {};
};

std::string bound_text(uint64_t limit) {
  return "more than the bound of " + std::to_string(limit) +
         " bytes (FILEAREA_UNPACK_MAX_BYTES, FILEAREA_UNPACK_MAX_RATIO)";
}

// The first lines of what a tool said, for a message.
std::string gist(const std::string& said) {
  std::string s;
  size_t start = 0;
  for (int lines = 0; lines < 3 && start < said.size();) {
    size_t end = said.find('\n', start);
    if (end == std::string::npos) end = said.size();
    std::string_view l(said.data() + start, end - start);
    while (!l.empty() && (l.front() == ' ' || l.back() == '\r' || l.back() == ' '))
      l = l.front() == ' ' ? l.substr(1) : l.substr(0, l.size() - 1);
    if (!l.empty()) {
      if (!s.empty()) s += " / ";
      s += l;
      ++lines;
    }
    start = end + 1;
  }
  return s.empty() ? std::string("nothing") : s;
}

bool keep_some(std::string& into, std::string_view text) {
  if (into.size() < 4096) into.append(text.substr(0, 4096 - into.size()));
  return true;
}

void reject_late() {
  reject("could not be tested: testing and unpacking it took longer than the bound of " +
         std::to_string(bounds.max_seconds) + " seconds (FILEAREA_UNPACK_MAX_SECONDS)");
}

// Runs the tool's test and returns the bytes it unpacked.
uint64_t test(const Tool& t, const std::vector<std::string>& args, uint64_t limit) {
  uint64_t bytes = 0;
  std::string said;
  proc::Command c;
  c.program = t.program;
  c.args = args;
  c.out = [&](std::string_view data) {
    bytes += data.size();
    return bytes <= limit;
  };
  c.err = [&](std::string_view text) { return keep_some(said, text); };
  bool late = false;
  c.watch = [&] { return !(late = past_deadline()); };
  proc::Outcome o = proc::run(c);
  check_stop();
  if (o.end == proc::End::kNotStarted)
    cannot_work("cannot start " + t.program + ": " + fs::describe(o.code));
  if (late) reject_late();
  if (o.end == proc::End::kWatch) reject("unpacks to " + bound_text(limit));
  if (o.end == proc::End::kExited && o.code <= t.worst_good) return bytes;
  // Running out of memory is no damage, but an upload can ask for any
  // amount (a 7z its dictionary size): it could not be tested, and it must
  // not stop the testing of the others.
  if (o.end == proc::End::kExited && ((t.name == "unzip" && o.code >= 4 && o.code <= 7) ||
                                      (t.name == "7zz" && o.code == 8)))
    reject("could not be tested: " + t.name + " ran out of memory: " + gist(said));
  if (o.end == proc::End::kExited && t.name == "7zz" && o.code == 7)
    cannot_work(t.name + " did not take its command line: " + gist(said));
  std::string how = o.end == proc::End::kExited ? "ended with " + std::to_string(o.code)
                                                : "crashed (signal " + std::to_string(o.code) + ")";
  reject("is damaged: " + t.name + " " + how + ": " + gist(said));
}

// A failure that is no bound's and no damage's (the test passed) is the
// machine's when the folder lacks the room the upload needs (its bytes as
// the test counted them, a block for each member) or takes no new file.
// What the tool said is no evidence: it quotes member names, which the
// uploader chose.
bool machine_fault(uint64_t needed) {
  uint64_t free = 0;
  if (fs::free_bytes(private_dir, free) != 0 || free < needed) return true;
  return fs::write_file(fs::join(private_dir, ".probe"), std::string(65536, '\0')) != 0;
}

void extract(const Tool& t, uint64_t limit, uint64_t bytes) {
  int e = fs::make_temp_dir("pkunzip.", private_dir);
  if (e != 0) cannot_work("cannot make a temporary folder: " + fs::describe(e));
  std::vector<std::string> args;
  for (const std::string& a : t.extract) {
    size_t at = a.find("{}");
    args.push_back(at == std::string::npos ? a : a.substr(0, at) + private_dir + a.substr(at + 2));
  }
  bool too_many = false, too_big = false;
  uint64_t members = 0;
  std::string said;
  proc::Command c;
  c.program = t.program;
  c.args = args;
  c.file_bytes = limit;
  c.err = [&](std::string_view text) { return keep_some(said, text); };
  c.out = c.err;
  bool late = false;
  c.watch = [&] {
    if ((late = past_deadline())) return false;
    uint64_t written = 0;
    members = 0;
    fs::walk(private_dir, [&](const fs::Entry& en) {
      written += en.size;
      too_many = ++members > bounds.max_members;
      too_big = written > limit;
      return !too_many && !too_big;
    });
    return !too_many && !too_big;
  };
  proc::Outcome o = proc::run(c);
  check_stop();
  if (o.end == proc::End::kNotStarted)
    cannot_work("cannot start " + t.program + ": " + fs::describe(o.code));
  if (late) reject_late();
  // A quick tool may end before the first look: one more, at its end.
  c.watch();
  if (too_many)
    reject("holds more members than the bound of " + std::to_string(bounds.max_members) +
           " (FILEAREA_UNPACK_MAX_MEMBERS)");
  if (too_big || o.end == proc::End::kFileLimit) reject("unpacks to " + bound_text(limit));
  if (o.end == proc::End::kExited && o.code <= t.worst_good) return;
  std::string how = o.end == proc::End::kExited ? "ended with " + std::to_string(o.code)
                                                : "crashed (signal " + std::to_string(o.code) + ")";
  if (machine_fault(bytes + (members + 16) * 4096))
    cannot_work("cannot unpack " + upload + " into the temporary folder " + private_dir + ": " +
                t.name + " " + how + ": " + gist(said));
  reject("could not be unpacked, though its test passed: " + t.name + " " + how + ": " +
         gist(said));
}

// Moves every plain file of the private folder into `dir`. A name that is
// already taken gets .1, .2... appended, so that no file of the archive
// hides another from the scanner. Links, devices and folders are left
// behind.
void flatten(const std::string& dir) {
  std::unordered_map<std::string, unsigned> taken;
  int e = fs::walk(private_dir, [&](const fs::Entry& en) {
    check_stop();
    if (en.kind != fs::Kind::kFile) return true;
    std::string base(en.name.substr(0, 200));
    unsigned& n = taken[base];
    while (true) {
      std::string target = fs::join(dir, n == 0 ? base : base + "." + std::to_string(n));
      ++n;
      int m = fs::move_file(en.path, target);
      if (m == 0) {
        moved.push_back(target);
        return true;
      }
      if (!fs::is_exists(m))
        cannot_work("cannot move " + en.path + " to " + target + ": " + fs::describe(m));
    }
  });
  if (e != 0) cannot_work("cannot read the temporary folder " + private_dir + ": " + fs::describe(e));
}

std::string find_tool(const std::string& name) {
  std::string path = proc::find(name);
#ifdef _WIN32
  // 7-Zip for Windows names its console program 7z.exe; it takes the same
  // command line.
  if (path.empty() && name == "7zz") path = proc::find("7z");
#endif
  return path;
}

// The upload as a tool's argument: never one that looks like an option.
std::string as_argument(const std::string& path) { return path[0] == '-' ? "./" + path : path; }

// Zip is the format of nearly every upload: a machine with neither of its
// tools cannot check uploads at all.
const std::string kNoZipTool = "neither unzip " + tool_source("unzip") + " nor 7zz " +
                               tool_source("7zz") + " is installed";

Tool unzip_tool(const std::string& path) {
  // unzip's 1 is a warning: bytes in front of the archive, say, which a
  // self-extracting archive has; the directory was checked here already.
  // A member of a name taken before keeps the earlier one as NAME~ (-B),
  // so that no member hides another from the scanner.
  return {path, "unzip", {"-p", as_argument(upload)}, {"-qq", "-o", "-B", as_argument(upload), "-d", "{}"}, 1};
}

Tool seven_tool(const std::string& path, const char* type) {
  std::string t = std::string("-t") + type;
  // A password that no archive has: an encrypted member fails its test
  // instead of waiting for one. A member of a name taken before is renamed
  // (-aou), so that no member hides another from the scanner.
  std::string p = "-p-filearea-no-password-";
  return {path, "7zz",
          {"x", "-so", "-y", "-bd", p, t, "--", as_argument(upload)},
          {"x", "-y", "-aou", "-bd", "-bso0", "-bsp0", p, t, "-o{}", "--", as_argument(upload)},
          0};
}

// lhasa knows every lzh method of the DOS years (7zz lacks -lh1-, say),
// but its p command checks no CRC: its own test does.
Tool lhasa_tool(const std::string& path) {
  return {path, "lhasa", {"pq", as_argument(upload)}, {"xqfw={}", as_argument(upload)}, 0,
          {"tq", as_argument(upload)}};
}

int unpack(const std::string& dir) {
  fs::Kind kind;
  int e = fs::kind_of(dir, kind);
  if (e != 0) cannot_work("cannot look at the work folder " + dir + ": " + fs::describe(e));
  if (kind == fs::Kind::kMissing) cannot_work("there is no work folder " + dir);
  if (kind != fs::Kind::kDir) cannot_work("the work folder " + dir + " is not a folder");
  std::vector<std::string> names;
  bool more = false;
  e = fs::some_names(dir, 3, names, more);
  if (e != 0) cannot_work("cannot read the work folder " + dir + ": " + fs::describe(e));
  if (!names.empty()) {
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    cannot_work("the work folder " + dir + " is not empty: it holds " + list +
                (more ? " and more" : "") +
                "; what is left there would be tested with this upload");
  }

  fs::InputFile f;
  e = f.open(upload);
  if (fs::is_missing(e)) reject("does not exist");
  if (e != 0) cannot_work("cannot open " + upload + ": " + fs::describe(e));
  if (!f.is_plain()) reject("is not a file");
  if (f.size() == 0) reject("is empty");

  Format format = sniff(f);
  FormatInfo fi = info(format);
  if (format == Format::kUnknown)
    reject("is no archive of a kind tested here (zip, 7z, arj, lzh, cab, tar, gzip, bzip2, xz)");
  if (!fi.seven_type)
    reject(std::string("could not be tested: ") + fi.name +
           " archives are tested by no tool " + tool_source(""));
  uint64_t limit = bounds.bytes_for(f.size());
  Tool tool;
  if (format == Format::kZip) {
    ZipFacts z = read_zip(f);
    if (z.declared_bytes > limit)
      reject("unpacks to " + std::to_string(z.declared_bytes) + " bytes, " + bound_text(limit));
    if (z.needs_7zz) {
      std::string seven = find_tool("7zz");
      if (seven.empty())
        reject("could not be tested: its member " + z.needs_7zz_member + " is packed with " +
               z.needs_7zz_method + ", which only 7zz " + tool_source("7zz") +
               " unpacks here, and 7zz is not installed");
      tool = seven_tool(seven, fi.seven_type);
    } else if (std::string unzip = find_tool("unzip"); !unzip.empty()) {
      tool = unzip_tool(unzip);
    } else if (std::string seven = find_tool("7zz"); !seven.empty()) {
      // Every method unzip knows, 7zz knows too (7-Zip is what a Windows
      // machine has more often).
      tool = seven_tool(seven, fi.seven_type);
    } else {
      cannot_work(kNoZipTool);
    }
  } else if (format == Format::kLzh) {
    std::string lhasa = find_tool("lhasa");
    if (lhasa.empty())
      reject("could not be tested: lzh archives are tested by lhasa " + tool_source("lhasa") +
             ", which is not installed");
    tool = lhasa_tool(lhasa);
  } else {
    std::string seven = find_tool("7zz");
    if (seven.empty())
      reject(std::string("could not be tested: ") + fi.name +
             " archives are tested by 7zz " + tool_source("7zz") + ", which is not installed");
    tool = seven_tool(seven, fi.seven_type);
  }
  if (!tool.check.empty()) test(tool, tool.check, limit);
  uint64_t bytes = test(tool, tool.stream, limit);
  extract(tool, limit, bytes);
  flatten(dir);
  moved.clear();  // they stay
  finish(kUnpacked);
}

// --- The self-check ------------------------------------------------------

uint32_t crc32(std::string_view data) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// A zip archive of one stored file.
std::string stored_zip(const std::string& name, const std::string& data) {
  uint32_t crc = crc32(data), size = static_cast<uint32_t>(data.size());
  auto common = [&](std::string& s) {
    put16(s, 10);  // version needed
    put16(s, 0);   // flags
    put16(s, 0);   // stored
    put32(s, 0x00210000);  // 1 January 1980
    put32(s, crc);
    put32(s, size);
    put32(s, size);
    put16(s, static_cast<uint32_t>(name.size()));
    put16(s, 0);
  };
  std::string z = "PK\3\4";
  common(z);
  z += name + data;
  std::string dir = "PK\1\2";
  put16(dir, 20);  // made by
  common(dir);
  put16(dir, 0);
  put16(dir, 0);
  put16(dir, 0);
  put32(dir, 0);
  put32(dir, 0);  // the local header's offset
  dir += name;
  uint32_t dir_at = static_cast<uint32_t>(z.size());
  z += dir;
  z += "PK\5\6";
  put32(z, 0);
  put16(z, 1);
  put16(z, 1);
  put32(z, static_cast<uint32_t>(dir.size()));
  put32(z, dir_at);
  put16(z, 0);
  return z;
}

int self_check(const char* self) {
  if (find_tool("unzip").empty() && find_tool("7zz").empty()) cannot_work(kNoZipTool);
  std::string me = proc::find(self);
  if (me.empty()) cannot_work(std::string("cannot find this program (") + self + ")");
  int e = fs::make_temp_dir("pkunzip-check.", private_dir);
  if (e != 0) cannot_work("cannot make a temporary folder: " + fs::describe(e));
  const std::string data = "self-check\r\n";
  std::string archive = fs::join(private_dir, "probe.zip");
  std::string out = fs::join(private_dir, "out");
  e = fs::write_file(archive, stored_zip("sub/probe.txt", data));
  if (e != 0) cannot_work("cannot write a probe archive: " + fs::describe(e));
  e = fs::make_dir(out);
  if (e != 0) cannot_work("cannot make a folder: " + fs::describe(e));
  std::string said;
  proc::Command c;
  c.program = me;
  c.args = {archive, out};
  c.err = [&](std::string_view text) { return keep_some(said, text); };
  proc::Outcome o = proc::run(c);
  check_stop();
  fs::InputFile got;
  std::string back(data.size() + 1, '\0');
  size_t n = 0;
  bool same = o.end == proc::End::kExited && o.code == 0 &&
              got.open(fs::join(out, "probe.txt")) == 0 &&
              got.read_at(0, back.data(), back.size(), n) == 0 && back.substr(0, n) == data;
  if (!same) cannot_work("does not unpack a small zip archive as it should: " + gist(said));
  finish(kUnpacked);
}

void usage(std::FILE* to) {
  std::fputs(
      "usage: pkunzip ARCHIVE DIR   test ARCHIVE and unpack its files into the empty folder DIR\n"
      "       pkunzip --self-check  check that this machine can test and unpack\n"
      "Exit codes: 0 unpacked, 1 damaged or not testable, 2 wrong usage, 126 a fault of the\n"
      "machine. The bounds FILEAREA_UNPACK_MAX_BYTES, FILEAREA_UNPACK_MAX_MEMBERS and\n"
      "FILEAREA_UNPACK_MAX_RATIO stop archives that unpack to too much, and\n"
      "FILEAREA_UNPACK_MAX_SECONDS one that takes too long to test and unpack. The\n"
      "unpacking goes through a private folder under TMPDIR. Exit code 126 is also\n"
      "recorded in toolfail.lst in the current folder (not by a self-check, which sets\n"
      "FILEAREA_SELF_CHECK for itself and what it runs). See pkunzip(1).\n",
      to);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    usage(stdout);
    return kUnpacked;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("pkunzip (file area tools) %s\n", rt::kVersion);
    return kUnpacked;
  }
  std::string why;
  if (argc == 2 && std::strcmp(argv[1], "--self-check") == 0) faultrecord::self_check();
  if (!adapters::read_bounds(bounds, why)) cannot_work(why);
  deadline = std::chrono::steady_clock::now() +
             std::chrono::seconds(bounds.max_seconds > 100000000 ? 100000000 : bounds.max_seconds);
  proc::catch_stop_signals();
  if (argc == 2 && std::strcmp(argv[1], "--self-check") == 0) return self_check(argv[0]);
  if (argc != 3 || argv[1][0] == '\0' || argv[2][0] == '\0') {
    usage(stderr);
    return kUsage;
  }
  upload = argv[1];
  return unpack(argv[2]);
}
