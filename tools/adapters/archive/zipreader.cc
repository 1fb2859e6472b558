#include "tools/adapters/archive/zipreader.h"

#include <algorithm>
#include <cstring>

namespace archive {
namespace {

constexpr size_t kEndRecord = 22;
constexpr size_t kLocator = 20;
constexpr size_t kZip64Record = 56;
constexpr size_t kEntry = 46;
constexpr size_t kLocalHeader = 30;
// What a transfer or a disk leaves after the last byte of a file: XMODEM's
// 1Ah up to the next 128 bytes, a CP/M file's last record, a sector's NULs.
constexpr size_t kMostPadding = 511;
constexpr size_t kLongestName = 4095;
constexpr uint32_t kMax32 = 0xFFFFFFFF;
constexpr unsigned kMax16 = 0xFFFF;


bool signature(const unsigned char* p, const char* sig) { return std::memcmp(p, sig, 4) == 0; }

// Where in `tail` (a file's final bytes) the end record begins whose comment
// reaches the end, or npos: the last one, scanning back from the end.
size_t find_end(std::string_view tail) {
  if (tail.size() < kEndRecord) return std::string_view::npos;
  const auto* t = reinterpret_cast<const unsigned char*>(tail.data());
  for (size_t i = tail.size() - kEndRecord + 1; i-- > 0;) {
    if (!signature(t + i, "PK\5\6")) continue;
    size_t end = i + kEndRecord + le16(t + i + 20);
    if (end > tail.size() || tail.size() - end > kMostPadding) continue;
    bool padding = std::all_of(tail.begin() + static_cast<ptrdiff_t>(end), tail.end(),
                               [](char c) { return c == '\x1A' || c == '\0'; });
    if (padding) return i;
  }
  return std::string_view::npos;
}

// Reads through a window of the file, so that the directory's many small
// reads cost one read a block.
class Window {
 public:
  // Keeps a reference to `read`, which must outlive the window.
  Window(const ReadAt& read, uint64_t size) : read_(read), size_(size) {}

  // Bytes [at, at+n) of the file, or null when the file ends first or the
  // read fails (error() then tells).
  const unsigned char* get(uint64_t at, size_t n) {
    // Compared by subtraction, so a huge `n` or `at` cannot overflow; after this, `at + n` is at
    // most the file size.
    if (at > size_ || n > size_ - at) return nullptr;
    // Null means failure, so an empty range needs some other address, from which nothing may be
    // read.
    static const unsigned char kNothing = 0;
    if (n == 0) return &kNothing;
    // On a miss the window is moved to begin at `at`, which suits reading forward; the bytes
    // behind earlier pointers are overwritten or freed.
    if (at < at_ || at + n > at_ + have_) {
      size_t want = std::max(n, kBlock);
      buf_.resize(want);
      size_t got = 0;
      // This may ask for more than the file has left. A short count is no failure as long as the
      // `n` bytes wanted came.
      error_ = read_(at, buf_.data(), want, got);
      at_ = at;
      have_ = error_ == 0 ? got : 0;
      if (have_ < n) return nullptr;
    }
    return reinterpret_cast<const unsigned char*>(buf_.data() + (at - at_));
  }
  // Tells of the latest read made, so it must be asked before another get: a good read sets it
  // back to 0, and a get refused for its range leaves it as it was.
  int error() const { return error_; }

 private:
  static constexpr size_t kBlock = 1 << 16;
  const ReadAt& read_;
  uint64_t size_;
  std::vector<char> buf_;
  uint64_t at_ = 0;
  size_t have_ = 0;
  int error_ = 0;
};

// The fields a zip64 extra field (id 1) holds, each only for a classic
// field at its maximum, in this order.
struct Zip64Fields {
  // These point at the caller's values, which hold the classic maximum on entry and are
  // overwritten in place.
  uint64_t* size;
  uint64_t* packed;
  uint64_t* offset;  // null in a local header
};

// False when a field at its maximum has no zip64 value.
bool apply_zip64(const unsigned char* extra, size_t len, bool size_max, bool packed_max,
                 bool offset_max, Zip64Fields f) {
  // With no field at its maximum the extra field is not looked at, so a garbled one does no harm
  // here.
  if (!size_max && !packed_max && !offset_max) return true;
  for (size_t x = 0; x + 4 <= len;) {
    size_t block = le16(extra + x + 2);
    // A block that claims more than is left ends the search, and the zip64 values count as
    // missing.
    if (x + 4 + block > len) break;
    if (le16(extra + x) == 1) {
      const unsigned char* p = extra + x + 4;
      size_t left = block;
      for (auto [max, into] : {std::pair{size_max, f.size}, std::pair{packed_max, f.packed},
                               std::pair{offset_max, f.offset}}) {
        // A field below its maximum takes no room in the block: with size and offset at the
        // maximum but not packed, the first 8 bytes are the size and the next 8 the offset.
        if (!max) continue;
        if (left < 8 || !into) return false;
        *into = le64(p);
        p += 8;
        left -= 8;
      }
      return true;
    }
    x += 4 + block;
  }
  return false;
}

// A local header that an unpacker reading from the start could take for a
// member: a known method, a sound name, all of it inside the file.
bool plausible_local_header(Window& w, uint64_t at, uint64_t size) {
  const unsigned char* h = w.get(at, kLocalHeader);
  if (!h) return false;
  // Everything needed from `h` is taken before the get for the name, which may move the window.
  unsigned method = le16(h + 8);
  size_t name_len = le16(h + 26), extra_len = le16(h + 28);
  if (le16(h + 4) > 63 || !(method <= 19 || (method >= 93 && method <= 99))) return false;
  if (name_len == 0 || at + kLocalHeader + name_len + extra_len > size) return false;
  const unsigned char* name = w.get(at + kLocalHeader, name_len);
  return name && std::memchr(name, 0, name_len) == nullptr;
}

struct Reader {
  Window w;
  uint64_t size;
  ZipResult result;

  Reader(const ReadAt& read, uint64_t s) : w(read, s), size(s) {}

  bool reject(const std::string& why) {
    result.verdict = ZipResult::kRejected;
    result.why = why;
    return false;
  }
  bool damaged(const std::string& why) { return reject("is damaged: " + why); }
  // A read that came back short: the disk's fault, or a file cut short.
  bool short_read(const std::string& why) {
    // Tells the two apart by the window's last error, so it must be called before any other read.
    if (w.error() != 0) {
      result.verdict = ZipResult::kReadError;
      result.error = w.error();
      return false;
    }
    return damaged(why);
  }
};

const char kSplit[] =
    "is one part of a zip archive split over several files, which cannot be tested alone";

// Whether the high half of a member's external attributes is a Unix mode:
// only for the hosts whose zippers write one there (Unix, VMS, Acorn,
// Atari, AtheOS, BeOS, QDOS, Tandem, OS X). A DOS, OS/2 or NTFS zipper
// leaves whatever its buffer held there.
bool has_unix_mode(unsigned made_by_host) {
  switch (made_by_host) {
    case 2: case 3: case 5: case 12: case 13: case 16: case 17: case 19: case 30: return true;
    default: return false;
  }
}

bool check_member(Reader& r, ZipMember& m, uint32_t attributes, unsigned made_by_host, unsigned disk) {
  std::string name = shown(m.name);
  m.encrypted = (m.flags & 0x0001) || (m.flags & 0x0040) || (m.flags & 0x2000) || m.method == 99;
  if (disk != 0) return r.reject(kSplit);
  if (m.name.empty()) return r.damaged("a member of its central directory has no name");
  if (m.name.find('\0') != std::string::npos)
    return r.reject("holds a member whose name holds a NUL byte (" + name +
                    "), which unpackers cut in different places");
  if (m.name.size() > kLongestName)
    return r.reject("holds a member whose name is longer than " + std::to_string(kLongestName) +
                    " bytes (" + name + ")");
  if (leads_out(m.name)) {
    r.result.final = true;
    return r.reject("holds the member " + name + ", whose name leads out of its folder");
  }
  if (m.flags & 0x0020)
    return r.reject("could not be tested: its member " + name +
                    " is packed as patch data, which no tool here unpacks");
  unsigned type = has_unix_mode(made_by_host) ? (attributes >> 16) & 0xF000 : 0;
  if (type == 0xA000)
    return r.reject("holds the link " + name +
                    ", which an unpacker would make a link, or a file of its bytes, not a plain file");
  // A fifo's bytes (Info-ZIP's zip stores its standard input as one when
  // that is a pipe) are written as a plain file, as every unpacker that
  // writes them at all does.
  if (type != 0 && type != 0x8000 && type != 0x4000 && type != 0x1000)
    return r.reject("holds the member " + name +
                    ", which is a device, a socket or of no known kind, not a plain file");
  bool marked_folder = type == 0x4000 || (attributes & 0x10);
  if ((m.folder || marked_folder) && m.size != 0)
    return r.reject("holds the member " + name + ", a folder with " + std::to_string(m.size) +
                    " bytes of data, which some unpackers would write and others leave out");
  // (An encrypted member's data begins with the 12 bytes of its
  // encryption header.)
  if (m.method == 0 && m.packed != m.size + (m.encrypted && !(m.flags & 0x0040) ? 12 : 0) &&
      !(m.encrypted && (m.flags & 0x0040)))
    return r.damaged("its stored member " + name + " takes " + std::to_string(m.packed) +
                     " bytes for " + std::to_string(m.size));
  return true;
}

// The local header of `m` against its directory entry; on success
// `m.data_at` is set and `end` is where its data (and data descriptor)
// end, which must be `next`.
bool check_local(Reader& r, ZipMember& m, uint64_t next) {
  std::string name = shown(m.name);
  const unsigned char* l = r.w.get(m.header_at, kLocalHeader);
  if (!l) return r.short_read("the local header of its member " + name + " is cut short");
  if (!signature(l, "PK\3\4"))
    return r.damaged("the local header of its member " + name + " is missing or garbled");
  // All fields are copied out of `l` here, because the next get may move the window.
  unsigned flags = le16(l + 6), method = le16(l + 8);
  uint32_t crc = le32(l + 14);
  uint64_t packed = le32(l + 18), size = le32(l + 22);
  size_t name_len = le16(l + 26), extra_len = le16(l + 28);
  uint64_t data_at = m.header_at + kLocalHeader + name_len + extra_len;
  // Bounded by what follows the member, not just by the file. It also keeps `next - data_at` below
  // from wrapping.
  if (data_at > next) return r.damaged("the local header of its member " + name + " runs into what follows it");
  const unsigned char* rest = r.w.get(m.header_at + kLocalHeader, name_len + extra_len);
  if (!rest) return r.short_read("the local header of its member " + name + " is cut short");
  // The names are compared byte for byte, so a slash in one and a backslash in the other count as
  // different names.
  if (std::string_view(reinterpret_cast<const char*>(rest), name_len) != m.name)
    return r.damaged("the local header of its member " + name + " names another member (" +
                     shown(std::string_view(reinterpret_cast<const char*>(rest), name_len)) + ")");
  if (method != m.method)
    return r.damaged("its member " + name + " has packing method " + std::to_string(method) +
                     " in its local header and " + std::to_string(m.method) +
                     " in its central directory");
  unsigned must_agree = 0x0001 | 0x0008 | 0x0040 | 0x2000;
  if (m.method == 6 || m.method == 14) must_agree |= 0x0006;  // dictionary, trees, end marker
  // The exclusive or leaves a 1 where the two differ: 0x0800 against 0 is outside the mask and
  // passes, 0x0008 against 0 is not and fails.
  if ((flags ^ m.flags) & must_agree)
    return r.damaged("the local header of its member " + name +
                     " has other flags than its directory entry");
  // A local header has no offset field, so `offset_max` is false and the null pointer is not
  // reached.
  if (!apply_zip64(rest + name_len, extra_len, size == kMax32, packed == kMax32, false,
                   {&size, &packed, nullptr}))
    return r.damaged("the local header of its member " + name + " lacks its zip64 sizes");
  bool same = crc == m.crc && packed == m.packed && size == m.size;
  // With a data descriptor each field may be 0 or already right, in any mixture; another value is
  // refused. Without the descriptor flag a 0 in place of a real size is refused too.
  bool deferred = m.descriptor && (crc == 0 || crc == m.crc) && (packed == 0 || packed == m.packed) &&
                  (size == 0 || size == m.size);
  if (!same && !deferred)
    return r.damaged("the local header of its member " + name +
                     " gives other sizes or another CRC than its directory entry");
  m.data_at = data_at;
  if (m.packed > next - data_at)
    return r.damaged("the packed data of its member " + name + " runs into what follows it");
  uint64_t data_end = data_at + m.packed;
  if (!m.descriptor) {
    // A gap here would be bytes that an unpacker led by the directory never sees.
    if (data_end != next)
      return r.damaged(std::to_string(next - data_end) + " bytes after its member " + name +
                       " belong to no member");
    return true;
  }
  // The data descriptor: with or without its signature, 32- or 64-bit
  // sizes; the one whose fields are the directory's and that ends where
  // the next member begins.
  for (size_t form = 0; form < 4; ++form) {
    // Forms 0 to 3 are 16, 24, 12 and 20 bytes long. No two are alike, so the room up to `next`
    // picks at most one of them.
    bool sig = form < 2, wide = form % 2 == 1;
    size_t len = (sig ? 4 : 0) + 4 + (wide ? 16 : 8);
    if (next - data_end != len) continue;
    const unsigned char* d = r.w.get(data_end, len);
    if (!d) return r.short_read("the data descriptor of its member " + name + " is cut short");
    if (sig && !signature(d, "PK\7\x08")) continue;
    const unsigned char* f = d + (sig ? 4 : 0);
    uint64_t d_packed = wide ? le64(f + 4) : le32(f + 4);
    uint64_t d_size = wide ? le64(f + 12) : le32(f + 8);
    if (le32(f) == m.crc && d_packed == m.packed && d_size == m.size) return true;
  }
  // Also reached when the flag promises a descriptor but the data ends right at `next`.
  return r.damaged("the data descriptor after its member " + name +
                   " is missing or gives other sizes or another CRC than its directory entry");
}

// Bytes in front of the first member: the marker of a spanned archive, or
// a program that holds no member an unpacker could find.
bool check_front(Reader& r, ZipArchive& zip) {
  if (zip.start == 0) return true;
  const unsigned char* head = r.w.get(0, std::min<uint64_t>(zip.start, 4));
  if (!head) return r.short_read("its first bytes cannot be read");
  // The test on `start` comes first, as with fewer than 4 bytes in front `head` would be too short
  // to compare.
  if (zip.start == 4 && (signature(head, "PK\7\x08") || signature(head, "PK00"))) {
    zip.spanned_marker = true;
    return true;
  }
  constexpr size_t kStep = 1 << 16;
  for (uint64_t at = 0; at < zip.start; at += kStep) {
    // Pieces overlap by 3 bytes, so a signature across a border is found: one at 65534 lies whole
    // in the first piece. One at 65536 is left to the second, so none is found twice.
    size_t n = static_cast<size_t>(std::min<uint64_t>(kStep + 3, zip.start - at));
    if (n < 4) break;
    const unsigned char* p = r.w.get(at, n);
    if (!p) return r.short_read("the bytes in front of its members cannot be read");
    // Collected before they are looked at, because plausible_local_header moves the window and `p`
    // would no longer hold.
    std::vector<uint64_t> hits;
    for (size_t i = 0; i + 4 <= n; ++i)
      if (p[i] == 'P' && signature(p + i, "PK\3\4")) hits.push_back(at + i);
    for (uint64_t hit : hits)
      if (plausible_local_header(r.w, hit, r.size))
        return r.reject("holds a zip member in front of its first member (at byte " +
                        std::to_string(hit) + "), which some unpackers would take for its start");
  }
  return true;
}

// Where the end record puts the central directory.
struct Layout {
  uint64_t dir_start = 0, dir_end = 0;
  uint64_t entries = 0;
  uint64_t shift = 0;  // of every offset, by bytes in front of the archive
  bool zip64 = false;
};

// The end record (and its zip64 record): the last one in the file, and
// where it puts the central directory.
bool read_end(Reader& r, uint64_t size, uint64_t max_members, Layout& where) {
  size_t tail_len = static_cast<size_t>(std::min<uint64_t>(size, kZipTail));
  std::string tail(tail_len, '\0');
  {
    const unsigned char* t = r.w.get(size - tail_len, tail_len);
    if (!t) {
      if (r.w.error() != 0) {
        r.short_read("");
        return false;
      }
      tail.clear();
    } else {
      std::memcpy(tail.data(), t, tail_len);
    }
  }
  size_t found = find_end(tail);
  if (found == std::string::npos) {
    r.damaged("it has no zip end record");
    return false;
  }
  if (tail.find("PK\5\6", found + 4) != std::string::npos) {
    r.reject("is damaged: its comment holds a second end record, which some unpackers would read");
    return false;
  }
  uint64_t end_at = size - tail_len + found;
  unsigned char e[kEndRecord];
  std::memcpy(e, tail.data() + found, kEndRecord);
  unsigned disk = le16(e + 4), dir_disk = le16(e + 6);
  uint64_t entries_here = le16(e + 8), entries = le16(e + 10);
  uint64_t dir_size = le32(e + 12), dir_offset = le32(e + 16);
  uint64_t dir_end = end_at;
  bool zip64 = false;
  int64_t shift64 = 0;

  // A zip64 locator where the format puts it is always followed.
  const unsigned char* loc = end_at >= kLocator ? r.w.get(end_at - kLocator, kLocator) : nullptr;
  if (!loc && r.w.error() != 0) {
    r.short_read("");
    return false;
  }
  if (loc && signature(loc, "PK\6\7")) {
    zip64 = true;
    uint64_t loc_at = end_at - kLocator;
    if (le32(loc + 4) != 0 || le32(loc + 16) > 1) {
      r.reject(kSplit);
      return false;
    }
    uint64_t declared = le64(loc + 8);
    const unsigned char* rec = nullptr;
    uint64_t rec_at = 0;
    for (uint64_t at : {declared, loc_at >= kZip64Record ? loc_at - kZip64Record : loc_at}) {
      if (at > loc_at || loc_at - at < kZip64Record) continue;
      const unsigned char* p = r.w.get(at, kZip64Record);
      if (p && signature(p, "PK\6\6") && le64(p + 4) == loc_at - at - 12) {
        rec = p;
        rec_at = at;
        break;
      }
    }
    if (!rec) {
      if (r.w.error() != 0) r.short_read("");
      else r.damaged("its zip64 end record is not where its locator says");
      return false;
    }
    shift64 = static_cast<int64_t>(rec_at - declared);
    uint64_t entries64_here = le64(rec + 24), entries64 = le64(rec + 32);
    uint64_t size64 = le64(rec + 40), offset64 = le64(rec + 48);
    bool agree = le32(rec + 16) == 0 && le32(rec + 20) == 0 && (disk == 0 || disk == kMax16) &&
                 (dir_disk == 0 || dir_disk == kMax16) &&
                 (entries_here == kMax16 || entries_here == entries64_here) &&
                 (entries == kMax16 || entries == entries64) &&
                 (dir_size == kMax32 || dir_size == size64) &&
                 (dir_offset == kMax32 || dir_offset == offset64);
    if (!agree) {
      r.damaged("its zip64 end record and its end record describe different central directories");
      return false;
    }
    entries_here = entries64_here;
    entries = entries64;
    dir_size = size64;
    dir_offset = offset64;
    dir_end = rec_at;
  } else {
    if (disk != 0 || dir_disk != 0) {
      r.reject(kSplit);
      return false;
    }
    if (entries == kMax16 || dir_size == kMax32 || dir_offset == kMax32) {
      r.damaged("its zip64 end record locator is missing");
      return false;
    }
  }
  if (entries_here != entries) {
    r.damaged("its end record counts " + std::to_string(entries_here) + " members on this disk and " +
              std::to_string(entries) + " in all");
    return false;
  }
  if (entries > max_members) {
    r.result.verdict = ZipResult::kTooMany;
    r.result.count = entries;
    return false;
  }
  where.entries = entries;
  if (dir_size > dir_end || dir_offset > dir_end - dir_size) {
    r.damaged("its central directory is not where its end record says");
    return false;
  }
  uint64_t dir_start = dir_end - dir_size;
  where.dir_start = dir_start;
  where.dir_end = dir_end;
  where.zip64 = zip64;
  // Bytes in front of the archive (a self-extracting program) shift every
  // offset alike.
  uint64_t shift = where.shift = dir_start - dir_offset;
  if (zip64 && static_cast<int64_t>(shift) != shift64) {
    r.damaged("its zip64 end record and its central directory disagree on where the archive begins");
    return false;
  }
  return true;
}

// The central directory: its entries, as many as the end record counts,
// filling it exactly.
bool read_directory(Reader& r, const Layout& where, uint64_t size, uint64_t max_members, ZipArchive& zip) {
  uint64_t count = 0;
  for (uint64_t at = where.dir_start; at < where.dir_end;) {
    const unsigned char* h = r.w.get(at, kEntry);
    if (!h || where.dir_end - at < kEntry || !signature(h, "PK\1\2")) {
      if (!h && r.w.error() != 0) r.short_read("");
      else r.damaged("its central directory is broken at entry " + std::to_string(count + 1));
      return false;
    }
    ZipMember m;
    m.version_needed = le16(h + 6);
    m.flags = le16(h + 8);
    m.method = le16(h + 10);
    m.crc = le32(h + 16);
    m.packed = le32(h + 20);
    m.size = le32(h + 24);
    size_t name_len = le16(h + 28), extra_len = le16(h + 30), comment_len = le16(h + 32);
    unsigned member_disk = le16(h + 34);
    uint32_t attributes = le32(h + 38);
    uint64_t offset = le32(h + 42);
    bool disk_max = member_disk == kMax16;
    uint64_t next = at + kEntry + name_len + extra_len + comment_len;
    if (next > where.dir_end) {
      r.damaged("its central directory is cut short");
      return false;
    }
    const unsigned char* rest = r.w.get(at + kEntry, name_len + extra_len);
    if (!rest) {
      r.short_read("its central directory is cut short");
      return false;
    }
    m.name.assign(reinterpret_cast<const char*>(rest), name_len);
    bool size_max = m.size == kMax32, packed_max = m.packed == kMax32, offset_max = offset == kMax32;
    if (!apply_zip64(rest + name_len, extra_len, size_max, packed_max, offset_max,
                     {&m.size, &m.packed, &offset})) {
      r.damaged("the directory entry of its member " + shown(m.name) + " lacks its zip64 fields");
      return false;
    }
    if (disk_max) member_disk = 0;  // (a zip64 disk number is never other than 0 here)
    m.descriptor = (m.flags & 0x0008) != 0;
    m.folder = !m.name.empty() && (m.name.back() == '/' || m.name.back() == '\\');
    unsigned made_by = h[5];
    if (!check_member(r, m, attributes, made_by, member_disk)) return false;
    if ((has_unix_mode(made_by) && ((attributes >> 16) & 0xF000) == 0x4000) || (attributes & 0x10))
      m.folder = true;
    if (offset > size || where.shift > size - offset) {
      r.damaged("the local header of its member " + shown(m.name) + " lies outside the file");
      return false;
    }
    m.header_at = offset + where.shift;
    ++count;
    if (count > max_members) {
      r.result.verdict = ZipResult::kTooMany;
      r.result.count = count;
      return false;
    }
    zip.declared_bytes = m.size > UINT64_MAX - zip.declared_bytes ? UINT64_MAX : zip.declared_bytes + m.size;
    zip.members.push_back(std::move(m));
    at = next;
  }
  // Some packers count more than 65535 members without zip64, modulo 65536.
  if (count != where.entries && (where.zip64 || (count & 0xFFFF) != where.entries)) {
    r.damaged("its end record counts " + std::to_string(where.entries) + " members, its central directory " +
              std::to_string(count));
    return false;
  }
  return true;
}

// The members, one after the other from the first local header to the
// central directory, each local header agreeing with its entry; then what
// stands in front of the first.
bool read_members(Reader& r, const Layout& where, ZipArchive& zip) {
  std::stable_sort(zip.members.begin(), zip.members.end(),
                   [](const ZipMember& a, const ZipMember& b) { return a.header_at < b.header_at; });
  zip.start = zip.members.empty() ? where.dir_start : zip.members.front().header_at;
  for (size_t i = 0; i < zip.members.size(); ++i) {
    ZipMember& m = zip.members[i];
    uint64_t next = i + 1 < zip.members.size() ? zip.members[i + 1].header_at : where.dir_start;
    if (next < m.header_at + kLocalHeader) {
      r.damaged("its member " + shown(m.name) + " overlaps " +
                (i + 1 < zip.members.size() ? "its member " + shown(zip.members[i + 1].name)
                                            : std::string("its central directory")));
      return false;
    }
    if (!check_local(r, m, next)) return false;
  }
  return check_front(r, zip);
}

}  // namespace

bool has_zip_end_within(std::string_view tail) {
  if (tail.size() < kEndRecord) return false;
  const auto* t = reinterpret_cast<const unsigned char*>(tail.data());
  for (size_t i = tail.size() - kEndRecord + 1; i-- > 0;) {
    if (t[i] != 'P' || !signature(t + i, "PK\5\6")) continue;
    bool counts_agree = le16(t + i + 8) == le16(t + i + 10) && le16(t + i + 4) == 0;
    uint64_t dir_size = le32(t + i + 12);
    if (counts_agree && dir_size <= i && i + kEndRecord + le16(t + i + 20) <= tail.size() + 65535) return true;
  }
  return false;
}

// Looks for the end record alone; whether the rest of the archive is whole is for read_zip to
// tell. `tail` must be the last bytes of the file.
bool has_zip_end(std::string_view tail, uint64_t size) {
  return size >= tail.size() && find_end(tail) != std::string_view::npos;
}

ZipResult read_zip(const ReadAt& read, uint64_t size, uint64_t max_members, ZipArchive& zip) {
  zip = ZipArchive{};
  Reader r(read, size);
  Layout where;
  if (read_end(r, size, max_members, where) && read_directory(r, where, size, max_members, zip))
    read_members(r, where, zip);
  return r.result;
}

}  // namespace archive
