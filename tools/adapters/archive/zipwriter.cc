/*
 * Builds zip records as byte strings and joins them into an archive in memory. ZipBuilder collects
 * local headers and packed bytes in one string and directory entries in another, and finish puts
 * the second after the first, followed by the end records. Members and loose bytes land in the
 * order of the calls, and offsets count from base_. Lengths, counts and offsets too large for
 * their fields throw std::length_error.
 */
#include "tools/adapters/archive/zipwriter.h"

#include <stdexcept>
#include <utility>

#include "tools/adapters/archive/archive.h"
#include "tools/adapters/archive/inflate.h"

namespace archive {

namespace {

// A length that a record holds in 16 bits.
uint32_t length16(std::string_view what, size_t n) {
  if (n > 0xFFFF) throw std::length_error("a zip " + std::string(what) + " longer than 65535 bytes");
  return static_cast<uint32_t>(n);
}

// From the version needed on: what both headers hold alike.
void shared_fields(std::string& s, const ZipFields& f) {
  // These 26 bytes end with the two lengths; the name and extra bytes are left to the callers,
  // because a directory entry has more fixed fields before them.
  put16(s, f.version);
  put16(s, f.flags);
  put16(s, f.method);
  put32(s, f.dos_time);
  put32(s, f.crc);
  put32(s, f.packed);
  put32(s, f.size);
  put16(s, length16("name", f.name.size()));
  put16(s, length16("extra field", f.extra.size()));
}

}  // namespace

std::string zip_local_header(const ZipFields& f) {
  std::string s = "PK\3\4";
  shared_fields(s, f);
  return s + f.name + f.extra;
}

// The fixed part is 46 bytes, so an entry for A.TXT without extra field or comment takes 51.
std::string zip_directory_entry(const ZipFields& f, uint32_t offset) {
  std::string s = "PK\1\2";
  put16(s, f.made_by);
  shared_fields(s, f);
  put16(s, length16("member comment", f.comment.size()));
  put16(s, 0);  // disk
  put16(s, 0);  // internal attributes
  put32(s, f.attributes);
  put32(s, offset);
  return s + f.name + f.extra + f.comment;
}

std::string zip_descriptor(uint32_t crc, uint32_t packed, uint32_t size) {
  std::string s = "PK\7\x08";
  put32(s, crc);
  put32(s, packed);
  put32(s, size);
  return s;
}

std::string zip_end_record(uint16_t entries, uint32_t dir_size, uint32_t dir_at, std::string_view comment) {
  std::string s = "PK\5\6";
  put16(s, 0);  // this disk
  put16(s, 0);  // the directory's disk
  // The count appears twice: entries on this disk, then entries in all. They agree, as there is
  // one disk.
  put16(s, entries);
  put16(s, entries);
  put32(s, dir_size);
  put32(s, dir_at);
  put16(s, length16("comment", comment.size()));
  return s.append(comment);
}

std::string zip64_end_records(uint64_t entries, uint64_t dir_size, uint64_t dir_at, uint64_t record_at) {
  std::string s = "PK\6\6";
  // Two 16-bit, two 32-bit and four 64-bit fields follow: 4 + 8 + 32 = 44.
  put64(s, 44);  // the record's size after this field
  put16(s, 45);  // made by and needed: 4.5, the first with zip64
  put16(s, 45);
  put32(s, 0);
  put32(s, 0);
  put64(s, entries);
  put64(s, entries);
  put64(s, dir_size);
  put64(s, dir_at);
  // The locator starts here and points back to the record's first byte.
  s += "PK\6\7";
  put32(s, 0);
  put64(s, record_at);
  put32(s, 1);  // disks
  return s;
}

ZipFields stored_fields(std::string name, std::string_view data) {
  ZipFields f;
  f.name = std::move(name);
  f.crc = crc32_of(0, data.data(), data.size());
  // Must come before the cast, which would silently drop the high bits.
  if (data.size() > 0xFFFFFFFF) throw std::length_error("a zip member of 4 GiB or more");
  f.packed = f.size = static_cast<uint32_t>(data.size());
  return f;
}

std::string zip_shrunk(std::string_view data) {
  std::string out;
  uint32_t bits = 0;
  int nbits = 0;
  for (unsigned char c : data) {
    // Codes are packed from the lowest bit up, and the ninth bit of a byte's code is 0. "AB" (41h,
    // 42h) gives 41h with one bit left, then 42h shifted by one, 84h, and a last 00h: 18 bits in 3
    // bytes.
    bits |= static_cast<uint32_t>(c) << nbits;
    for (nbits += 9; nbits >= 8; nbits -= 8, bits >>= 8) out += static_cast<char>(bits & 0xFF);
  }
  if (nbits > 0) out += static_cast<char>(bits & 0xFF);
  return out;
}

uint32_t ZipBuilder::offset_here() const {
  // Checked first, since the unsigned subtraction would wrap.
  if (out_.size() < base_) throw std::length_error("a zip record in front of the byte its offsets count from");
  uint64_t at = out_.size() - base_;
  if (at > 0xFFFFFFFF) throw std::length_error("a zip record 4 GiB or more into the archive");
  return static_cast<uint32_t>(at);
}

ZipBuilder& ZipBuilder::bytes(std::string_view b) {
  out_.append(b);
  return *this;
}

ZipBuilder& ZipBuilder::member(const ZipPiece& p) {
  // Taken before anything is appended, so it is the local header's own position.
  uint32_t offset = offset_here();
  ZipFields local = p.local.value_or(p.fields);
  // Only the local copy is zeroed; the descriptor and directory entry still take their values from
  // p.fields.
  if (p.descriptor) local.crc = local.packed = local.size = 0;
  out_ += zip_local_header(local);
  out_ += p.packed;
  if (p.descriptor) out_ += zip_descriptor(p.descriptor_crc.value_or(p.fields.crc), p.fields.packed, p.fields.size);
  for (unsigned i = 0; i < p.entries; ++i) directory_ += zip_directory_entry(p.fields, offset);
  entries_ += p.entries;
  return *this;
}

ZipBuilder& ZipBuilder::member(const ZipFields& f, std::string_view packed) {
  return member(ZipPiece{f, std::string(packed)});
}

std::string ZipBuilder::finish(const ZipEnd& end) const {
  if (entries_ > 0xFFFF) throw std::length_error("more than 65535 zip members without zip64");
  // out_ does not hold the directory yet, so its length is where the directory begins. One stored
  // A.TXT of 12 bytes gives 30 + 5 + 12 = 47; its 51-byte directory then puts a zip64 record at
  // 98.
  uint32_t dir_at = offset_here();
  std::string out = out_ + directory_;
  if (end.zip64)
    out += zip64_end_records(entries_, directory_.size() + end.zip64_dir_size_more, dir_at,
                             out.size() - base_);
  if (directory_.size() > 0xFFFFFFFF) throw std::length_error("a zip directory of 4 GiB or more");
  return out + zip_end_record(static_cast<uint16_t>(entries_), static_cast<uint32_t>(directory_.size()), dir_at,
                              end.comment);
}

}  // namespace archive
