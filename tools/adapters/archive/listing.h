// What 7zz says an archive holds: its technical listing (`7zz l -slt`),
// read as it comes. The archive's own block tells where the archive lies
// in the file (an offset: bytes in front of it; a physical size or tail
// size: bytes after it) and any warning or error 7zz gave while opening
// it; each member's block its path, size and kind. A member is a link when
// its mode says so or it names a link target, a folder by its Folder
// field, its attributes or its mode, something else (a device, fifo or
// socket) by its mode. 7zz writes every line break of a name as `_`, so a
// name cannot make a line of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace archive {

struct ListedMember {
  std::string path;  // at most 200 bytes of it, for messages
  bool has_size = false;
  uint64_t size = 0;
  // In order of weight: a later kind found for a member wins over an
  // earlier one.
  enum Kind { kFile, kFolder, kOther, kLink } kind = kFile;
  bool encrypted = false;
};

class Listing {
 public:
  // Takes the next bytes of the listing; false once it holds more than
  // `max_members` members or a line longer than 64 KiB, when the rest
  // need not be read.
  bool feed(std::string_view bytes);
  // After the last bytes: takes a last line without a line end.
  void finish();

  explicit Listing(uint64_t max_members) : max_members_(max_members) {}

  const std::vector<ListedMember>& members() const { return members_; }
  bool too_many() const { return too_many_; }
  bool too_long() const { return too_long_; }
  // The archive's block: where it lies and what 7zz warned of.
  bool has_offset() const { return offset_ != 0; }
  uint64_t offset() const { return offset_; }
  bool has_physical_size() const { return has_physical_; }
  uint64_t physical_size() const { return physical_; }
  uint64_t tail_size() const { return tail_; }
  // Whether the listing came to its end: 7zz had begun with the members
  // ("----------") and the last line was the empty one that ends a block.
  // A 7zz ended part-way leaves a listing without that end.
  bool complete() const { return part_ == kMembers && ended_block_; }
  // The first warning or error 7zz gave about the archive, or "".
  const std::string& warning() const { return warning_; }

 private:
  void line(std::string_view l);
  void end_member();

  uint64_t max_members_;
  enum { kBefore, kArchive, kMembers } part_ = kBefore;
  std::string partial_;
  bool in_member_ = false;
  bool warning_next_ = false;
  ListedMember member_;
  std::vector<ListedMember> members_;
  bool too_many_ = false, too_long_ = false;
  uint64_t offset_ = 0, physical_ = 0, tail_ = 0;
  bool has_physical_ = false;
  bool ended_block_ = false;
  std::string warning_;
};

}  // namespace archive
