// The formats an upload may be: the signatures at its first and last
// bytes, the archives inside a program, the claim of its name.
#include "tools/adapters/unpack/ways.h"

#include <algorithm>

#include "tools/adapters/archive/signatures.h"

namespace unpack {

using archive::FormatRow;
using archive::Way;

// The format whose signature stands at the first byte of `head`, or null
// (a zip's end record at the file's end is not looked for).
const FormatRow* signature_at_start(std::string_view head) {
  return archive::sniff(head, "", head.size() + archive::kZipTail + 1);
}

bool may_be_archive(std::string_view head, std::string_view name) {
  return archive::claimed_by_name(name) || signature_at_start(head) ||
         (head.size() >= 2 && head.substr(0, 2) == "MZ");
}

// The formats `src`, named `name`, may be of. Below the upload only what
// an extractor would be used on: a name's extension, a signature at the
// first byte, a program; never bytes found inside a text.
Candidates candidates_of(Source& src, const std::string& name, bool inner) {
  Candidates c;
  std::string head = src.head();
  std::string tail = src.tail();
  bool program = head.size() >= 2 && head.substr(0, 2) == "MZ";
  c.add(signature_at_start(head), true, "its first bytes");
  if (!inner || program || archive::claimed_by_name(name)) {
    for (const FormatRow& row : archive::formats())
      if (row.is(head, tail, src.size())) c.add(&row, !program, "its last bytes");
    // An end record that unzip finds in the last bytes, whatever follows.
    if (archive::has_zip_end_within(tail)) c.add(&archive::formats().front(), !program, "an end record near its end");
  }
  if (program) {
    // The program part: in front of the zip's first member where the zip
    // reader finds one, else the whole file (up to 16 MiB).
    uint64_t part = std::min(src.size(), kProgramScan);
    if (!c.rows.empty() && c.rows.front()->way == Way::kZip) {
      archive::ZipArchive zip;
      archive::ZipResult r = archive::read_zip(src.reader(), src.size(), ctx().members_left, zip);
      if (r.verdict == archive::ZipResult::kSound) part = std::min(part, zip.start);
    }
    archive::StubFinder finder(part, 64);
    finder.feed(src.bytes(0, static_cast<size_t>(part)));
    finder.finish();
    for (const archive::Found& f : finder.found()) {
      std::string_view format = std::string_view(f.format) == "rar5" ? "rar" : f.format;
      for (const FormatRow& row : archive::formats())
        if (format == row.name) c.add(&row, false, "inside the program");
    }
  }
  c.add(archive::claimed_by_name(name), true, "its name");
  return c;
}

}  // namespace unpack
