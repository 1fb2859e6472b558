/*
 * Walks an ARC archive header by header from its first byte: the end of one member's packed data
 * is where the next header must begin. The walk ends at the end mark, at the first header that
 * does not fit, at a failed read, or when the member limit is passed. Only after an end mark are
 * the remaining bytes judged as padding. Members read before a failure stay in the list, so the
 * verdict has to be looked at first.
 */
#include "tools/adapters/archive/arcreader.h"

#include <algorithm>

namespace archive {
namespace {

constexpr size_t kMostPadding = 127;
// The short header stops after the CRC; the long one adds four bytes for the unpacked size.
constexpr size_t kLongHeader = 29, kShortHeader = 25;

ReadResult rejected(const std::string& why) {
  ReadResult r;
  r.verdict = ReadResult::kRejected;
  r.why = why;
  return r;
}

ReadResult failed_read(int error) {
  ReadResult r;
  r.verdict = ReadResult::kReadError;
  r.error = error;
  return r;
}

}  // namespace

ReadResult read_arc(const ReadAt& read, uint64_t size, uint64_t max_members,
                    std::vector<ArcMember>& members) {
  members.clear();
  unsigned char h[kLongHeader];
  uint64_t at = 0;
  for (;;) {
    size_t got = 0;
    // Fewer than 29 bytes may be left for a sound end mark, so a short read is no fault yet. `at`
    // never passes `size`, so the subtraction cannot wrap.
    size_t want = static_cast<size_t>(std::min<uint64_t>(kLongHeader, size - at));
    if (int e = read(at, reinterpret_cast<char*>(h), want, got)) return failed_read(e);
    if (got < 2) return rejected("is damaged: it ends without ARC's end mark");
    if (h[0] != 0x1A) return rejected("is damaged: no ARC header where the one before ends");
    unsigned method = h[1];
    if (method == 0) break;
    if (method > 11) return rejected("is damaged: a header names the unknown method " + std::to_string(method));
    size_t header = method == 1 ? kShortHeader : kLongHeader;
    if (got < header) return rejected("is damaged: a header is cut short");
    size_t name = 0;
    while (name < 13 && h[2 + name] != 0) ++name;
    std::string n(reinterpret_cast<const char*>(h + 2), name);
    if (name == 0 || name > 12) return rejected("is damaged: a header has no name ended within 13 bytes");
    if (n.find('/') != std::string::npos || n.find('\\') != std::string::npos || leads_out(n))
      return rejected("holds the member " + shown(n) + ", whose name leads into a folder");
    ArcMember m;
    m.name = n;
    m.method = method;
    m.packed = le32(h + 15);
    m.crc = le16(h + 23);
    // With method 1, byte 25 already belongs to the packed data.
    m.size = method == 1 ? m.packed : le32(h + 25);
    m.header_at = at;
    m.end_at = at + header + m.packed;
    if (m.end_at > size) return rejected("is damaged: the data of " + shown(n) + " runs past the end of the file");
    if (method == 2 && m.size != m.packed)
      return rejected("is damaged: the stored member " + shown(n) + " has two sizes");
    // Tested before the push: with a limit of 2, the third member gives a count of 3.
    if (members.size() >= max_members) {
      ReadResult r;
      r.verdict = ReadResult::kTooMany;
      r.count = members.size() + 1;
      return r;
    }
    members.push_back(m);
    at = m.end_at;
  }
  // The end mark, then padding at most.
  uint64_t rest = size - (at + 2);
  // This has to come before the read, as `pad` holds no more than 127 bytes.
  if (rest > kMostPadding) return rejected("is damaged: bytes follow ARC's end mark");
  char pad[kMostPadding];
  size_t got = 0;
  if (int e = read(at + 2, pad, static_cast<size_t>(rest), got)) return failed_read(e);
  for (size_t i = 0; i < got; ++i)
    if (pad[i] != 0x1A && pad[i] != 0) return rejected("is damaged: bytes follow ARC's end mark");
  ReadResult r;
  r.count = members.size();
  return r;
}

}  // namespace archive
