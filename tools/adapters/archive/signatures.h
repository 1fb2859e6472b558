// How the archive formats of the DOS years that formats.cc's rows do not
// cover yet are told from other files, in the style of those rows: each
// predicate takes a file's first bytes (`head`, up to 512), its last bytes
// (`tail`) and its size, and wants more than a magic number where a magic
// number alone would take text or a program for an archive (ARC's first
// header must name a member and declare sizes that fit the file; lzma's
// properties, dictionary and first coder byte must be what an encoder
// writes).
//
// And the finder of archives inside a program: a self-extractor is a
// program (`MZ` at byte 0) with an archive after it or inside it, which
// unpackers find by looking for headers. StubFinder is fed the program's
// bytes as they come and reports every place where a header of a known
// format stands, each checked as far as its own checksum goes (arj's,
// 7z's and ACE's headers carry a CRC, an lzh header a checksum), within a
// bound on the bytes it reads and the places it keeps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace archive {

// ARC, and ARK and PAK, which share its headers: 1Ah, a method (1 to 11),
// a member name of 1 to 12 bytes ended by a NUL within 13 bytes, a packed
// size that fits the file (so an ARC cut short inside its first member is
// not taken for one: only its name can claim it), a DOS date that is a
// date, and 1Ah where the next header lies when `head` or `tail` holds it.
bool is_arc(std::string_view head, std::string_view tail, uint64_t size);
// ZOO: its tag FDC4A7DCh at byte 20, and the offset of its first entry
// given twice (once negated) pointing into the file.
bool is_zoo(std::string_view head, std::string_view tail, uint64_t size);
// RAR 1.5 to 4 (`Rar! 1A 07 00` and a main header, type 73h, after it) and
// RAR 5 (`Rar! 1A 07 01 00`).
bool is_rar4(std::string_view head, std::string_view tail, uint64_t size);
bool is_rar5(std::string_view head, std::string_view tail, uint64_t size);
// ACE: `**ACE**` at byte 7 of a main header (type 0) whose CRC adds up;
// the version needed to unpack it tells ACE 1 (below 20) from ACE 2.
// 0 for a file that is no ACE.
int ace_version(std::string_view head);
bool is_ace1(std::string_view head, std::string_view tail, uint64_t size);
bool is_ace2(std::string_view head, std::string_view tail, uint64_t size);
// compress (`.Z`): 1F 9D and a code width of 9 to 16 bits, the reserved
// bits clear.
bool is_compress(std::string_view head, std::string_view tail, uint64_t size);
// lzma alone (`.lzma`, xz --format=lzma): a properties byte below 225, a
// dictionary size of 2^n or 2^n + 2^(n-1) from 4 KiB to 1.5 GiB, an
// unpacked size that is unknown (all ones) or below 2^48, and the range
// coder's first byte, which is always 0.
bool is_lzma(std::string_view head, std::string_view tail, uint64_t size);
// zstd: a frame's magic 28 B5 2F FD and a frame header whose reserved bit
// is clear.
bool is_zstd(std::string_view head, std::string_view tail, uint64_t size);
// Told by their signature alone, for formats no tool here opens: UC2
// (`UC2 1A`), HA (`HA`, a member count, a first header of version 2, a
// known method and a packed size that fits the file; a stored member's
// two sizes the same), SQZ (`HLSQZ1`).
bool is_uc2(std::string_view head, std::string_view tail, uint64_t size);
bool is_ha(std::string_view head, std::string_view tail, uint64_t size);
bool is_sqz(std::string_view head, std::string_view tail, uint64_t size);

// A program of DOS or Windows: `MZ` at byte 0.
bool is_program(std::string_view head);
// The end of a DOS program's image as its MZ header gives it (pages of 512
// bytes, the last one partly used): where a self-extractor's appended
// archive usually begins. 0 when the header says nothing usable.
uint64_t program_image_end(std::string_view head);

// A header of an archive found inside a program.
struct Found {
  const char* format;  // "zip", "lzh", "arj", "rar", "rar5", "7z", "cab", "ace", "zoo", "gzip"
  uint64_t offset;     // of its first byte in the program
};

class StubFinder {
 public:
  // Reads at most `max_bytes` of the program and keeps at most
  // `max_found` places.
  StubFinder(uint64_t max_bytes, size_t max_found) : max_bytes_(max_bytes), max_found_(max_found) {}

  // The next bytes of the program; false once the bounds are reached and
  // the rest need not be fed.
  bool feed(std::string_view bytes);
  // After the last bytes: looks at the places whose header the end of the
  // program cut short.
  void finish();

  const std::vector<Found>& found() const { return found_; }
  // Whether the bounds stopped the search before the end: places after
  // `read()` bytes were not looked at.
  bool stopped() const { return stopped_; }
  uint64_t read() const { return read_; }

 private:
  void scan(bool last);

  uint64_t max_bytes_;
  size_t max_found_;
  std::string window_;    // the bytes not looked at yet, and those a header needs after them
  uint64_t window_at_ = 0;  // the program's offset of window_[0]
  uint64_t read_ = 0;
  bool stopped_ = false;
  std::vector<Found> found_;
};

// The header of a format at `at` of `bytes` (which must hold all the
// header's bytes that the check reads, or it is not taken), or null.
const char* header_at(std::string_view bytes, size_t at);

}  // namespace archive
