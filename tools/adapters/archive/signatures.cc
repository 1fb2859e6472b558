/*
 * Tells archive formats by their leading bytes, in two ways. The is_ predicates judge a whole file
 * from its head, its size and, for ARC, its tail; header_at judges one place inside a buffer.
 * StubFinder runs header_at over a program that arrives in pieces: feed appends to a window, scan
 * tests the places with enough bytes after them and drops them, and finish tests what is left, so
 * it must follow the last feed. The two ways share the little-endian readers and the ACE check.
 */
#include "tools/adapters/archive/signatures.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace archive {
namespace {

// A plain literal passed as `sig` ends at its first NUL, so signatures that hold a 0 byte are
// passed with their length.
bool at(std::string_view s, size_t off, std::string_view sig) {
  return s.size() >= off + sig.size() && s.compare(off, sig.size(), sig) == 0;
}

// This reader and the three built on it check no bounds; callers compare the length first.
unsigned byte(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }
uint32_t u16(std::string_view s, size_t i) { return byte(s, i) | byte(s, i + 1) << 8; }
uint32_t u32(std::string_view s, size_t i) { return u16(s, i) | u16(s, i + 2) << 16; }
uint64_t u64(std::string_view s, size_t i) { return u32(s, i) | uint64_t{u32(s, i + 4)} << 32; }

uint32_t crc32_of(std::string_view s) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// The byte at `pos` of the file, from its head or its tail; false when
// neither holds it.
bool file_byte(std::string_view head, std::string_view tail, uint64_t size, uint64_t pos, unsigned& b) {
  if (pos < head.size()) {
    b = byte(head, static_cast<size_t>(pos));
    return true;
  }
  // The tail's first byte lies at size - tail.size(), which needs a tail no longer than the file.
  // With size 1498 and a 2-byte tail, pos 1496 is tail[0].
  if (pos < size && pos >= size - tail.size()) {
    b = byte(tail, static_cast<size_t>(pos - (size - tail.size())));
    return true;
  }
  return false;
}

// ACE's header CRC: the low half of a CRC-32 that is not inverted at the
// end.
bool ace_header_at(std::string_view s, size_t i, bool need_crc) {
  if (!at(s, i + 7, "**ACE**") || byte(s, i + 4) != 0) return false;
  size_t len = u16(s, i + 2);
  // The length counts from the type byte at i + 4, so the CRC and the length field themselves lie
  // outside it.
  if (len < 20) return false;
  if (s.size() < i + 4 + len) return !need_crc;
  // zlib inverts its result at the end; the ~ takes that back before the low 16 bits are compared.
  uint32_t raw = ~crc32_of(s.substr(i + 4, len));
  return (raw & 0xFFFF) == u16(s, i);
}

}  // namespace

bool is_arc(std::string_view head, std::string_view tail, uint64_t size) {
  // 29 bytes is the longer of the two header forms, so the fixed offsets below need no further
  // checks.
  if (head.size() < 29 || byte(head, 0) != 0x1A) return false;
  unsigned method = byte(head, 1);
  if (method < 1 || method > 11) return false;
  uint64_t header = method == 1 ? 25 : 29;
  // The name: 1 to 12 bytes and a NUL after them within its 13 bytes. Any
  // other byte may stand in it: arc and nomarch unpack a member named with
  // control bytes, so such a name must not make the file a plain one.
  size_t name = 0;
  while (name < 13 && head[2 + name] != '\0') ++name;
  // A name without a NUL leaves the count at 13 and is refused here; "A.TXT" gives 5.
  if (name == 0 || name > 12) return false;
  uint64_t packed = u32(head, 15);
  if (packed > size || header + packed > size) return false;
  unsigned date = u16(head, 19);
  // A date of 0 passes as not set. Otherwise 5E24h gives month 1, day 4, while 5DA4h gives month
  // 13 and is refused.
  if (date != 0) {
    unsigned month = date >> 5 & 15, day = date & 31;
    if (month < 1 || month > 12 || day < 1) return false;
  }
  if (method == 2 && u32(head, 25) != packed) return false;
  // The next header, or the end mark, where the sizes say.
  unsigned next = 0;
  // A file that ends right after the packed data passes, and so does one whose next header lies in
  // neither head nor tail: only a byte that can be read and is not 1Ah refuses it.
  if (header + packed < size && file_byte(head, tail, size, header + packed, next) && next != 0x1A)
    return false;
  return true;
}

bool is_zoo(std::string_view head, std::string_view, uint64_t size) {
  if (head.size() < 34 || u32(head, 20) != 0xFDC4A7DC) return false;
  // Both are read as signed 32-bit values and widened, so the negation below cannot overflow: 22h
  // and FFFFFFDEh are 34 and -34.
  int64_t start = static_cast<int32_t>(u32(head, 24)), minus = static_cast<int32_t>(u32(head, 28));
  return start == -minus && start >= 34 && static_cast<uint64_t>(start) < size;
}

bool is_rar4(std::string_view head, std::string_view, uint64_t) {
  return at(head, 0, std::string_view("Rar!\x1A\x07\x00", 7)) && head.size() > 9 && byte(head, 9) == 0x73;
}

bool is_rar5(std::string_view head, std::string_view, uint64_t) {
  return at(head, 0, std::string_view("Rar!\x1A\x07\x01\x00", 8));
}

int ace_version(std::string_view head) {
  // A main header longer than `head` cannot have its CRC checked here: it
  // is taken on its signature, type and size.
  if (!ace_header_at(head, 0, false) || head.size() < 15) return 0;
  // Byte 14 is the version needed to unpack: 10 gives ACE 1, 20 gives ACE 2.
  return byte(head, 14) < 20 ? 1 : 2;
}

bool is_ace1(std::string_view head, std::string_view, uint64_t) { return ace_version(head) == 1; }
bool is_ace2(std::string_view head, std::string_view, uint64_t) { return ace_version(head) == 2; }

bool is_compress(std::string_view head, std::string_view, uint64_t) {
  if (!at(head, 0, "\x1F\x9D") || head.size() < 3) return false;
  // The low five bits are the code width: 90h gives 16. The top bit may be set or clear.
  unsigned flags = byte(head, 2), bits = flags & 0x1F;
  return (flags & 0x60) == 0 && bits >= 9 && bits <= 16;
}

bool is_lzma(std::string_view head, std::string_view, uint64_t) {
  if (head.size() < 14 || byte(head, 0) >= 9 * 5 * 5 || byte(head, 13) != 0) return false;
  uint32_t dict = u32(head, 1);
  bool shaped = false;
  // 00800000h matches at n = 23. The largest size tried, 2^30 + 2^29, still fits 32 bits.
  for (unsigned n = 12; n <= 30 && !shaped; ++n)
    shaped = dict == uint32_t{1} << n || dict == (uint32_t{1} << n) + (uint32_t{1} << (n - 1));
  uint64_t unpacked = u64(head, 5);
  // All ones means the size is unknown; any other size must be below 2^38.
  return shaped && (unpacked == ~uint64_t{0} || unpacked < uint64_t{1} << 38);
}

bool is_zstd(std::string_view head, std::string_view, uint64_t) {
  return at(head, 0, "\x28\xB5\x2F\xFD") && head.size() >= 5 && (byte(head, 4) & 0x08) == 0;
}

bool is_uc2(std::string_view head, std::string_view, uint64_t) { return at(head, 0, "UC2\x1A"); }

bool is_ha(std::string_view head, std::string_view, uint64_t size) {
  if (!at(head, 0, "HA") || head.size() < 13 || u16(head, 2) == 0) return false;
  // One byte holds both: 20h is version 2, method 0 (stored).
  unsigned version = byte(head, 4) >> 4, method = byte(head, 4) & 15;
  uint64_t packed = u32(head, 5), unpacked = u32(head, 9);
  bool sizes = packed <= size && (method != 0 || packed == unpacked);
  return version == 2 && (method <= 2 || method == 14 || method == 15) && sizes;
}

bool is_sqz(std::string_view head, std::string_view, uint64_t) { return at(head, 0, "HLSQZ1"); }

bool is_program(std::string_view head) { return at(head, 0, "MZ"); }

uint64_t program_image_end(std::string_view head) {
  if (!is_program(head) || head.size() < 6) return 0;
  uint64_t last = u16(head, 2), pages = u16(head, 4);
  if (pages == 0 || last > 511) return 0;
  // A last-page count of 0 means the page is full. 3 pages with 90h used in the last give 1536 -
  // (512 - 144) = 1168.
  return pages * 512 - (last ? 512 - last : 0);
}

namespace {

// The most bytes a header's check reads from its first byte: an arj basic
// header of 2600 bytes with its size and CRC.
constexpr size_t kLongestCheck = 4 + 2600 + 4;

bool lzh_method(std::string_view s, size_t i) {
  if (byte(s, i + 2) != '-' || byte(s, i + 6) != '-') return false;
  std::string_view kind = s.substr(i + 3, 2);
  unsigned c = byte(s, i + 5);
  bool mark = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
  return mark && (kind == "lh" || kind == "lz" || kind == "pm");
}

bool lzh_at(std::string_view s, size_t i) {
  if (s.size() < i + 22 || !lzh_method(s, i)) return false;
  unsigned level = byte(s, i + 20);
  // In level 2 the first two bytes are the header's whole size, not a size and a checksum, so only
  // that size is tested; the header's CRC is not looked at here.
  if (level == 2) return u16(s, i) >= 26;
  if (level > 1) return false;
  // The length leaves out its own byte and the checksum byte, hence the sum from i + 2, compared
  // modulo 256.
  size_t len = byte(s, i);
  if (len < 20 || s.size() < i + 2 + len) return false;
  unsigned sum = 0;
  for (size_t k = 0; k < len; ++k) sum += byte(s, i + 2 + k);
  return (sum & 0xFF) == byte(s, i + 1);
}

bool arj_at(std::string_view s, size_t i) {
  if (!at(s, i, "\x60\xEA") || s.size() < i + 4) return false;
  size_t len = u16(s, i + 2);
  if (len < 1 || len > 2600 || s.size() < i + 4 + len + 4) return false;
  return crc32_of(s.substr(i + 4, len)) == u32(s, i + 4 + len);
}

bool zip_at(std::string_view s, size_t i) {
  if (!at(s, i, "PK\3\4") || s.size() < i + 30) return false;
  // A local header has no checksum of its own, so plausible fields stand in for one: version
  // needed, method and name length.
  unsigned needed = u16(s, i + 4), method = u16(s, i + 8), name = u16(s, i + 26);
  bool known = method <= 20 || (method >= 93 && method <= 99);
  return needed <= 63 && known && name >= 1 && name <= 1024;
}

bool seven_at(std::string_view s, size_t i) {
  if (!at(s, i, "7z\xBC\xAF\x27\x1C") || s.size() < i + 32 || byte(s, i + 6) != 0) return false;
  // The CRC at byte 8 covers the 20 bytes from 12 to 31.
  return crc32_of(s.substr(i + 12, 20)) == u32(s, i + 8);
}

bool gzip_at(std::string_view s, size_t i) {
  if (!at(s, i, "\x1F\x8B\x08") || s.size() < i + 10) return false;
  unsigned os = byte(s, i + 9);
  // The top three flag bits are reserved and must be clear.
  return byte(s, i + 3) < 0x20 && (os <= 13 || os == 255);
}

}  // namespace

const char* header_at(std::string_view s, size_t i) {
  if (i >= s.size()) return nullptr;
  switch (byte(s, i)) {
    case 'P': if (zip_at(s, i)) return "zip"; break;
    case 0x60: if (arj_at(s, i)) return "arj"; break;
    case 'R':
      if (at(s, i, std::string_view("Rar!\x1A\x07\x00", 7)) && s.size() > i + 9 && byte(s, i + 9) == 0x73)
        return "rar";
      if (at(s, i, std::string_view("Rar!\x1A\x07\x01\x00", 8))) return "rar5";
      break;
    case '7': if (seven_at(s, i)) return "7z"; break;
    case 'M':
      if (at(s, i, std::string_view("MSCF\0\0\0\0", 8)) && s.size() >= i + 26 && byte(s, i + 24) == 3 &&
          byte(s, i + 25) == 1)
        return "cab";
      break;
    case 'Z':
      if (at(s, i, "ZOO ") && s.size() >= i + 24 && u32(s, i + 20) == 0xFDC4A7DC) return "zoo";
      break;
    case 0x1F: if (gzip_at(s, i)) return "gzip"; break;
    default: break;
  }
  // lzh and ACE headers begin with a size or a CRC, which can be any letter tested above: an lzh
  // header of length 80 begins with 'P'. So the cases break rather than return null, and these two
  // are tried last.
  if (s.size() >= i + 22 && lzh_at(s, i)) return "lzh";
  if (s.size() >= i + 14 && ace_header_at(s, i, true)) return "ace";
  return nullptr;
}

void StubFinder::scan(bool last) {
  // Every place whose check can read all it needs; at the end, every
  // place left.
  size_t end = last ? window_.size() : (window_.size() > kLongestCheck ? window_.size() - kLongestCheck : 0);
  size_t i = 0;
  for (; i < end; ++i) {
    if (const char* format = header_at(window_, i)) {
      // Only a place beyond the limit stops the search; finding exactly max_found_ does not.
      if (found_.size() >= max_found_) {
        stopped_ = true;
        break;
      }
      // The scan goes on at the next byte, not after the header, so a header within another's
      // bytes is found too. The format is a string literal and needs no owner.
      found_.push_back({format, window_at_ + i});
    }
  }
  // Both lines go together: window_at_ must stay the program's offset of window_[0], or later
  // places are reported wrongly.
  window_.erase(0, i);
  window_at_ += i;
}

bool StubFinder::feed(std::string_view bytes) {
  if (stopped_) return false;
  // read_ never passes max_bytes_, so this cannot wrap.
  uint64_t room = max_bytes_ - read_;
  if (bytes.size() > room) {
    // With a bound of 1102 and 999 bytes read, a piece of 999 is cut to 103. The cut piece is
    // still scanned; a piece that just fills the room does not stop the search.
    bytes = bytes.substr(0, static_cast<size_t>(room));
    stopped_ = true;
  }
  read_ += bytes.size();
  window_.append(bytes);
  bool bounded = stopped_;
  stopped_ = false;
  scan(false);
  stopped_ = stopped_ || bounded;
  return !stopped_;
}

// Needed after a stop at the byte bound as well: with only 1102 bytes read, feed has tested no
// place yet, and a zip header at 1002 is found here.
void StubFinder::finish() {
  // Remembered so that a search already cut off by a bound still reports stopped() after this last
  // scan.
  bool bounded = stopped_;
  if (found_.size() < max_found_) {
    stopped_ = false;
    scan(true);
  }
  stopped_ = stopped_ || bounded;
  window_.clear();
}

}  // namespace archive
