// The outside tools, run within the bounds (tools.h).
#include "tools/adapters/unpack/tools.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "tools/adapters/toolfacts.h"

namespace unpack {

using archive::FormatRow;
using archive::shown;
using adapters::tool_source;

std::string no_zip_tool() {
  return "neither unzip " + tool_source("unzip") + " nor 7zz " + tool_source("7zz") + " is installed";
}

std::string find_tool(const std::string& name) {
  std::string path;
  for (const std::string& program : adapters::tool_names(name))
    if (host::current().find_program(program, path).ok()) return path;
  return {};
}

// A path as a tool's argument: never one that looks like an option.
std::string as_argument(const std::string& path) { return path[0] == '-' ? "./" + path : path; }

// Zip is the format of nearly every upload: a machine with neither of its
// tools cannot check uploads at all.
const std::string kNoZipTool = std::string("neither unzip ") + tool_source("unzip") + " nor 7zz " +
                               tool_source("7zz") + " is installed";

// The tool of a format's fast path; without it the slow path decides.
Tool tool_of(const FormatRow& row) {
  std::string path = find_tool(row.tool);
  if (path.empty()) throw NoVerdict{std::string(row.tool) + " " + tool_source(row.tool) + " is not installed"};
  return {path, row.tool};
}

// How a tool's words name the private folder, whose name differs from one
// run to the next.
constexpr const char* kPrivateShown = "(the temporary folder)";

std::string gist(const std::string& text) {
  std::string said = text;
  if (const std::string& dir = ctx().private_dir; !dir.empty()) {
    std::string forward = dir;
    std::replace(forward.begin(), forward.end(), '\\', '/');
    for (const std::string& name : {dir, forward})
      for (size_t at = 0; (at = said.find(name, at)) != std::string::npos;) {
        said.replace(at, name.size(), kPrivateShown);
        at += std::strlen(kPrivateShown);
      }
  }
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
      s += l.substr(0, 300);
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

// A new folder for one tool run in the private folder.
std::string new_run_folder() {
  host::Host& h = host::current();
  if (ctx().private_dir.empty()) {
    if (host::Error e = h.make_temp_dir("pkunzip.", ctx().private_dir))
      cannot_work("cannot make a temporary folder: " + host::describe(e));
  }
  std::string folder = host::join_path(ctx().private_dir, "run" + std::to_string(++ctx().runs));
  if (host::Error e = h.make_dir(folder))
    cannot_work("cannot make a folder in the temporary folder " + ctx().private_dir + ": " + host::describe(e));
  return folder;
}

std::string_view trimmed(std::string_view l) {
  while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
  while (!l.empty() && (l.back() == ' ' || l.back() == '\t')) l.remove_suffix(1);
  return l;
}

// A tool's result is believed only in its own words: an exit code alone
// may be left by whatever ended it (on Windows TerminateProcess leaves the
// code its caller chose: 1 from taskkill /F, 0 from Wine's taskkill).
//
// Whether a tool that failed said why, on its standard error (with, for
// lhasa, its lines that end "- Failure"). unzip and lhasa write nothing
// there unless something failed, so any line of theirs is their word. 7zz writes
// its reasons in lines that begin "ERROR:", "ERRORS:", "Open ERROR:",
// "WARNINGS:", "Command Line Error:", "System ERROR:" and the like; a
// member's name never starts a line of its (it writes a line break in a
// name as `_`).
bool said_why(const Tool& t, std::string_view said) {
  while (!said.empty()) {
    size_t end = said.find('\n');
    std::string_view l = trimmed(said.substr(0, end));
    said.remove_prefix(end == std::string_view::npos ? said.size() : end + 1);
    // (Under Wine, Wine's own notes come first: "wine: ...".)
    if (l.empty() || l.starts_with("wine: ")) continue;
    if (t.name != "7zz") return true;
    for (std::string_view w : {"ERROR", "Open ERROR", "WARNING", "Open WARNING", "Command Line Error",
                               "System ERROR", "Can't", "Break signaled"})
      if (l.starts_with(w)) return true;
  }
  return false;
}

// A tool that ended as if it had done its work, without its words for it:
// it did not finish (it was ended from outside, or failed without a word).
[[noreturn]] void did_not_finish(const Tool& t, const Run& r, const std::string& words) {
  cannot_work(t.name + " ended with " + std::to_string(r.o.code) + " without " + words + " while it tested " +
              ctx().subject + ", so it did not finish (was it ended from outside?)");
}

// Runs a tool within the time bound and the memory bound, writing into
// `folder` (watched: at most `most_members` files and folders, `most_bytes`
// bytes) or into nothing (""); its output goes to `out` when given.
Run run_tool(const Tool& t, const std::vector<std::string>& args, const std::string& folder,
             uint64_t most_members, uint64_t most_bytes,
             const std::function<bool(std::string_view)>& out, const std::string& cwd) {
  Run r;
  bool too_many = false, too_big = false, late = false, out_ended = false;
  host::Launch c = host::Launch::of_tool(t.program, args);
  c.cwd = cwd;
  c.file_bytes = std::max<uint64_t>(most_bytes, 1);
  c.memory_bytes = ctx().bounds.max_memory;
  auto said = [&](std::string_view text) { return keep_some(r.said, text); };
  c.err = host::Redirect::pipe(said);
  if (out) {
    c.out = host::Redirect::pipe([&](std::string_view data) {
      if (out(data)) return true;
      out_ended = true;
      return false;
    });
  } else {
    c.out = host::Redirect::pipe(said);
  }
  c.watch = [&] {
    if ((late = past_deadline())) return false;
    if (folder.empty()) return true;
    uint64_t bytes = 0, members = 0;
    host::current().walk(folder, [&](const host::Entry& en) {
      bytes += en.size;
      too_many = ++members > most_members;
      too_big = bytes > most_bytes;
      return !too_many && !too_big;
    });
    return !too_many && !too_big;
  };
  r.o = host::current().run(c);
  check_stop();
  if (r.o.end == End::kNotStarted)
    cannot_work("cannot start " + t.program + ": " + host::describe(r.o.error));
  if (late) reject_late();
  c.watch();  // a quick tool may end before the first look
  if (too_many) reject_members();
  if (too_big || r.o.end == End::kFileLimit) reject_bytes();
  if (out_ended) r.o.end = End::kWatch;
  return r;
}

// A failure that is no bound's and no damage's is the machine's when the
// folder lacks the room the unpacking needs (its bytes, a block for each
// member) or takes no new file. What the tool said is no evidence: it
// quotes member names, which the uploader chose.
bool machine_fault(const std::string& folder, uint64_t needed) {
  uint64_t free = 0;
  host::Host& h = host::current();
  if (h.free_bytes(folder, free) || free < needed) return true;
  std::string probe = host::join_path(folder, ".probe");
  bool refused = bool(h.write_new(probe, std::string(65536, '\0')));
  h.remove_file(probe);
  return refused;
}

// Whether a line of what a tool said begins (`at_start`) or ends with one
// of `words`. Each tool's own words for a reason stand where no name the
// uploader chose can put them: 7zz writes names after its words, the
// others before theirs.
bool said_line(std::string_view said, bool at_start, std::initializer_list<std::string_view> words) {
  while (!said.empty()) {
    size_t end = said.find('\n');
    std::string_view l = trimmed(said.substr(0, end));
    while (!l.empty() && l.back() == '\r') l = trimmed(l.substr(0, l.size() - 1));
    said.remove_prefix(end == std::string_view::npos ? said.size() : end + 1);
    for (std::string_view w : words)
      if (at_start ? l.starts_with(w) : l.ends_with(w)) return true;
  }
  return false;
}

// Whether what a tool said means it took the file for no archive of the
// format it was asked for.
bool not_an_archive(const Tool& t, const Run& r) {
  if (t.name == "unzip") return r.o.exited(9);
  if (t.name == "7zz")
    return said_line(r.said, true, {"Open ERROR: Cannot open the file as", "Open ERROR: Can not open the file as",
                                    "ERROR: Cannot open the file as", "ERROR: Can not open the file as",
                                    "Cannot open the file as", "Can not open the file as"});
  return said_line(r.said, false,
                   {"Couldn't recognize the archive format.", "Unrecognized archive format",
                    "Missing type keyword in mtree specification", "not in gzip format", "is not a bzip2 file.",
                    "File format not recognized", "unsupported format", "not a .arc file?", "is not an archive",
                    "is not an ARJ archive"});
}

// Whether 7zz failed only to make members that are symbolic links, which
// a system may refuse (Windows to a user without the right, Wine always):
// every line it said is that refusal, which says nothing of the archive.
bool refused_links_only(const Tool& t, std::string_view said) {
  if (t.name != "7zz") return false;
  bool any = false;
  while (!said.empty()) {
    size_t end = said.find('\n');
    std::string_view l = trimmed(said.substr(0, end));
    said.remove_prefix(end == std::string_view::npos ? said.size() : end + 1);
    if (l.empty()) continue;
    if (!l.starts_with("ERROR: Cannot create symbolic link")) return false;
    any = true;
  }
  return any;
}

// Whether a tool said it has no password for members, in its own words.
bool no_password(const Tool& t, const Run& r) {
  if (t.name == "7zz")
    return said_line(r.said, true, {"ERROR: Wrong password", "ERROR: Data Error in encrypted file. Wrong password?",
                                    "Cannot open encrypted archive. Wrong password?"});
  return said_line(r.said, false, {"incorrect password", "Incorrect passphrase", "(Missing or wrong password)",
                                   "bad password"});
}

// Whether a tool said it ran out of memory.
bool out_of_memory(const Tool& t, const Run& r) {
  if (t.name == "7zz") return said_line(r.said, true, {"ERROR: Can't allocate", "Can't allocate"});
  return said_line(r.said, false, {"Cannot allocate memory", "out of memory"});
}

// What a tool's failure means for the upload; `folder` is where it
// unpacked ("" for a listing), `needed` the bytes it would have written.
// `said_elsewhere`: the tool gave its reason in what it wrote on standard
// output (7zz's listing, whose warnings and errors the listing holds).
// A fault of the machine ends the run (126); a bound past ends it too.
Failure judge_failure(const Tool& t, const Run& r, const std::string& folder, uint64_t needed,
                      const std::string& note, bool said_elsewhere) {
  std::string said = gist(r.said) + note;
  std::string memory = " (within the memory bound of " + std::to_string(ctx().bounds.max_memory) +
                       " bytes, FILEAREA_UNPACK_MAX_MEMORY)";
  // A tool killed from outside (by the operator, the system's memory
  // killer) said nothing about the upload.
  if (r.o.end == End::kKilled)
    cannot_work(t.name + " was killed (" + host::kEndedBy + std::to_string(r.o.code) + ") while it tested " +
                ctx().subject + ": " + said);
  bool exited = r.o.end == End::kExited;
  if (exited && !said_elsewhere && !said_why(t, r.said)) did_not_finish(t, r, "a word of why it failed");
  if ((exited && ((t.name == "unzip" && r.o.code >= 4 && r.o.code <= 7) ||
                  (t.name == "7zz" && r.o.code == 8))) ||
      out_of_memory(t, r))
    reject("could not be tested: " + t.name + " ran out of memory" + memory + ": " + said);
  if (!exited)
    return {Failure::kCrash, t.name + " crashed (signal " + std::to_string(r.o.code) + ")" + memory + ": " + said};
  if (t.name == "7zz" && r.o.code == 7) cannot_work(t.name + " did not take its command line: " + said);
  if (!folder.empty() && machine_fault(folder, needed))
    cannot_work("cannot unpack " + ctx().subject + " into the temporary folder " + ctx().private_dir + ": " +
                t.name + " ended with " + std::to_string(r.o.code) + ": " + said);
  if (not_an_archive(t, r)) return {Failure::kNotArchive, t.name + " takes it for no archive: " + said};
  if (no_password(t, r)) return {Failure::kEncrypted, t.name + " has no password for some members: " + said};
  if (refused_links_only(t, r.said))
    return {Failure::kGap, t.name + " could not make its members that are symbolic links here: " + said};
  // How much memory an upload makes 7zz ask for is its own to say; past
  // the bound 7zz may say no more than that the data is wrong.
  return {Failure::kDamage, t.name + " ended with " + std::to_string(r.o.code) + ": " + said +
                                (t.name == "7zz" ? memory : "")};
}

// A tool of the fast path failed: the slow path decides, every tool's
// word heard.
[[noreturn]] void tool_failed(const Tool& t, const Run& r, const std::string& folder, uint64_t needed,
                              const std::string& note) {
  throw NoVerdict{judge_failure(t, r, folder, needed, note).text};
}

// Everything a tool wrote under `folder`: plain files and folders only.
std::vector<Unpacked> collect(const Tool& t, const std::string& folder, uint64_t& folders) {
  std::vector<Unpacked> files;
  folders = 0;
  std::string odd;
  host::Error e = host::current().walk(folder, [&](const host::Entry& en) {
    if (en.kind == host::Kind::kDir) ++folders;
    else if (en.kind == host::Kind::kFile)
      files.push_back({en.path, en.path.substr(folder.size() + 1), en.size});
    else odd = en.path.substr(folder.size() + 1);
    return odd.empty();
  });
  if (e) cannot_work("cannot read the temporary folder " + folder + ": " + host::describe(e));
  if (!odd.empty())
    throw NoVerdict{t.name + " unpacked the member " + shown(odd) + " as a link, a device or a fifo"};
  std::sort(files.begin(), files.end(),
            [](const Unpacked& a, const Unpacked& b) { return a.relative < b.relative; });
  return files;
}

// Moves what a tool wrote into DIR, each file under a name of its own.
void move_in(const Unpacked& u, const std::string& name, const std::string& member) {
  check_stop();
  std::string target = host::join_path(ctx().work, name);
  if (host::Error e = host::current().move_new(u.path, target))
    cannot_work("cannot move " + u.path + " to " + target + ": " + host::describe(e));
  ctx().written.push_back({name, u.size, member});
}

// Whether the sizes of what was written are, as a whole, those declared.
bool same_sizes(std::vector<uint64_t> declared, const std::vector<Unpacked>& files) {
  std::vector<uint64_t> got;
  for (const Unpacked& u : files) got.push_back(u.size);
  std::sort(declared.begin(), declared.end());
  std::sort(got.begin(), got.end());
  return declared == got;
}

}  // namespace unpack
