#include "tools/adapters/archive/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/block.h"

namespace archive {
namespace {

constexpr size_t kBlock = base::kBlock;

// zlib takes at most 4 GiB a call.
uInt chunk(uint64_t n) { return static_cast<uInt>(std::min<uint64_t>(n, kBlock)); }

// The two blocks every unpacking works through, packed bytes in and
// unpacked bytes out, kept from one member to the next: a block this large
// is memory mapped afresh each time it is allocated.
char* in_block() {
  static std::vector<char> block(kBlock);
  return block.data();
}
char* out_block() {
  static std::vector<char> block(kBlock);
  return block.data();
}

}  // namespace

bool unpacks_here(unsigned method) { return method == 0 || method == 1 || method == 6 || method == 8; }

bool tool_judges(unsigned method) { return method == 1 || method == 6; }

uint32_t crc32_of(uint32_t crc, const char* data, size_t n) {
  while (n > 0) {
    uInt part = chunk(n);
    crc = static_cast<uint32_t>(::crc32(crc, reinterpret_cast<const Bytef*>(data), part));
    data += part;
    n -= part;
  }
  return crc;
}

// The packed bytes of a member, a block at a time, and bits from them
// lowest first, as shrink and implode write them.
class BitsIn {
 public:
  BitsIn(const ReadAt& read, const ZipMember& m, UnpackResult& r)
      : read_(read), at_(m.data_at), left_(m.packed), r_(r), buf_(in_block()) {}

  // The next n bits (at most 24); false when the data ends first or a read
  // fails (r then says which).
  bool get(unsigned n, unsigned& value) {
    while (count_ < n) {
      if (pos_ == have_ && !refill()) return false;
      bits_ |= static_cast<uint32_t>(static_cast<unsigned char>(buf_[pos_++])) << count_;
      count_ += 8;
    }
    value = bits_ & ((1u << n) - 1);
    bits_ >>= n;
    count_ -= n;
    return true;
  }
  // Whole bytes of packed data not read yet.
  uint64_t unread() const { return left_ + (have_ - pos_) + count_ / 8; }

 private:
  bool refill() {
    if (left_ == 0) {
      if (r_.end == UnpackResult::kDone) {
        r_.end = UnpackResult::kDamaged;
        r_.why = "is cut short";
      }
      return false;
    }
    size_t want = chunk(left_), got = 0;
    int e = read_(at_, buf_, want, got);
    if (e != 0 || got < want) {
      r_.end = e != 0 ? UnpackResult::kReadError : UnpackResult::kDamaged;
      r_.error = e;
      r_.why = "is cut short";
      return false;
    }
    at_ += got;
    left_ -= got;
    pos_ = 0;
    have_ = got;
    return true;
  }

  const ReadAt& read_;
  uint64_t at_, left_;
  UnpackResult& r_;
  char* buf_;
  size_t pos_ = 0, have_ = 0;
  uint32_t bits_ = 0;
  unsigned count_ = 0;
};

// Bytes unpacked, handed on a block at a time.
class BytesOut {
 public:
  BytesOut(const std::function<bool(const char*, size_t)>& write, UnpackResult& r)
      : write_(write), r_(r), buf_(out_block()) {}
  bool put(char c) {
    buf_[n_++] = c;
    return n_ < kBlock || flush();
  }
  bool flush() {
    crc_ = crc32_of(crc_, buf_, n_);
    total_ += n_;
    bool ok = n_ == 0 || write_(buf_, n_);
    n_ = 0;
    if (!ok) r_.end = UnpackResult::kWriteError;
    return ok;
  }
  uint64_t total() const { return total_ + n_; }
  uint32_t crc() const { return crc_; }

 private:
  const std::function<bool(const char*, size_t)>& write_;
  UnpackResult& r_;
  char* buf_;
  size_t n_ = 0;
  uint64_t total_ = 0;
  uint32_t crc_ = 0;
};

// Shrink, the LZW of the first zip versions: codes of 9 to 13 bits, the
// code 256 followed by 1 widening them, by 2 freeing every code that no
// other code continues; new codes take the lowest free number past the
// last one taken.
void unshrink(BitsIn& in, BytesOut& out, uint64_t size, UnpackResult& r) {
  constexpr unsigned kCodes = 8192, kFree = 0xFFFF, kRoot = 256;
  std::vector<uint16_t> parent(kCodes, kFree);
  std::vector<unsigned char> value(kCodes, 0), stack(kCodes + 1);
  for (unsigned c = 0; c < 256; ++c) {
    parent[c] = kRoot;
    value[c] = static_cast<unsigned char>(c);
  }
  unsigned width = 9, code = 0, old = 0, last_free = kRoot;
  if (size == 0) return;
  if (!in.get(width, code)) return;
  if (code > 255) {
    r.end = UnpackResult::kDamaged;
    r.why = "does not unpack: its shrunk data does not begin with a byte";
    return;
  }
  old = code;
  if (!out.put(static_cast<char>(code))) return;
  while (out.total() < size) {
    if (!in.get(width, code)) return;
    if (code == kRoot) {
      unsigned what = 0;
      if (!in.get(width, what)) return;
      if (what == 1 && width < 13) {
        ++width;
      } else if (what == 2) {
        std::vector<bool> has_child(kCodes, false);
        for (unsigned c = kRoot + 1; c <= last_free && c < kCodes; ++c)
          if (parent[c] != kFree && parent[c] > kRoot) has_child[parent[c]] = true;
        for (unsigned c = kRoot + 1; c <= last_free && c < kCodes; ++c)
          if (!has_child[c]) parent[c] = kFree;
        last_free = kRoot;
      } else {
        r.end = UnpackResult::kDamaged;
        r.why = "does not unpack: its shrunk data holds an unknown control code";
        return;
      }
      continue;
    }
    // The string of the code, last byte first; a code not yet defined is
    // the previous string and its own first byte.
    size_t top = stack.size(), at = top;
    unsigned c = code;
    bool pending = parent[code] == kFree;
    if (pending) {
      --at;
      c = old;
    }
    while (c != kRoot) {
      if (at == 0 || parent[c] == kFree) {
        r.end = UnpackResult::kDamaged;
        r.why = "does not unpack: its shrunk data names a code it never defined";
        return;
      }
      stack[--at] = value[c];
      c = parent[c];
    }
    if (pending) stack[top - 1] = stack[at];
    for (size_t i = at; i < top && out.total() < size; ++i)
      if (!out.put(static_cast<char>(stack[i]))) return;
    unsigned fresh = last_free + 1;
    while (fresh < kCodes && parent[fresh] != kFree) ++fresh;
    if (fresh < kCodes) {
      last_free = fresh;
      value[fresh] = stack[at];
      parent[fresh] = static_cast<uint16_t>(old);
    }
    old = code;
  }
  // Packed bytes past the member's size are more than some unpackers
  // write: unzip decodes on to their end.
  if (in.unread() != 0) {
    r.end = UnpackResult::kDamaged;
    r.why = "does not unpack: " + std::to_string(in.unread()) + " bytes of its shrunk data are left over";
  }
}

// A Shannon-Fano tree of implode: its codes are those of a canonical
// Huffman code of the same bit lengths, every bit inverted.
struct Tree {
  std::vector<uint16_t> count = std::vector<uint16_t>(17, 0);
  std::vector<uint16_t> symbol;
};

// Reads a tree of `n` codes: a byte counting the bytes that follow, each
// giving a bit length (low half, less one) for a number of codes (high
// half, less one).
bool read_tree(BitsIn& in, unsigned n, Tree& t, UnpackResult& r) {
  unsigned bytes = 0;
  if (!in.get(8, bytes)) return false;
  std::vector<unsigned> lengths;
  for (unsigned i = 0; i <= bytes; ++i) {
    unsigned b = 0;
    if (!in.get(8, b)) return false;
    for (unsigned k = 0; k <= (b >> 4); ++k) lengths.push_back((b & 15) + 1);
  }
  auto bad = [&] {
    r.end = UnpackResult::kDamaged;
    r.why = "does not unpack: its imploded data holds a broken tree";
    return false;
  };
  if (lengths.size() != n) return bad();
  for (unsigned l : lengths) ++t.count[l];
  // Every code of the tree taken, none twice: a tree with codes left
  // over is as broken to unzip and 7zz as one with too many.
  int left = 1;
  for (unsigned l = 1; l <= 16; ++l) {
    left = left * 2 - t.count[l];
    if (left < 0) return bad();
  }
  if (left != 0) return bad();
  std::vector<uint16_t> offs(18, 0);
  for (unsigned l = 1; l <= 16; ++l) offs[l + 1] = static_cast<uint16_t>(offs[l] + t.count[l]);
  t.symbol.assign(n, 0);
  for (unsigned s = 0; s < n; ++s) t.symbol[offs[lengths[s]]++] = static_cast<uint16_t>(s);
  return true;
}

bool decode(BitsIn& in, const Tree& t, unsigned& symbol, UnpackResult& r) {
  int code = 0, first = 0, index = 0;
  for (unsigned len = 1; len <= 16; ++len) {
    unsigned bit = 0;
    if (!in.get(1, bit)) return false;
    code |= static_cast<int>(bit ^ 1);
    int count = t.count[len];
    if (code - count < first) {
      symbol = t.symbol[static_cast<size_t>(index + (code - first))];
      return true;
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  r.end = UnpackResult::kDamaged;
  r.why = "does not unpack: its imploded data holds a code of no tree";
  return false;
}

// Implode: literals (raw or from a tree of 256 codes) and copies from a
// window of 4 or 8 KiB, their lengths and distances through trees of 64
// codes; a copy from before the first byte gives zeros.
void explode(BitsIn& in, BytesOut& out, uint64_t size, unsigned flags, UnpackResult& r) {
  bool big_window = flags & 2, literal_tree = flags & 4;
  unsigned low_bits = big_window ? 7 : 6, least = literal_tree ? 3 : 2;
  Tree literals, lengths, distances;
  if (literal_tree && !read_tree(in, 256, literals, r)) return;
  if (!read_tree(in, 64, lengths, r) || !read_tree(in, 64, distances, r)) return;
  constexpr size_t kWindow = 8192;
  std::vector<unsigned char> window(kWindow, 0);
  uint64_t pos = 0;
  auto emit = [&](unsigned char c) {
    window[pos++ % kWindow] = c;
    return out.put(static_cast<char>(c));
  };
  while (pos < size) {
    unsigned flag = 0, v = 0;
    if (!in.get(1, flag)) return;
    if (flag) {
      if (literal_tree ? !decode(in, literals, v, r) : !in.get(8, v)) return;
      if (!emit(static_cast<unsigned char>(v))) return;
      continue;
    }
    unsigned low = 0, high = 0, length = 0;
    if (!in.get(low_bits, low) || !decode(in, distances, high, r) || !decode(in, lengths, length, r))
      return;
    if (length == 63) {
      unsigned extra = 0;
      if (!in.get(8, extra)) return;
      length += extra;
    }
    length += least;
    uint64_t distance = (uint64_t{high} << low_bits | low) + 1;
    // A copy that runs past the member's size: unzip writes the rest.
    if (length > size - pos) {
      r.end = UnpackResult::kDamaged;
      r.why = "does not unpack: its last copy runs " + std::to_string(length - (size - pos)) +
              " bytes past its size";
      return;
    }
    for (unsigned i = 0; i < length; ++i)
      if (!emit(distance > pos ? 0 : window[(pos - distance) % kWindow])) return;
  }
  if (in.unread() != 0) {
    r.end = UnpackResult::kDamaged;
    r.why = "does not unpack: " + std::to_string(in.unread()) +
            " bytes of its imploded data are left over";
  }
}

UnpackResult unpack_member(const ReadAt& read, const ZipMember& m,
                           const std::function<bool(const char*, size_t)>& write) {
  UnpackResult r;
  auto damaged = [&](std::string why) {
    r.end = UnpackResult::kDamaged;
    r.why = std::move(why);
    return r;
  };
  char* in = in_block();
  uint64_t read_at = m.data_at, left = m.packed, out_bytes = 0;
  uint32_t crc = 0;
  // Reads the next block of packed bytes; 0 when the file ends first.
  auto next_in = [&](size_t& got) {
    size_t want = chunk(left);
    int e = read(read_at, in, want, got);
    if (e != 0) {
      r.end = UnpackResult::kReadError;
      r.error = e;
      return false;
    }
    if (got < want) {
      damaged("is cut short");
      return false;
    }
    read_at += got;
    left -= got;
    return true;
  };
  auto emit = [&](const char* data, size_t n) {
    if (n > m.size - out_bytes) {
      damaged("unpacks to more than the " + std::to_string(m.size) + " bytes it declares");
      return false;
    }
    out_bytes += n;
    crc = crc32_of(crc, data, n);
    if (n > 0 && !write(data, n)) {
      r.end = UnpackResult::kWriteError;
      return false;
    }
    return true;
  };

  if (m.method == 0) {
    // The last three bytes of a block, to find the signature across blocks.
    std::string carry;
    while (left > 0) {
      size_t got = 0;
      if (!next_in(got)) return r;
      if (m.descriptor) {
        std::string_view block(in, got);
        std::string edge = carry + std::string(block.substr(0, 3));
        if (edge.find("PK\7\x08") != std::string::npos ||
            block.find("PK\7\x08") != std::string_view::npos)
          return damaged("holds the signature of a data descriptor among its stored bytes, where a "
                         "reader that streams would end it");
        carry += block.substr(got > 3 ? got - 3 : 0);
        carry.erase(0, carry.size() > 3 ? carry.size() - 3 : 0);
      }
      if (!emit(in, got)) return r;
    }
  } else if (m.method == 8) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return damaged("cannot be unpacked: zlib would not start");
    char* out = out_block();
    bool ended = false;
    while (!ended) {
      if (z.avail_in == 0 && left > 0) {
        size_t got = 0;
        if (!next_in(got)) break;
        z.next_in = reinterpret_cast<Bytef*>(in);
        z.avail_in = static_cast<uInt>(got);
      }
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = static_cast<uInt>(kBlock);
      int status = ::inflate(&z, Z_NO_FLUSH);
      size_t produced = kBlock - z.avail_out;
      if (status == Z_STREAM_END) ended = true;
      else if (status == Z_BUF_ERROR && left == 0 && z.avail_in == 0 && produced == 0) {
        damaged("is cut short: its deflate stream does not end with its packed bytes");
        break;
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        damaged(std::string("does not unpack: ") + (z.msg ? z.msg : "its deflate stream is broken"));
        break;
      }
      if (!emit(out, produced)) break;
    }
    if (ended && (z.avail_in != 0 || left != 0))
      damaged("ends its deflate stream " + std::to_string(z.avail_in + left) +
              " bytes before its packed data ends");
    inflateEnd(&z);
    if (r.end != UnpackResult::kDone) return r;
  } else if (m.method == 1 || m.method == 6) {
    BitsIn bits(read, m, r);
    BytesOut bytes(write, r);
    if (m.method == 1) unshrink(bits, bytes, m.size, r);
    else explode(bits, bytes, m.size, m.flags, r);
    if (r.end != UnpackResult::kDone || !bytes.flush()) return r;
    out_bytes = bytes.total();
    crc = bytes.crc();
  } else {
    return damaged("is packed with method " + std::to_string(m.method) + ", not unpacked here");
  }
  if (out_bytes != m.size)
    return damaged("unpacks to " + std::to_string(out_bytes) + " bytes, not the " +
                   std::to_string(m.size) + " it declares");
  if (crc != m.crc) return damaged("fails its CRC check (bad CRC)");
  return r;
}

}  // namespace archive
