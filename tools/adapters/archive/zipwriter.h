// Zip archives written here: the records one at a time, for an archive
// streamed to a file (the members pkunzip hands to a tool), and whole
// archives put together in memory (its self-check, and the tests of
// everything that reads zips). The writer writes what it is given: the
// fields of a member are not checked against its bytes, so an archive can
// say what a hostile one says (a local header that names another member, a
// directory entry twice, bytes between members, zip64 records that disagree
// with the classic ones).
//
//   [bytes] [local header, packed bytes, descriptor]... [directory]
//   [zip64 end record, locator] [end record] [comment]
//
// Every field that a record holds in 32 bits is given in 32 bits: a caller
// with larger numbers decides what to do about them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace archive {

// 1 January 1980, midnight: the first DOS date and time (date high, time low).
inline constexpr uint32_t kZipEpoch = 0x00210000;

// A zip member's fields as its local header and directory entry carry them.
struct ZipFields {
  std::string name;
  unsigned version = 20;  // needed to unpack it: 2.0
  unsigned made_by = 20;  // version 2.0 on MS-DOS: no Unix mode
  unsigned flags = 0, method = 0;
  uint32_t dos_time = kZipEpoch;
  uint32_t crc = 0, packed = 0, size = 0;
  std::string extra;        // the extra field, in either header
  std::string comment;      // the directory entry's
  uint32_t attributes = 0;  // external
};

// The records, each with its signature.
std::string zip_local_header(const ZipFields& f);
std::string zip_directory_entry(const ZipFields& f, uint32_t offset);
// The data descriptor after a member's packed bytes.
std::string zip_descriptor(uint32_t crc, uint32_t packed, uint32_t size);
std::string zip_end_record(uint16_t entries, uint32_t dir_size, uint32_t dir_at, std::string_view comment = {});
// The zip64 end record at `record_at` and the locator that follows it.
std::string zip64_end_records(uint64_t entries, uint64_t dir_size, uint64_t dir_at, uint64_t record_at);

// A member of a zip put together in memory.
struct ZipPiece {
  ZipFields fields;    // as its directory entry says them
  std::string packed;  // the bytes after its local header, as they are
  // What its local header says, where that is not what the directory
  // entry says.
  std::optional<ZipFields> local{};
  // Its local header's CRC and sizes 0, a data descriptor with them after
  // the packed bytes (whose CRC is `descriptor_crc` where that is given).
  // The flag that announces it is the fields' to set.
  bool descriptor = false;
  std::optional<uint32_t> descriptor_crc{};
  unsigned entries = 1;  // its directory entries (2: one local header twice)
};

// What follows a zip's directory.
struct ZipEnd {
  std::string comment{};
  // Zip64 end records between the directory and the end record, whose
  // classic fields say what they would without them.
  bool zip64 = false;
  // How much larger than the directory the zip64 record says it is.
  uint64_t zip64_dir_size_more = 0;
};

// A zip put together in memory, record by record, its offsets counted from
// the byte at `base` (a self-extractor made by putting a program in front
// of a zip whose offsets were not moved has the program's size there).
// What it has no room for (an offset past 4 GiB, more than 65535 entries)
// throws std::length_error.
class ZipBuilder {
 public:
  explicit ZipBuilder(uint64_t base = 0) : base_(base) {}
  // Bytes that belong to no record: a program in front, a gap.
  ZipBuilder& bytes(std::string_view b);
  ZipBuilder& member(const ZipPiece& p);
  // A member whose headers say the same.
  ZipBuilder& member(const ZipFields& f, std::string_view packed);
  // The archive: all so far, the directory and what follows it.
  std::string finish(const ZipEnd& end = {}) const;

 private:
  uint32_t offset_here() const;
  uint64_t base_;
  std::string out_, directory_;
  uint64_t entries_ = 0;
};

// The fields of a member stored as it is: its CRC and sizes from `data`.
ZipFields stored_fields(std::string name, std::string_view data);

// `data` shrunk (method 1, the LZW of the first zip versions) with every
// byte its own 9-bit code: the smallest shrunk stream, which every
// unshrinker unpacks, since it needs no code of the table.
std::string zip_shrunk(std::string_view data);

}  // namespace archive
