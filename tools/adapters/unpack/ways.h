// The ways pkunzip unpacks an upload, each in a file of its own beside
// the formats table (tools/adapters/archive/formats.h):
//   zipfast.cc   the fast path of a zip: the structure read here, the
//                members unpacked here or by one tool
//   lzhfast.cc   the fast path of an lzh: the headers read here, lhasa
//   candidates.cc  the formats an upload may be
//   drivers.cc   each outside tool's arguments and words on the slow path
//   slow.cc      the slow path: every tool into a folder of its own, all
//                they wrote moved into DIR
//   nested.cc    archives inside archives, and the run on the upload
//   selfcheck.cc the self-check
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/adapters/archive/formats.h"
#include "tools/adapters/archive/zipreader.h"
#include "tools/adapters/unpack/context.h"
#include "tools/adapters/unpack/tools.h"

namespace unpack {

// A zip member left to a tool, and its name in DIR.
struct Queued {
  const archive::ZipMember* m;
  std::string name;  // in DIR
};

// The tool for the members a zip's own reading leaves to one: unzip where
// it knows them all, else 7zz.
Tool zip_tool(const std::vector<Queued>& queue);

// The fast path of a zip; true when it holds encrypted members, which
// were not written. What it cannot vouch for ends it with NoVerdict.
bool unpack_zip(Source& src, const std::string& own_name);
// The fast path of an lzh.
void unpack_lzh(Source& src, const archive::FormatRow& row);

// The formats a file may be of, as one extractor or another would take it.
struct Candidates {
  std::vector<const archive::FormatRow*> rows;
  // Whether its name or a signature at its first or last bytes says so
  // (a claim: a file that is none of them is damaged); else only a
  // signature inside a program (which may be there by chance).
  bool claimed = false;
  std::string why;  // how each was found, for the verdict's note
  // The rows a signature at the first or last bytes matched.
  std::vector<const archive::FormatRow*> signed_rows;
  void add(const archive::FormatRow* row, bool claim, const std::string& how) {
    if (!row) return;
    claimed = claimed || claim;
    if (how != "its name" && how != "inside the program") signed_rows.push_back(row);
    if (std::find(rows.begin(), rows.end(), row) != rows.end()) return;
    rows.push_back(row);
    why += (why.empty() ? "" : ", ") + std::string(row->name) + " (" + how + ")";
  }
};

// How much of a program is searched for archives inside it.
inline constexpr uint64_t kProgramScan = uint64_t{16} << 20;

// Whether a member whose first bytes are `head` is opened as an archive:
// its name's extension is an archive's, a signature stands at its first
// byte, or it is a program (a self-extractor may be).
bool may_be_archive(std::string_view head, std::string_view name);
// The formats `src`, named `name`, may be of (`inner`: below the upload).
Candidates candidates_of(Source& src, const std::string& name, bool inner);

// The slow path of `src`: every installed tool of every candidate;
// `cause` is why the fast path was not taken.
Found slow_path(Source& src, const Candidates& c, bool inner, const std::string& cause);

// Unpacks the file `path` into DIR if it is an archive, then every archive
// among what it held in place of that file; `own_name` is its name.
Found unpack_archive(const std::string& path, const std::string& own_name, uint64_t depth);
// The run on the upload, DIR checked first and last.
[[noreturn]] void unpack();
// pkunzip --self-check.
[[noreturn]] void self_check(const char* self);

}  // namespace unpack
