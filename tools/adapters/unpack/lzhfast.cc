// The fast path of an lzh: the headers read here, lhasa unpacks.
#include "tools/adapters/unpack/ways.h"

#include <map>

#include "base/ascii.h"
#include "tools/adapters/archive/lzhreader.h"

namespace unpack {

using archive::FormatRow;

void unpack_lzh(Source& src, const FormatRow& row) {
  Tool t = tool_of(row);
  std::vector<archive::LzhMember> members;
  archive::ReadResult r = archive::read_lzh(src.reader(), src.size(), ctx().members_left, members);
  if (r.verdict == archive::ReadResult::kReadError) src.read_failed();
  if (r.verdict == archive::ReadResult::kTooMany) reject_members();
  if (r.verdict == archive::ReadResult::kRejected) {
    if (r.final) reject(r.why);
    throw NoVerdict{"this program's reader: " + r.why};
  }
  uint64_t declared = 0;
  for (const archive::LzhMember& m : members) declared += m.size;
  charge(members.size(), declared);
  // lhasa keeps one member of each name (letter case aside): a name met
  // the n-th time goes into run n.
  std::map<std::string, unsigned> seen;
  std::vector<std::vector<const archive::LzhMember*>> groups;
  for (const archive::LzhMember& m : members) {
    if (m.folder) continue;
    unsigned n = seen[ascii::lowered(m.name)]++;
    if (groups.size() <= n) groups.emplace_back();
    groups[n].push_back(&m);
  }
  for (const auto& group : groups) {
    std::string folder = new_run_folder(), archive_path = host::join_path(folder, "members.lzh");
    std::string out = host::join_path(folder, "out");
    std::vector<uint64_t> sizes;
    uint64_t bytes = 0;
    {
      NewFile f(archive_path);
      for (const archive::LzhMember* m : group) {
        f.write(src.bytes(m->header_at, static_cast<size_t>(m->end_at - m->header_at)));
        sizes.push_back(m->size);
        bytes += m->size;
      }
      f.write(std::string(1, '\0'));
      f.close();
    }
    if (host::Error e = host::current().make_dir(out))
      cannot_work("cannot make a folder in the temporary folder: " + host::describe(e));
    // lhasa ends what it says of each member with "PATH<tab>- Melted" (or
    // "- Extracted" for a stored one) when it was written and checked, and
    // "- Failure" when it was not; between, it redraws a progress row
    // after a carriage return. Names are the upload's: a name cannot end
    // more than one of those, unless it holds a line end.
    size_t done = 0;
    std::string failures;
    Lines lines([&](std::string_view l) {
      l = trimmed(l);
      if (l.ends_with("- Melted") || l.ends_with("- Extracted")) ++done;
      else if (l.ends_with("- Failure")) keep_some(failures, std::string(l) + "\n");
    });
    Run run = run_tool(t, {"xfw=" + out, archive_path}, out, group.size() * 2 + 64, bytes,
                       [&](std::string_view d) { return lines.feed(d); });
    lines.finish();
    run.said = failures + run.said;
    if (!run.ok()) tool_failed(t, run, out, bytes + group.size() * 4096);
    if (done < group.size()) did_not_finish(t, run, "saying of every member that it was written");
    uint64_t folders = 0;
    std::vector<Unpacked> files = collect(t, out, folders);
    if (!same_sizes(sizes, files)) throw NoVerdict{"lhasa wrote other files than its members, or not all of them"};
    for (const Unpacked& u : files) move_in(u, take_name(safe_name(u.relative)), u.relative);
    host::current().remove_tree(folder);
  }
}

}  // namespace unpack
