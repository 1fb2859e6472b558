// The archive formats pkunzip knows, one row each: how it is told from
// other files, how its structure is read and who unpacks it, and where the
// tool that does comes from on each host. pkunzip, its --help, its man
// page and the README's table of formats all follow these rows (a test
// compares the texts with them). The packing methods of zip members have a
// table of their own below.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace archive {

// How a format's structure is read and its members unpacked.
enum class Way {
  kZip,    // pkunzip's own reader of the directory; stored and deflated
           // members unpacked here (zlib), the rest by unzip or 7zz
  kLzh,    // pkunzip's own reader of the headers; lhasa unpacks, the
           // members of one name each in a run of its own
  kSeven,  // 7zz lists the members, then unpacks them; listing and files
           // written must agree
  kNone,   // no tool here unpacks it: rejected as not testable
};

struct FormatRow {
  const char* name;       // in messages and the README ("zip")
  const char* signature;  // how it is told, as the README says it
  // Whether a file is of this format, from its first bytes (`head`, up to
  // 512) and its last (`tail`, up to archive::kZipTail) of `size` in all.
  bool (*is)(std::string_view head, std::string_view tail, uint64_t size);
  Way way;
  const char* tool;        // the outside tool ("7zz"), or null
  const char* seven_type;  // 7zz's -t name of it, for kSeven
  bool sizes_listed;       // 7zz's listing gives each member's true size
  const char* unpacked_by;  // who unpacks it, as the README says it
  const char* debian;       // the Debian package of the tool
  const char* windows;      // the tool's Windows build
  // The extension of its samples for the tests (good.EXT, and damaged
  // ones, EXT-flipped.EXT and EXT-cut.EXT, as testing/make-archives.py
  // writes them), or null.
  const char* sample;
};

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
