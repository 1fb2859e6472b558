/*
 * Walks an LZH archive from header to header without unpacking anything, lists its members, and
 * refuses an archive that is damaged or that unpackers would treat differently. read_lzh looks at
 * each offset first for the end of the archive and otherwise has read_member take a header of
 * level 0, 1 or 2; check then judges the name and kind, and the member's end is the next offset.
 * They share one Parse: each get() overwrites its buffer, and a step that returns false has
 * already set the verdict.
 */
#include "tools/adapters/archive/lzhreader.h"

#include <algorithm>
#include <cstring>

namespace archive {
namespace {

constexpr size_t kMostPadding = 511;  // as after a zip (zipreader.cc)


// CRC-16 with the reversed polynomial A001h, low bit first, starting from 0 and with no final
// inversion. The start value and bit order must stay, or the stored CRCs of level 2 headers would
// not match.
unsigned crc16(const unsigned char* p, size_t n) {
  unsigned crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1) ? 0xA001u : 0u);
  }
  return crc;
}

// `m` must have 5 readable bytes. "-lh5-" passes as kind "lh" with '5'; the 'd' of "-lhd-" is how
// a folder is written.
bool known_method(const unsigned char* m) {
  if (m[0] != '-' || m[4] != '-') return false;
  std::string_view kind(reinterpret_cast<const char*>(m + 1), 2);
  char c = static_cast<char>(m[3]);
  if (kind == "lh") return (c >= '0' && c <= '7') || c == 'd';
  if (kind == "lz") return c == 's' || c == '4' || c == '5';
  if (kind == "pm") return c >= '0' && c <= '2';
  return false;
}

// `read` is a reference, so the caller's function must outlive this. Pointers into `buf` hold only
// until the next get().
struct Parse {
  const ReadAt& read;
  uint64_t size;
  ReadResult result;
  std::vector<unsigned char> buf;

  // Returns false so that a caller can set the verdict and leave in one statement.
  bool reject(const std::string& why) {
    result.verdict = ReadResult::kRejected;
    result.why = why;
    return false;
  }
  bool damaged(const std::string& why) { return reject("is damaged: " + why); }

  // Bytes [at, at+n) into buf; false (with the verdict set) when the file
  // ends first or the read fails.
  bool get(uint64_t at, size_t n, const char* what) {
    buf.resize(n);
    size_t got = 0;
    // An offset past the end is not read at all: `got` stays 0, and the shortage is reported as
    // damage below, not as a read error.
    int e = at <= size ? read(at, reinterpret_cast<char*>(buf.data()), n, got) : 0;
    if (e != 0) {
      result.verdict = ReadResult::kReadError;
      result.error = e;
      return false;
    }
    if (got < n) return damaged(std::string(what) + " is cut short");
    return true;
  }
};

// The extended headers of levels 1 and 2: a type byte, data, and the size
// of the next one (0: the last). Fills in what a member takes from them.
struct Extended {
  std::string name, folder;
  bool has_mode = false;
  unsigned mode = 0;
  bool has_crc = false;
  size_t crc_at = 0;  // of the header CRC, in the level 2 header
};

// `size` counts the type byte and the 2-byte size of the next header, hence 3 bytes less of data.
// A later header of the same type replaces an earlier one.
void take_extended(const unsigned char* h, size_t size, size_t at_in_header, Extended& x) {
  if (size < 3) return;
  unsigned type = h[0];
  const char* data = reinterpret_cast<const char*>(h + 1);
  size_t len = size - 3;
  if (type == 0x00 && len >= 2) {
    x.has_crc = true;
    // Past the type byte: an extension at byte 26 of the header has its CRC at bytes 27 and 28.
    x.crc_at = at_in_header + 1;
  } else if (type == 0x01) {
    x.name.assign(data, len);
  } else if (type == 0x02) {
    x.folder.assign(data, len);
  } else if (type == 0x50 && len >= 2) {
    x.has_mode = true;
    x.mode = le16(h + 1);
  }
}

// Both separators, the backslash and FFh, become '/': folder "A\xFFB" and name "C.TXT" give
// "A/B/C.TXT". The checks on the name need this form.
std::string joined(std::string folder, std::string name) {
  for (std::string* s : {&folder, &name})
    for (char& c : *s)
      if (c == '\\' || c == '\xFF') c = '/';
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + name;
}

bool check(Parse& p, const LzhMember& m, const Extended& x) {
  std::string name = shown(m.name);
  if (m.name.empty() && !m.folder) return p.damaged("a member has no name");
  if (m.name.find('\0') != std::string::npos)
    return p.reject("holds a member whose name holds a NUL byte (" + name +
                    "), which unpackers cut in different places");
  if (m.name.find('|') != std::string::npos)
    return p.reject("holds the member " + name + ", a name that unpackers make a link of");
  // `final` is set for this refusal alone; reject() leaves it as it is.
  if (leads_out(m.name)) {
    p.result.final = true;
    return p.reject("holds the member " + name + ", whose name leads out of its folder");
  }
  // The top four bits of a Unix mode are the file type. Without a mode the type is 0, which passes
  // as no statement of kind.
  unsigned type = x.has_mode ? (x.mode & 0xF000) : 0;
  if (type == 0xA000)
    return p.reject("holds the link " + name + ", which an unpacker would make a link, not a plain file");
  if (type != 0 && type != 0x8000 && type != 0x4000)
    return p.reject("holds the member " + name +
                    ", which is a device, a fifo, a socket or of no known kind, not a plain file");
  if ((m.folder || type == 0x4000) && (m.size != 0 || m.packed != 0))
    return p.reject("holds the member " + name + ", a folder with data, which some unpackers would "
                    "write and others leave out");
  return true;
}

// The member whose header begins at `at`; false with the verdict set.
bool read_member(Parse& p, uint64_t at, LzhMember& m) {
  std::string which = "the header of member at byte " + std::to_string(at);
  // 21 bytes reach just to the level byte, which decides how the header's length is to be read.
  if (!p.get(at, 21, which.c_str())) return false;
  unsigned level = p.buf[20];
  m.header_at = at;
  m.level = level;
  if (!known_method(&p.buf[2]))
    return p.damaged(which + " is garbled or names a method that no lzh tool knows");
  m.method.assign(reinterpret_cast<const char*>(&p.buf[2]), 5);
  m.packed = le32(&p.buf[7]);
  m.size = le32(&p.buf[11]);
  m.folder = m.method == "-lhd-";
  Extended x;
  uint64_t data_at = 0;
  if (level == 0 || level == 1) {
    // The size byte leaves out itself and the checksum byte. Below 24 there would be no room for
    // the name's length at byte 21 and the CRC.
    size_t header = size_t{p.buf[0]} + 2;
    if (header < 24) return p.damaged(which + " is garbled");
    if (!p.get(at, header, which.c_str())) return false;
    const unsigned char* h = p.buf.data();
    unsigned sum = 0;
    for (size_t i = 2; i < header; ++i) sum += h[i];
    size_t name_len = h[21];
    // 22 bytes up to the name and 2 of CRC make 24; level 1 adds a system byte and the 2-byte size
    // of the first extension.
    size_t least = level == 0 ? 24 + name_len : 27 + name_len;
    if (header < least || (sum & 0xFF) != h[1]) return p.damaged(which + " fails its checksum");
    x.name.assign(reinterpret_cast<const char*>(h + 22), name_len);
    // Level 0's Unix extension after the CRC: 'U', a minor version, the
    // time (4 bytes), the mode, the user and the group (2 bytes each).
    if (level == 0 && header >= 24 + name_len + 12 && h[24 + name_len] == 'U') {
      x.has_mode = true;
      x.mode = le16(h + 24 + name_len + 6);
    }
    data_at = at + header;
    if (level == 1) {
      std::string base = x.name;
      size_t next = le16(h + header - 2);
      uint64_t extended = 0;
      while (next != 0) {
        if (next < 3) return p.damaged(which + " has an extended header that is garbled");
        if (!p.get(data_at, next, which.c_str())) return false;
        size_t size = next;
        // Must be read before the next get() overwrites the buffer; `size` keeps this header's
        // length meanwhile.
        next = le16(&p.buf[size - 2]);
        take_extended(p.buf.data(), size, 0, x);
        data_at += size;
        extended += size;
      }
      // An extension may carry an empty name, and then the base header's name stands.
      if (x.name.empty()) x.name = base;
      // Level 1 counts its extensions in the packed size: 120 with 20 bytes of extensions leaves
      // 100 of data. Without this test the subtraction would wrap.
      if (extended > m.packed) return p.damaged(which + " has extended headers larger than its member");
      m.packed -= extended;
    }
  } else if (level == 2) {
    if (!p.get(at, 26, which.c_str())) return false;
    size_t header = le16(&p.buf[0]);
    if (header < 26) return p.damaged(which + " is garbled");
    if (!p.get(at, header, which.c_str())) return false;
    // A copy, because the CRC field is zeroed in it below.
    std::vector<unsigned char> h = p.buf;
    size_t pos = 26, next = le16(&h[24]);
    while (next != 0) {
      // `pos` never passes `header`, so the difference cannot wrap and each extension lies inside
      // `h`.
      if (next < 3 || next > header - pos) return p.damaged(which + " has an extended header that is garbled");
      take_extended(&h[pos], next, pos, x);
      pos += next;
      next = le16(&h[pos - 2]);
    }
    // Bytes between the last extension and the data are read as data by
    // one unpacker and skipped by another. (A packer pads a header whose
    // size would have a 0 low byte, the end mark, with one 0 byte.)
    bool pad = pos + 1 == header && (header & 0xFF) == 0 && h[pos] == 0;
    // A 256-byte header whose extensions end at 255 passes if its last byte is 0; a 300-byte one
    // ending at 299 does not, as its low byte is 2Ch.
    if (pos != header && !pad)
      return p.reject("has a header at byte " + std::to_string(at) + " " + std::to_string(header - pos) +
                      " bytes longer than its extensions, which unpackers read in different ways");
    if (x.has_crc) {
      unsigned stored = le16(&h[x.crc_at]);
      // The CRC was computed with its own field as 0, so the stored value is taken out first.
      h[x.crc_at] = h[x.crc_at + 1] = 0;
      if (crc16(h.data(), header) != stored) return p.damaged(which + " fails its CRC check");
    }
    data_at = at + header;
  } else {
    return p.reject("could not be tested: it has headers of level " + std::to_string(level) +
                    ", which are not read here");
  }
  m.name = joined(x.folder, x.name);
  // Compared by subtraction, after making sure that `data_at` is within the file, so nothing
  // wraps.
  if (data_at > p.size || m.packed > p.size - data_at)
    return p.damaged("its member " + shown(m.name) + " is cut short");
  m.end_at = data_at + m.packed;
  // A stored member's packed bytes are its bytes: more of them is more than
  // some unpackers write.
  bool stored = m.method == "-lh0-" || m.method == "-lz4-";
  if (stored && m.packed != m.size)
    return p.damaged("its stored member " + shown(m.name) + " takes " + std::to_string(m.packed) +
                     " bytes for " + std::to_string(m.size));
  return check(p, m, x);
}

}  // namespace

ReadResult read_lzh(const ReadAt& read, uint64_t size, uint64_t max_members,
                    std::vector<LzhMember>& members) {
  members.clear();
  Parse p{read, size, {}, {}};
  uint64_t at = 0;
  // An archive that ends right after its last member, with no end mark, leaves the loop here and
  // is accepted.
  while (at < size) {
    // One byte more than the padding allowed, to make room for the end mark: a 0 byte and 511 of
    // padding still pass.
    size_t left = static_cast<size_t>(std::min<uint64_t>(size - at, kMostPadding + 1));
    if (!p.get(at, left, "the end of the archive")) return p.result;
    // The end: a 0 byte, and nothing after it but padding; or padding alone.
    size_t from = p.buf[0] == 0 ? 1 : 0;
    bool padding = size - at - from <= kMostPadding &&
                   std::all_of(p.buf.begin() + static_cast<ptrdiff_t>(from), p.buf.end(),
                               [](unsigned char c) { return c == 0x1A || c == 0; });
    // Padding without an end mark counts as the end only after a member; otherwise it is read as a
    // header and refused.
    if (padding && (from == 1 || !members.empty())) return p.result;
    if (p.buf[0] == 0) {
      p.damaged("it holds " + std::to_string(size - at - 1) + " bytes after its end");
      return p.result;
    }
    LzhMember m;
    if (!read_member(p, at, m)) return p.result;
    // Tested after the member was read, so exactly `max_members` are accepted; with a limit of 2
    // the third gives a count of 3.
    if (members.size() == max_members) {
      p.result.verdict = ReadResult::kTooMany;
      p.result.count = members.size() + 1;
      return p.result;
    }
    at = m.end_at;
    members.push_back(std::move(m));
  }
  // Reached with no members only when the size is 0, since each pass of the loop adds a member or
  // returns.
  if (members.empty()) p.damaged("it holds no member");
  return p.result;
}

}  // namespace archive
