// The run's context: its state, the files written into DIR and their
// names, and the ways it ends for the upload, with its verdict line.
#include "tools/adapters/unpack/context.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "area/faultrecord.h"
#include "base/ascii.h"
#include "base/block.h"

namespace unpack {

Context& ctx() {
  static Context c;
  return c;
}

bool past_deadline() { return std::chrono::steady_clock::now() > ctx().deadline; }

namespace {

// Appends the verdict line where FILEAREA_VERDICT_FILE says; an upload
// that ended with a fault of the machine has none, and neither has a
// self-check or the probe it unpacks (FILEAREA_SELF_CHECK), which are no
// uploads.
void write_verdict() {
  host::Host& h = host::current();
  std::optional<std::string> path = h.env(records::kVerdictVariable);
  if (!path || path->empty() || h.env(faultrecord::kSelfCheckVariable)) return;
  ctx().verdict.line = h.env(records::kBatchLineVariable).value_or("");
  ctx().verdict.upload = ctx().upload;
  std::string line = records::status_line(records::fields_of(ctx().verdict));
  host::Handle f = host::kNoFile;
  size_t put = 0;
  host::Error e = h.open(*path, host::OpenMode::kAppend, f);
  if (!e) e = h.write(f, line.data(), line.size(), put);
  if (f != host::kNoFile) {
    host::Error closed = h.close(f);
    if (!e) e = closed;
  }
  if (e) say("cannot append the verdict line to " + *path + ": " + host::describe(e));
}

}  // namespace

// Every way out: the private folder goes, and so does every file in DIR
// unless the upload was unpacked.
void tidy(int code) {
  host::Host& h = host::current();
  if (code == kUnpacked || code == kRejected) {
    if (code == kRejected) ctx().verdict.outcome = records::kDamagedUpload;
    write_verdict();
  }
  if (!ctx().private_dir.empty()) {
    if (host::Error e = h.remove_tree(ctx().private_dir))
      say("cannot remove the temporary folder " + ctx().private_dir + ": " + host::describe(e));
    ctx().private_dir.clear();
  }
  if (code != kUnpacked)
    for (const Written& w : ctx().written) h.remove_file(host::join_path(ctx().work, w.name));
  ctx().written.clear();
}

[[noreturn]] void reject(const std::string& text) {
  say(ctx().subject + " " + text);
  ctx().verdict.why = ctx().subject + " " + text;
  finish(kRejected);
}

void check_stop() {
  if (host::stop_signal()) finish(command::kCannotWork);
}

[[noreturn]] void reject_late() {
  reject("could not be tested: testing and unpacking it took longer than the bound of " +
         std::to_string(ctx().bounds.max_seconds) + " seconds (FILEAREA_UNPACK_MAX_SECONDS)");
}

std::string bound_text(uint64_t limit) {
  return "more than the bound of " + std::to_string(limit) +
         " bytes (FILEAREA_UNPACK_MAX_BYTES, FILEAREA_UNPACK_MAX_RATIO)";
}

[[noreturn]] void reject_members() {
  reject("holds more members than the bound of " + std::to_string(ctx().bounds.max_members) +
         " (FILEAREA_UNPACK_MAX_MEMBERS)");
}

[[noreturn]] void reject_bytes() { reject("unpacks to " + bound_text(ctx().byte_bound)); }

// Takes what a part of the upload declares it unpacks to from what is left.
void charge(uint64_t members, uint64_t bytes) {
  if (members > ctx().members_left) reject_members();
  if (bytes > ctx().bytes_left) reject("unpacks to " + std::to_string(bytes) + " bytes, " + bound_text(ctx().byte_bound));
  ctx().members_left -= members;
  ctx().bytes_left -= bytes;
}

// --- Names in DIR --------------------------------------------------------

// The last part of a member's path as a file name that every host takes
// alike: letters, digits and a few marks kept, any other byte `_`, no
// trailing dot or blank, no device name of DOS, at most 200 bytes.
std::string safe_name(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  size_t slash = path.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::string name;
  for (char c : base.substr(0, 200)) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::strchr(" !#$%&'()+,-.;=@[]^_`{}~", c) != nullptr;
    name += keep && c != '\0' ? c : '_';
  }
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.back() = '_';
  if (name.empty()) name.assign(1, '_');
  std::string stem = name.substr(0, name.find('.'));
  ascii::upper_in_place(stem);
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
  bool device = std::find(std::begin(kDevices), std::end(kDevices), stem) != std::end(kDevices) ||
                ((stem.starts_with("COM") || stem.starts_with("LPT")) && stem.size() == 4 &&
                 stem[3] >= '0' && stem[3] <= '9');
  return device ? "_" + name : name;
}

// A name in DIR that no file of this upload has: `base`, else base.1,
// base.2... (in any letter case, as on a host that ignores it).
std::string take_name(const std::string& base) {
  std::string name = base;
  for (unsigned n = 1; !ctx().taken.insert(ascii::lowered(name)).second; ++n) name = base + "." + std::to_string(n);
  return name;
}

// --- Plain files and untested uploads -------------------------------------

// Copies the first `n` bytes of `src` into DIR under a name of its own.
// `may_be_archive`: whether it is to be looked at as one.
void copy_into(Source& src, uint64_t n, const std::string& own_name, const std::string& member,
               bool may_be_archive) {
  std::string name = take_name(safe_name(own_name));
  NewFile out(host::join_path(ctx().work, name));
  ctx().written.push_back({name, n, member, false, may_be_archive});
  std::vector<char> buf(base::kBlock);
  for (uint64_t at = 0; at < n;) {
    check_stop();
    size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), n - at));
    size_t got = 0;
    if (src.reader()(at, buf.data(), want, got) != 0) src.read_failed();
    if (got == 0) cannot_work("cannot read " + src.path() + ": it changed while it was read");
    if (!out.write(buf.data(), got)) out.failed();
    at += got;
  }
  out.close();
}

// The upload's own name, for the copy of it in DIR.
std::string upload_name() {
  size_t sep = ctx().upload.find_last_of("/\\");
  return sep == std::string::npos ? ctx().upload : ctx().upload.substr(sep + 1);
}

// An upload that no tool here can test: it is written into DIR whole, for
// the scanner to look at as it is, and passes on to the night as untested
// (exit 0; its verdict line tells). `package` would test it.
[[noreturn]] void untested(const std::string& format, const std::string& package, const std::string& why) {
  std::string text = ctx().subject + " untested: " + (format.empty() ? "" : format + " archive: ") + why +
                     (package.empty() ? "" : " (package " + package + " would test it)");
  say(text);
  ctx().verdict.outcome = records::kUntested;
  // The format no tool here tested (an inner archive's, where one is).
  if (!format.empty()) ctx().verdict.format = format;
  ctx().verdict.package = package;
  ctx().verdict.why = text;
  Source src(ctx().upload);
  copy_into(src, src.size(), upload_name(), "the upload as it is");
  check_work_folder();
  ctx().written.clear();
  finish(kUnpacked);
}

// DIR holds what was written and nothing else: no other program wrote
// there while the upload was unpacked.
void check_work_folder() {
  std::map<std::string, uint64_t> expected;
  for (const Written& w : ctx().written)
    if (!w.gone) expected[w.name] = w.size;
  std::string odd;
  size_t found = 0;
  host::Error e = host::current().walk(ctx().work, [&](const host::Entry& en) {
    auto it = expected.find(std::string(en.name));
    if (en.kind != host::Kind::kFile || en.path != host::join_path(ctx().work, std::string(en.name)) ||
        it == expected.end() || it->second != en.size)
      odd = en.path;
    ++found;
    return odd.empty();
  });
  if (e) cannot_work("cannot read the work folder " + ctx().work + ": " + host::describe(e));
  if (!odd.empty() || found != expected.size())
    cannot_work("the work folder " + ctx().work + " changed while " + ctx().upload + " was unpacked" +
                (odd.empty() ? "" : ": " + odd));
}

}  // namespace unpack
