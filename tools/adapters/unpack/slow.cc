// The slow path (ways.h).
#include "tools/adapters/unpack/ways.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "base/block.h"
#include "tools/adapters/archive/inflate.h"
#include "tools/adapters/unpack/drivers.h"

namespace unpack {

using archive::FormatRow;
using archive::Way;

// The slow path: each tool that opens a format the upload may be of
// unpacks it into a folder of its own; all that any of them wrote is then
// moved into DIR as plain files (a link as a file of its text, as a DOS
// unpacker writes it; a device or fifo never opened), identical files
// once.

namespace {

// Whether two files hold the same bytes.
bool same_bytes(const std::string& a, const std::string& b) {
  host::InputFile fa, fb;
  if (fa.open(a) || fb.open(b)) return false;
  if (fa.size() != fb.size()) return false;
  std::vector<char> ba(base::kBlock), bb(base::kBlock);
  for (uint64_t at = 0; at < fa.size();) {
    size_t ga = 0, gb = 0;
    if (fa.read_at(at, ba.data(), ba.size(), ga) || fb.read_at(at, bb.data(), bb.size(), gb)) return false;
    if (ga != gb || ga == 0 || std::memcmp(ba.data(), bb.data(), ga) != 0) return false;
    at += ga;
  }
  return true;
}

uint32_t crc_of_file(const std::string& path) {
  host::InputFile f;
  if (host::Error e = f.open(path)) cannot_work("cannot open " + path + ": " + host::describe(e));
  std::vector<char> buf(base::kBlock);
  uint32_t crc = 0;
  for (uint64_t at = 0; at < f.size();) {
    check_stop();
    size_t got = 0;
    if (host::Error e = f.read_at(at, buf.data(), buf.size(), got))
      cannot_work("cannot read " + path + ": " + host::describe(e));
    if (got == 0) break;
    crc = archive::crc32_of(crc, buf.data(), got);
    at += got;
  }
  return crc;
}

// Moves everything the tools wrote into DIR: files as they are, a link as
// a file of its text, identical files once; a device or fifo is left out
// with a note.
void flatten(const std::vector<ToolResult>& results, std::string& note) {
  host::Host& h = host::current();
  std::map<std::pair<uint64_t, uint32_t>, std::vector<std::string>> seen;  // DIR names by size and CRC
  uint64_t files = 0, bytes = 0, others = 0;
  for (const ToolResult& res : results) {
    std::vector<host::Entry> found;
    host::Error e = h.walk(res.folder, [&](const host::Entry& en) {
      if (en.kind != host::Kind::kDir) found.push_back(en);
      return true;
    });
    if (e) cannot_work("cannot read the temporary folder " + res.folder + ": " + host::describe(e));
    for (host::Entry& en : found) {
      check_stop();
      std::string relative = en.path.substr(res.folder.size() + 1);
      std::string from = en.path;
      if (en.kind == host::Kind::kLink) {
        std::string target;
        if (host::Error le = h.read_link(en.path, target))
          cannot_work("cannot read the link " + en.path + ": " + host::describe(le));
        from = en.path + ".link-text";
        if (host::Error we = h.write_new(from, target))
          cannot_work("cannot write " + from + ": " + host::describe(we));
        en.size = target.size();
      } else if (en.kind != host::Kind::kFile) {
        ++others;
        continue;
      }
      uint32_t crc = crc_of_file(from);
      std::vector<std::string>& same = seen[{en.size, crc}];
      bool known = false;
      for (const std::string& n : same) known = known || same_bytes(from, host::join_path(ctx().work, n));
      if (known) continue;
      if (++files > ctx().members_left) reject_members();
      bytes += en.size;
      if (bytes > ctx().bytes_left) reject_bytes();
      std::string name = take_name(safe_name(relative));
      std::string target = host::join_path(ctx().work, name);
      if (host::Error me = h.move_new(from, target))
        cannot_work("cannot move " + from + " to " + target + ": " + host::describe(me));
      ctx().written.push_back({name, en.size, relative});
      same.push_back(name);
    }
    h.remove_tree(res.folder);
  }
  if (others > 0)
    note += (note.empty() ? "" : "; ") + std::to_string(others) + " devices or fifos a tool made were left out";
  charge(files, bytes);
}

}  // namespace

Found slow_path(Source& src, const Candidates& c, bool inner, const std::string& cause) {
  ctx().verdict.way = "slow";
  std::vector<ToolResult> results;
  std::string missing_format, missing_package;
  for (const FormatRow* row : c.rows) {
    if (row->way == Way::kNone) {
      missing_format = row->name;
      continue;
    }
    bool any = false;
    bool is_signed = std::find(c.signed_rows.begin(), c.signed_rows.end(), row) != c.signed_rows.end();
    for (const std::string& name : tools_of(*row)) {
      // bsdtar takes whatever it can for an archive of any format (a text
      // for an mtree listing): it runs only where a signature says.
      if (name == "bsdtar" && !is_signed) continue;
      std::string program = find_tool(name);
      if (program.empty()) {
        if (missing_package.empty()) missing_package = archive::tool_row(name) ? archive::tool_row(name)->debian : name;
        continue;
      }
      any = true;
      if (past_deadline()) reject_late();
      results.push_back(run_driver({program, name}, *row, src.path()));
    }
    if (!any && missing_format.empty()) missing_format = row->name;
  }
  bool whole = false, opened = false, untestable = !missing_format.empty(), encrypted = false;
  std::string failures;
  for (const ToolResult& r : results) {
    whole = whole || r.whole;
    if (r.whole || r.failure.kind == Failure::kUncounted) continue;
    encrypted = encrypted || r.failure.kind == Failure::kEncrypted;
    opened = opened || r.failure.kind != Failure::kNotArchive;
    failures += (failures.empty() ? "" : "; ") + r.failure.text;
  }
  if (untestable) {
    for (ToolResult& r : results) host::current().remove_tree(r.folder);
    const FormatRow* row = nullptr;
    for (const FormatRow& f : archive::formats())
      if (missing_format == f.name) row = &f;
    untested(missing_format, missing_package.empty() ? (row && *row->debian ? row->debian : "") : missing_package,
             "no tool installed here opens it");
  }
  // Members no tool can write without the password: the archive is kept
  // whole, for the scanner, beside all the tools wrote.
  Found found = Found::kUnpacked;
  if (encrypted) {
    found = Found::kKeptWhole;
    whole = true;
    std::string note = ctx().subject + " holds encrypted members, kept whole in the archive";
    say(note);
    ctx().verdict.why += (ctx().verdict.why.empty() ? "" : "; ") + note;
    if (!inner) copy_into(src, src.size(), upload_name(), "the upload as it is, for its encrypted members");
  }
  if (!whole) {
    bool gap_or_crash = opened;
    for (const ToolResult& r : results)
      if (r.failure.kind == Failure::kDamage) gap_or_crash = false;
    if (gap_or_crash) {
      std::string pkg = c.rows.empty() ? "" : c.rows.front()->debian;
      untested(c.rows.front()->name, pkg, failures);
    }
    for (ToolResult& r : results) host::current().remove_tree(r.folder);
    if (!opened) {
      if (inner || !c.claimed) return Found::kNoArchive;
      reject("is damaged: its name or its first or last bytes say " + c.why + ", and no tool opens it: " + failures);
    }
    reject("is damaged: " + (cause.starts_with("no fast path") ? "" : cause + "; ") +
           "no tool unpacked it whole: " + failures);
  }
  std::string note = "slow path: " + cause;
  if (!failures.empty()) note += "; failed: " + failures;
  // What every tool wrote, whole or not, is scanned.
  flatten(results, note);
  if (ctx().verdict.why.empty()) ctx().verdict.why = note;
  return found;
}

}  // namespace unpack
