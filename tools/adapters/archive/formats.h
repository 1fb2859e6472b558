// The archive formats pkunzip knows, one row each: how it is told from
// other files, how its structure is read and who unpacks it, and where the
// tool that does comes from on each host. pkunzip, its --help and its man
// page's list of formats all follow these rows (a test compares the texts
// with them). The packing methods of zip members have a
// table of their own below.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace archive {

// How a format's structure is read and its members unpacked.
//
// The fast path (kZip, kLzh): when the upload can be of this format alone
// and the reader here vouches for its structure, one unpacking stands for
// every tool's. Else, and for every other format, each tool of the row
// that is installed unpacks it into a folder of its own, and all they
// wrote is scanned.
enum class Way {
  kZip,    // pkunzip's own reader of the directory; stored, deflated,
           // shrunk and imploded members unpacked here (zlib), the rest by
           // unzip or 7zz
  kLzh,    // pkunzip's own reader of the headers; lhasa unpacks, the
           // members of one name each in a run of its own
  kTools,  // the tools of the row, each into a folder of its own
  kNone,   // no tool here unpacks it: untested
};

struct FormatRow {
  const char* name;       // in messages and the man page ("zip")
  const char* signature;  // how it is told, as the man page says it
  // Whether a file is of this format, from its first bytes (`head`, up to
  // 512) and its last (`tail`, up to archive::kZipTail) of `size` in all.
  bool (*is)(std::string_view head, std::string_view tail, uint64_t size);
  Way way;
  const char* tool;        // the outside tool ("7zz"), or null
  const char* seven_type;  // 7zz's -t name of it, for kSeven
  bool sizes_listed;       // 7zz's listing gives each member's true size
  const char* unpacked_by;  // who unpacks it, as the man page says it
  const char* debian;       // the Debian package of the tool
  const char* windows;      // the tool's Windows build
  // The extension of its samples for the tests (good.EXT, and damaged
  // ones, EXT-flipped.EXT and EXT-cut.EXT, as testing/make-archives.py
  // writes them), or null.
  const char* sample;
  // The tools that open it, blank-separated, in the order they run on the
  // slow path: "unzip 7zz bsdtar" (every tool of tool_rows()).
  const char* tools;
  // The extensions, in lower case and blank-separated, of names that claim
  // the format ("lzh lha").
  const char* extensions;
  // Tools of `tools` run for what they write alone: it is scanned, but
  // their word decides nothing (unar writes a zip folder entry's data, and
  // unpacks zips whose local headers are garbled), or "".
  const char* writers_only = "";
};

// An outside tool that opens some formats: where it comes from, and what
// its word is trusted for.
struct ToolRow {
  const char* name;     // as run ("unar")
  const char* debian;   // its Debian package
  const char* windows;  // its Windows build, "" where none is used
  // Its failure on a format: "" when it counts as the upload's damage;
  // else why it does not (a gap the tool is known to have), and the upload
  // that no other tool unpacks is untested.
  const char* gap;
};
std::span<const ToolRow> tool_rows();
const ToolRow* tool_row(std::string_view name);

// The format whose extensions name `file_name` claims, or null.
const FormatRow* claimed_by_name(std::string_view file_name);

// Every format, in the order they are tried.
std::span<const FormatRow> formats();

// The format of a file from its first and last bytes, or null.
const FormatRow* sniff(std::string_view head, std::string_view tail, uint64_t size);

// A packing method of zip members.
struct ZipMethodRow {
  unsigned method;
  const char* name;
  bool here;   // unpacked in this program (zlib)
  bool unzip;  // by unzip
  bool seven;  // by 7zz
};

std::span<const ZipMethodRow> zip_methods();
// The row of a method, or null for a method that no tool here unpacks.
const ZipMethodRow* zip_method(unsigned method);
// The name of a method for a message, also one without a row.
const char* zip_method_name(unsigned method);

}  // namespace archive
