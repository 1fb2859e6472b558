/*
 * Unpacks one zip member block by block, so its buffers stay small however large the member is.
 * Packed bytes come in through the read callback, pass unchanged for method 0 or through zlib's
 * inflate for method 8, and leave by one shared step that counts them, extends the CRC and calls
 * write. A short total or a wrong CRC shows only at the end, so write may already have received
 * bytes of a member then reported damaged.
 */
#include "tools/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace archive {
namespace {

constexpr size_t kBlock = 256 * 1024;

// zlib takes at most 4 GiB a call.
uInt chunk(uint64_t n) { return static_cast<uInt>(std::min<uint64_t>(n, kBlock)); }

}  // namespace

// Must agree with the branches of unpack_member, which reports other methods as damaged.
bool unpacks_here(unsigned method) { return method == 0 || method == 8; }

uint32_t crc32_of(uint32_t crc, const char* data, size_t n) {
  while (n > 0) {
    uInt part = chunk(n);
    crc = static_cast<uint32_t>(::crc32(crc, reinterpret_cast<const Bytef*>(data), part));
    data += part;
    n -= part;
  }
  return crc;
}

UnpackResult unpack_member(const ReadAt& read, const ZipMember& m,
                           const std::function<bool(const char*, size_t)>& write) {
  UnpackResult r;
  auto damaged = [&](std::string why) {
    r.end = UnpackResult::kDamaged;
    r.why = std::move(why);
    return r;
  };
  // Large enough for each request of next_in, since left only shrinks from m.packed.
  std::vector<char> in(static_cast<size_t>(std::min<uint64_t>(m.packed, kBlock)));
  uint64_t read_at = m.data_at, left = m.packed, out_bytes = 0;
  uint32_t crc = 0;
  // Reads the next block of packed bytes; 0 when the file ends first.
  auto next_in = [&](size_t& got) {
    size_t want = chunk(left);
    int e = read(read_at, in.data(), want, got);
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
    // out_bytes never passes m.size, so the subtraction cannot wrap. With 10 declared and 8 out, 3
    // more are refused before they are written.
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
        std::string_view block(in.data(), got);
        // Three old bytes and three new ones cover each split of the four-byte signature: a block
        // ending in PK and a next one starting with 7, 8 meet in edge.
        std::string edge = carry + std::string(block.substr(0, 3));
        if (edge.find("PK\7\x08") != std::string::npos ||
            block.find("PK\7\x08") != std::string_view::npos)
          return damaged("holds the signature of a data descriptor among its stored bytes, where a "
                         "reader that streams would end it");
        carry += block.substr(got > 3 ? got - 3 : 0);
        carry.erase(0, carry.size() > 3 ? carry.size() - 3 : 0);
      }
      if (!emit(in.data(), got)) return r;
    }
  } else if (m.method == 8) {
    z_stream z{};
    // Negative window bits select raw deflate, as zip members carry no zlib header.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return damaged("cannot be unpacked: zlib would not start");
    std::vector<char> out(kBlock);
    bool ended = false;
    while (!ended) {
      if (z.avail_in == 0 && left > 0) {
        size_t got = 0;
        if (!next_in(got)) break;
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(got);
      }
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      int status = ::inflate(&z, Z_NO_FLUSH);
      size_t produced = out.size() - z.avail_out;
      if (status == Z_STREAM_END) ended = true;
      else if (status == Z_BUF_ERROR && left == 0 && z.avail_in == 0 && produced == 0) {
        damaged("is cut short: its deflate stream does not end with its packed bytes");
        break;
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        damaged(std::string("does not unpack: ") + (z.msg ? z.msg : "its deflate stream is broken"));
        break;
      }
      if (!emit(out.data(), produced)) break;
    }
    // If 100 bytes are packed and the stream ends after 90, avail_in is 10 and left is 0, so 10
    // are reported.
    if (ended && (z.avail_in != 0 || left != 0))
      damaged("ends its deflate stream " + std::to_string(z.avail_in + left) +
              " bytes before its packed data ends");
    // The loop leaves by break, not return, so that zlib's state is freed here.
    inflateEnd(&z);
    if (r.end != UnpackResult::kDone) return r;
  } else {
    return damaged("is packed with method " + std::to_string(m.method) + ", not unpacked here");
  }
  // emit has already stopped an excess, so only a shortfall is caught here.
  if (out_bytes != m.size)
    return damaged("unpacks to " + std::to_string(out_bytes) + " bytes, not the " +
                   std::to_string(m.size) + " it declares");
  if (crc != m.crc) return damaged("fails its CRC check (bad CRC)");
  return r;
}

}  // namespace archive
