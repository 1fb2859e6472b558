// The structure of a zip archive as pkunzip acts on it: one end record,
// one central directory, and the members that both it and their local
// headers declare, laid out so that every unpacker, whether it reads the
// directory from the end or the local headers from the start, finds the
// same members with the same bytes: the structure this reader vouches for,
// on which one unpacking stands for every unpacker's. Whatever else a file
// holds it does not vouch for (kRejected, `why` saying what), and every
// tool that opens zip then unpacks it on its own; only a name that leads
// out of its folder is refused outright (ReadResult::final):
//
//   [program] [member]... [central directory] [zip64 end record, locator] [end record] [comment]
//
// - The end record is the last one in the file, its comment reaches the
//   end of the file (up to 511 bytes of padding may follow: the 1Ah that
//   XMODEM transfers and CP/M files end in, a sector's NULs), and the
//   comment holds no other end record.
// - A zip64 locator right before the end record is always followed: its
//   zip64 end record must end at the locator, and each classic field that
//   is not at its maximum must say what the zip64 record says.
// - The directory fills the space between its start and the (zip64) end
//   record exactly, with as many entries as the end record counts.
// - Members follow one another without a gap, in the order of their local
//   headers, from the first local header to the central directory; each
//   local header names the same name, method, encryption and
//   data-descriptor flags, sizes and CRC as its directory entry (sizes and
//   CRC may be left 0 in a local header whose data descriptor follows the
//   data; that descriptor must then say the same).
// - In front of the first local header there may be nothing, the marker of
//   a spanned archive, or a program that unpacks the archive (a
//   self-extractor), which must be no archive itself: it may not begin with
//   an archive's signature or hold a local header that an unpacker could
//   take for a member.
// - Offsets may be shifted as a whole by the program in front (a
//   self-extractor made by prepending a program without moving them).
// - Every member is a plain file or a folder: a Unix link, device or
//   socket (the file type in the high half of the external attributes, of
//   a member made on a host whose zippers write a Unix mode there; a DOS,
//   OS/2 or NTFS zipper leaves junk there), a folder with data, a name
//   that is empty, holds a
//   NUL byte, is longer than 4095 bytes or has a `..` part are rejected. A
//   fifo is taken for a plain file: Info-ZIP's zip stores its standard
//   input as one when that is a pipe, and unpackers either write its bytes
//   as a file or write nothing. An encrypted member is read like any
//   other and marked as such.
//
// read_zip only reads; it runs no tool and knows no packing method beyond
// its number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/adapters/archive/archive.h"

namespace archive {

struct ZipMember {
  std::string name;  // as stored
  unsigned method = 0;
  unsigned flags = 0;  // the general purpose bits
  unsigned version_needed = 0;
  uint32_t crc = 0;
  uint64_t packed = 0;  // bytes of packed data
  uint64_t size = 0;    // bytes unpacked
  uint64_t header_at = 0;  // its local header in the file
  uint64_t data_at = 0;    // its packed data in the file
  bool descriptor = false;  // a data descriptor follows the packed data
  bool folder = false;      // a folder: nothing of it is written
  bool encrypted = false;   // no tool writes it without its password
};

struct ZipArchive {
  std::vector<ZipMember> members;  // in the order of their local headers
  uint64_t start = 0;  // bytes in front of the first local header
  bool spanned_marker = false;  // those bytes are a spanned archive's marker, no program
  uint64_t declared_bytes = 0;  // every member's size added up
};

using ZipResult = ReadResult;

// Reads the structure of the zip archive of `size` bytes that `read` gives;
// stops early once it counts more than `max_members` members.
ZipResult read_zip(const ReadAt& read, uint64_t size, uint64_t max_members, ZipArchive& zip);

// Whether the last bytes of a file (`tail`, the file's final bytes, of a
// file of `size` bytes) hold an end record whose comment reaches the end of
// the file: a zip, perhaps behind a program.
bool has_zip_end(std::string_view tail, uint64_t size);

// Whether `tail` holds an end record anywhere that an unzipper searching
// back from the end would take: its signature, counts that agree, and a
// directory that fits in front of it. unzip finds such a record in a
// file's last 64 KiB whatever follows it.
bool has_zip_end_within(std::string_view tail);

// How many final bytes of a file has_zip_end wants to see.
constexpr size_t kZipTail = 22 + 65535 + 511;


}  // namespace archive
