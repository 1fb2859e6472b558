// Archives inside archives, and the run on the upload.
#include "tools/adapters/unpack/ways.h"

#include <algorithm>
#include <vector>

#include "base/ascii.h"

namespace unpack {

using archive::FormatRow;
using archive::Way;
using archive::shown;

// Unpacks one archive into the work folder, then calls itself on each file it wrote that may be an
// archive. A result of kUnpacked tells the caller that the members now stand in for the archive;
// after kKeptWhole or kNoArchive the file at `path` has to stay.
Found unpack_archive(const std::string& path, const std::string& own_name, uint64_t depth) {
  // Entries of `written` from here on belong to this call: the fast path's rollback and the search
  // for nested archives both start at this index.
  size_t first = ctx().written.size();
  Found found = Found::kUnpacked;
  {
    Source src(path);
    bool inner = depth > 0;
    // The byte bound comes from the upload's size alone; nested archives draw on what is left of
    // it.
    if (!inner) ctx().bytes_left = ctx().byte_bound = ctx().bounds.bytes_for(src.size());
    Candidates c = candidates_of(src, own_name, inner);
    if (c.rows.empty()) {
      if (inner) return Found::kNoArchive;
      // A plain file: the scanner judges it as it is.
      ctx().verdict.outcome = records::kPlain;
      charge(1, src.size());
      copy_into(src, src.size(), own_name, "the upload as it is");
      return Found::kNoArchive;
    }
    // Tested only once the file looks like an archive, so a plain file at any depth passes. With a
    // bound of 2, the upload is depth 0, and an archive at depth 3 is refused.
    if (depth > ctx().bounds.max_depth)
      reject(std::string("is a ") + c.rows.front()->name + " archive " + std::to_string(depth) +
             " archives deep, past the bound of " + std::to_string(ctx().bounds.max_depth) +
             " (FILEAREA_UNPACK_MAX_DEPTH)");
    if (!inner) ctx().verdict.format = c.rows.front()->name;
    src.load();
    const FormatRow* row = c.rows.front();
    std::string cause;
    if (c.rows.size() > 1) cause = "it may be of several formats: " + c.why;
    else if (row->way != Way::kZip && row->way != Way::kLzh) cause = std::string("no fast path for ") + row->name;
    bool slow = !cause.empty();
    if (!slow) {
      // Kept so that a fast path given up halfway leaves the slow path its full budget.
      uint64_t members_before = ctx().members_left, bytes_before = ctx().bytes_left;
      try {
        // The comma expression yields false: an lzh is never reported here as holding encrypted
        // members.
        bool encrypted = row->way == Way::kZip ? unpack_zip(src, own_name) : (unpack_lzh(src, *row), false);
        if (!inner && ctx().verdict.way.empty()) ctx().verdict.way = "fast";
        if (encrypted) {
          std::string note = ctx().subject + " holds encrypted members, kept whole in the archive";
          ctx().verdict.why += (ctx().verdict.why.empty() ? "" : "; ") + note;
          say(note);
          // A nested archive already lies in the work folder; only the upload has to be copied
          // there.
          if (!inner) copy_into(src, src.size(), own_name, "the upload as it is, for its encrypted members");
          found = Found::kKeptWhole;
        }
      } catch (const NoVerdict& nv) {
        // Nothing of the fast path stays: the slow path writes it all.
        for (size_t i = first; i < ctx().written.size(); ++i) {
          host::current().remove_file(host::join_path(ctx().work, ctx().written[i].name));
          // Frees the name, held in lower case, for the slow path to take again.
          ctx().taken.erase(ascii::lowered(ctx().written[i].name));
        }
        ctx().written.resize(first);
        ctx().members_left = members_before;
        ctx().bytes_left = bytes_before;
        cause = nv.why;
        slow = true;
      }
    }
    if (slow) {
      found = slow_path(src, c, inner, cause);
      if (found == Found::kNoArchive) return found;
      if (!inner && ctx().verdict.why.find("slow path") == std::string::npos) ctx().verdict.why = "slow path: " + cause;
    }
  }
  // `last` is fixed before the loop: entries that the recursion appends are searched by the call
  // that wrote them.
  for (size_t i = first, last = ctx().written.size(); i < last; ++i) {
    if (!ctx().written[i].may_be_archive) continue;
    std::string inner_path = host::join_path(ctx().work, ctx().written[i].name);
    std::string outer = ctx().subject;
    ctx().subject += ": " + shown(ctx().written[i].member);
    Found was = unpack_archive(inner_path, ctx().written[i].name, depth + 1);
    ctx().subject = outer;
    if (was == Found::kUnpacked) {
      if (host::Error e = host::current().remove_file(inner_path))
        cannot_work("cannot remove " + inner_path + ": " + host::describe(e));
      // The entry is marked and not erased, so the indexes of this loop and of the outer calls
      // still hold.
      ctx().written[i].gone = true;
    }
  }
  return found;
}

// Refuses a work folder that is missing, no folder or not empty before anything is written, then
// unpacks the upload at depth 0 and checks the result.
void unpack() {
  host::Host& h = host::current();
  host::Kind kind;
  if (host::Error e = h.kind_of(ctx().work, kind))
    cannot_work("cannot look at the work folder " + ctx().work + ": " + host::describe(e));
  if (kind == host::Kind::kMissing) cannot_work("there is no work folder " + ctx().work);
  if (kind != host::Kind::kDir) cannot_work("the work folder " + ctx().work + " is not a folder");
  std::vector<std::string> names;
  bool more = false;
  if (host::Error e = h.first_names(ctx().work, 3, names, more))
    cannot_work("cannot read the work folder " + ctx().work + ": " + host::describe(e));
  if (!names.empty()) {
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    cannot_work("the work folder " + ctx().work + " is not empty: it holds " + list +
                (more ? " and more" : "") +
                "; what is left there would be tested with this upload");
  }
  ctx().subject = ctx().upload;
  ctx().members_left = ctx().bounds.max_members;
  // Set before the run, because unpack_archive changes it to kPlain for an upload that is no
  // archive.
  ctx().verdict.outcome = records::kUnpacked;
  unpack_archive(ctx().upload, upload_name(), 0);
  check_work_folder();
  ctx().written.clear();  // they stay
  finish(kUnpacked);
}

}  // namespace unpack
