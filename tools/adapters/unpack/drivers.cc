// Each outside tool's driver on the slow path.
#include "tools/adapters/unpack/drivers.h"

#include <cstring>

#include "tools/adapters/archive/listing.h"
#include "tools/adapters/archive/lsarlisting.h"

namespace unpack {

using archive::FormatRow;
using archive::shown;

std::vector<std::string> tools_of(const FormatRow& row) {
  std::vector<std::string> names;
  std::string_view list = row.tools;
  while (!list.empty()) {
    size_t blank = list.find(' ');
    names.emplace_back(list.substr(0, blank));
    list.remove_prefix(blank == std::string_view::npos ? list.size() : blank + 1);
  }
  return names;
}

namespace {

// 7zz lists the members first: a name with a `..` part is refused (7zz
// drops such parts without a word, and another unpacker may not), and so
// are sizes past the bounds. (An absolute name loses its folders in DIR
// like any other.) (Whether 7zz finished is told by its unpacking's words,
// which follow: a listing of an archive without members has no end mark.)
void check_seven_names(const Tool& t, const FormatRow& row, const std::string& path, const std::string& type) {
  archive::Listing listing(ctx().members_left);
  Run l = run_tool(t, {"l", "-slt", "-mmt1", kNoPassword, type, "--", as_argument(path)}, "", ctx().members_left,
                   ctx().bytes_left, [&](std::string_view d) { return listing.feed(d); });
  listing.finish();
  if (listing.too_many()) reject_members();
  uint64_t declared = 0;
  for (const archive::ListedMember& m : listing.members()) {
    if (archive::leads_out(m.path))
      reject("holds the member " + shown(m.path) + ", whose name leads out of its folder");
    if (row.sizes_listed && m.kind == archive::ListedMember::kFile)
      declared = m.size > UINT64_MAX - declared ? UINT64_MAX : declared + m.size;
  }
  if (listing.members().size() > ctx().members_left) reject_members();
  if (declared > ctx().bytes_left) reject("unpacks to " + std::to_string(declared) + " bytes, " + bound_text(ctx().byte_bound));
}

// Whether the blank-separated `list` holds `word`.
bool has_word(std::string_view list, std::string_view word) {
  while (!list.empty()) {
    size_t blank = list.find(' ');
    if (list.substr(0, blank) == word) return true;
    list.remove_prefix(blank == std::string_view::npos ? list.size() : blank + 1);
  }
  return false;
}

// The name a tool that unpacks to its standard output writes under: the
// upload's, without the extension of its format.
std::string stream_name(const std::string& path) {
  size_t sep = path.find_last_of("/\\");
  std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name.empty() ? "data" : name;
}

// Whether a tool's failure on this format is a gap it is known to have
// (archive::ToolRow::gap): unar's on the rars before rar 5 and on ARC.
bool known_gap(const Tool& t, const FormatRow& row, const std::string& path) {
  const archive::ToolRow* tr = archive::tool_row(t.name);
  if (!tr || !*tr->gap) return false;
  std::string_view format = row.name;
  if (format == "arc") return true;
  if (format != "rar") return false;
  host::InputFile f;
  char head[8] = {};
  size_t got = 0;
  bool rar5 = f.open(path).ok() && f.read_at(0, head, sizeof head, got).ok() && got == 8 &&
              std::memcmp(head, "Rar!\x1A\x07\x01\x00", 8) == 0;
  return !rar5;
}

// lsar lists the members of what unar unpacks first: a name with a `..`
// part is refused (unar and nomarch rewrite such parts, arc refuses them).
void check_lsar_names(const std::string& path) {
  std::string lsar = find_tool("lsar");
  if (lsar.empty()) return;
  Tool t{lsar, "lsar"};
  archive::LsarListing listing(ctx().members_left);
  run_tool(t, {"-j", as_argument(path)}, "", ctx().members_left, ctx().bytes_left,
           [&](std::string_view d) { return listing.feed(d); });
  if (listing.too_many()) reject_members();
  for (const archive::ListedMember& m : listing.members())
    if (archive::leads_out(m.path))
      reject("holds the member " + shown(m.path) + ", whose name leads out of its folder");
}

ToolResult drive(const Tool& t, const FormatRow& row, const std::string& path) {
  ToolResult res;
  res.tool = t.name;
  std::string type = std::string("-t") + (row.seven_type ? row.seven_type : row.name);
  if (t.name == "7zz") check_seven_names(t, row, path, type);
  if (t.name == "unar") check_lsar_names(path);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!res.folder.empty()) host::current().remove_tree(res.folder);
    res.folder = new_run_folder();
    std::vector<std::string> args;
    SevenEnd seven;
    std::string failures;
    size_t lhasa_members = 0;
    Lines lhasa_lines([&](std::string_view l) {
      l = trimmed(l);
      if (l.ends_with("- Failure")) keep_some(failures, std::string(l) + "\n");
      if (l.ends_with("- Melted") || l.ends_with("- Extracted")) ++lhasa_members;
    });
    Lines* lines = nullptr;
    // A tool that unpacks to its standard output: what it writes goes into
    // a file of the folder.
    bool stream = t.name == "gzip" || t.name == "bzip2" || t.name == "xz" || t.name == "zstd";
    host::OutputFile stream_out;
    host::Error stream_error;
    std::string cwd;
    const std::string pw = kNoPassword.substr(3);
    if (t.name == "unzip") {
      args = {"-o", "-P", pw, as_argument(path), "-d", res.folder};
    } else if (t.name == "7zz") {
      args = {"x", "-y", "-aou", "-bd", "-bsp0", "-mmt1", kNoPassword, type, "-o" + res.folder, "--", as_argument(path)};
      lines = &seven.lines;
    } else if (t.name == "bsdtar") {
      args = {"-x", "-o", "--passphrase", pw, "-f", as_argument(path), "-C", res.folder};
    } else if (t.name == "lhasa") {
      args = {"xfw=" + res.folder, as_argument(path)};
      lines = &lhasa_lines;
    } else if (t.name == "unar") {
      args = {"-q", "-r", "-D", "-p", pw, "-o", res.folder, as_argument(path)};
    } else if (t.name == "arj") {
      // -he: no test of an ARJ-SECURITY envelope, which is a signature of
      // its maker, not of its bytes, and on which arj waits 5 seconds when
      // it finds one broken; the members' CRCs are tested all the same.
      args = {"x", "-y", "-he", "-g" + pw, as_argument(path), res.folder + "/"};
    } else if (t.name == "nomarch") {
      args = {"-U", host::absolute_path(path)};  // into its current folder, names in their letter case
      cwd = res.folder;
    } else if (t.name == "arc") {
      args = {"xo", host::absolute_path(path)};  // o: no question on a name met twice
      cwd = res.folder;
    } else if (stream) {
      args = {"-dc", "--", path};
      std::string out = host::join_path(res.folder, safe_name(stream_name(path)));
      if (host::Error e = stream_out.create(out)) cannot_work("cannot make " + out + ": " + host::describe(e));
    }
    std::function<bool(std::string_view)> out_to;
    if (lines) out_to = [&](std::string_view d) { return lines->feed(d); };
    if (stream)
      out_to = [&](std::string_view d) {
        stream_error = stream_out.write(d.data(), d.size());
        return stream_error.ok();
      };
    Run r = run_tool(t, args, res.folder, ctx().members_left, ctx().bytes_left, out_to, cwd);
    if (stream) {
      host::Error closed = stream_out.close();
      if (stream_error || closed)
        cannot_work("cannot write in the temporary folder " + res.folder + ": " +
                    host::describe(stream_error ? stream_error : closed));
    }
    if (lines) lines->finish();
    r.said = failures + r.said;
    // unzip's 1 is a warning (bytes in front of the archive, a name it
    // rewrote): every member was written and checked.
    bool ok = t.name == "unzip" ? (r.o.exited(0) || r.o.exited(1)) : r.ok();
    // Without its words for it, a tool that ended with 0 did not finish
    // (it was ended from outside).
    if (ok && t.name == "7zz" && !seven.saw_ok()) did_not_finish(t, r, "its \"Everything is Ok\"");
    // lhasa ends with 0, silent, on a file that is no lzh at all.
    if (ok && t.name == "lhasa" && failures.empty() && lhasa_members == 0) {
      res.failure = {Failure::kNotArchive, "lhasa takes it for no archive: it named no member"};
      return res;
    }
    if (ok && !failures.empty()) {
      res.failure = {Failure::kDamage, "lhasa: " + gist(failures)};
      return res;
    }
    if (ok) {
      res.whole = true;
      return res;
    }
    // (What it would have written is not known here: a disk that took no
    // more than a megabyte, or no new file, is the machine's fault.)
    res.failure = judge_failure(t, r, res.folder, uint64_t{1} << 20);
    if (res.failure.kind != Failure::kCrash) break;  // a crash is believed when it comes again
  }
  if (res.failure.kind == Failure::kDamage && known_gap(t, row, path))
    res.failure = {Failure::kGap, res.failure.text + " (" + archive::tool_row(t.name)->gap + ")"};
  return res;
}

}  // namespace

ToolResult run_driver(const Tool& t, const FormatRow& row, const std::string& path) {
  ToolResult res = drive(t, row, path);
  if (has_word(row.writers_only, t.name)) {
    res.whole = false;
    res.failure = {Failure::kUncounted, ""};
  }
  return res;
}

}  // namespace unpack
