/*
 * Walks a ZOO archive's directory chain and lists its members without touching their packed data.
 * The header gives the first entry; each entry is read into one fixed buffer, checked, copied into
 * a ZooMember and followed to the next. The first failed check ends the walk, and the members
 * accepted before it stay in the list.
 */
#include "tools/adapters/archive/zooreader.h"

#include <algorithm>

namespace archive {
namespace {

constexpr uint32_t kTag = 0xFDC4A7DC;
constexpr size_t kHeader = 34;
constexpr size_t kEntry = 51;        // a type-1 entry; type 2 adds what follows
constexpr size_t kType2Fixed = 5;    // its variable part's length, time zone, entry CRC
// A long name and a folder each have a one-byte length, hence 255 for either.
constexpr size_t kLongestEntry = kEntry + kType2Fixed + 2 + 255 + 255 + 9;

// The reasons begin with a verb, to be read after an archive's name.
ReadResult rejected(const std::string& why) {
  ReadResult r;
  r.verdict = ReadResult::kRejected;
  r.why = why;
  return r;
}

}  // namespace

ReadResult read_zoo(const ReadAt& read, uint64_t size, uint64_t max_members,
                    std::vector<ZooMember>& members) {
  members.clear();
  unsigned char b[kLongestEntry];
  // Up to n bytes at `at`, fewer at the end of the file; none past it.
  auto get = [&](uint64_t at, size_t n, size_t& got) {
    // Set first, because the return for a position past the end never calls `read`. Each call
    // overwrites b, so what is needed from an entry must be copied out before the next.
    got = 0;
    if (at >= size) return 0;
    return read(at, reinterpret_cast<char*>(b), static_cast<size_t>(std::min<uint64_t>(n, size - at)), got);
  };
  size_t got = 0;
  if (int e = get(0, kHeader, got)) {
    ReadResult r;
    r.verdict = ReadResult::kReadError;
    r.error = e;
    return r;
  }
  if (got < kHeader || le32(b + 20) != kTag) return rejected("is damaged: its ZOO header is cut short or broken");
  uint32_t start = le32(b + 24);
  // The two values must add up to 0 modulo 2^32: 34 goes with FFFFFFDEh. A start of 0 would pass
  // that test, so the lower bound is needed too.
  if (static_cast<uint32_t>(0) - start != le32(b + 28) || start < kHeader)
    return rejected("is damaged: its ZOO header names no first entry");
  uint64_t at = start;
  for (;;) {
    // Asks for the longest entry whatever the type; getting less is normal near the end of the
    // file, so each part is checked against `got` before use.
    if (int e = get(at, kLongestEntry, got)) {
      ReadResult r;
      r.verdict = ReadResult::kReadError;
      r.error = e;
      return r;
    }
    if (got < kEntry) return rejected("is damaged: a ZOO directory entry is cut short");
    if (le32(b) != kTag) return rejected("is damaged: no ZOO directory entry where the chain points");
    unsigned type = b[4];
    uint64_t next = le32(b + 6);
    // The closing entry still needs its tag and 51 bytes, but its type, name and data are not
    // looked at.
    if (next == 0) break;  // the entry that ends the chain
    if (type != 1 && type != 2) return rejected("is damaged: a ZOO directory entry of unknown type " + std::to_string(type));
    // Strictly growing offsets guarantee that the loop ends, even on a chain made to circle.
    if (next <= at) return rejected("is damaged: its ZOO directory chain does not go forward in the file");
    // An offset equal to the size passes here, then fails as cut short on the next round.
    if (next > size) return rejected("is damaged: its ZOO directory chain points past the end of the file");
    ZooMember m;
    m.method = b[5];
    m.entry_at = at;
    m.data_at = le32(b + 10);
    m.crc = le16(b + 18);
    m.size = le32(b + 20);
    m.packed = le32(b + 24);
    m.deleted = b[30] != 0;
    // The 13 bytes from 38 to 50 end the fixed entry, so at most 12 characters fit before the NUL.
    size_t short_name = 0;
    while (short_name < 13 && b[38 + short_name] != 0) ++short_name;
    if (short_name == 13) return rejected("is damaged: a ZOO member's name is not ended within 13 bytes");
    std::string name(reinterpret_cast<const char*>(b + 38), short_name);
    if (type == 2) {
      if (got < kEntry + kType2Fixed) return rejected("is damaged: a ZOO directory entry is cut short");
      size_t var_len = le16(b + kEntry);
      size_t var_at = kEntry + kType2Fixed;
      // A shorter variable part has no room for the two length bytes, and the short name stands.
      if (var_len >= 2) {
        if (got < var_at + 2) return rejected("is damaged: a ZOO directory entry is cut short");
        size_t name_len = b[var_at], dir_len = b[var_at + 1];
        // Lengths 8 and 4 need a variable part of at least 14 bytes and 56 + 14 = 70 bytes read.
        if (2 + name_len + dir_len > var_len || got < var_at + 2 + name_len + dir_len)
          return rejected("is damaged: a ZOO member's long name runs past its entry");
        std::string long_name(reinterpret_cast<const char*>(b + var_at + 2), name_len);
        std::string dir(reinterpret_cast<const char*>(b + var_at + 2 + name_len), dir_len);
        while (!long_name.empty() && long_name.back() == '\0') long_name.pop_back();
        while (!dir.empty() && dir.back() == '\0') dir.pop_back();
        // An empty long name keeps the short one, and a folder goes in front of either: SUB and
        // B.TXT give SUB/B.TXT.
        if (!long_name.empty()) name = long_name;
        if (!dir.empty()) name = dir + "/" + name;
      }
    }
    // Trailing NULs of a long name or folder are gone by now, so one found here lies inside.
    if (name.empty() || name.find('\0') != std::string::npos)
      return rejected("is damaged: a ZOO member has no name");
    if (leads_out(name)) return rejected("holds the member " + shown(name) + ", whose name leads out of its folder");
    if (m.method > 2) return rejected("is damaged: " + shown(name) + " names the unknown method " + std::to_string(m.method));
    // The first test keeps the subtraction from wrapping. In a file of 1000 bytes, data at 900 may
    // take 100 at most.
    if (m.data_at > size || m.packed > size - m.data_at)
      return rejected("is damaged: the data of " + shown(name) + " runs past the end of the file");
    if (m.method == 0 && m.packed != m.size)
      return rejected("is damaged: the stored member " + shown(name) + " has two sizes");
    m.name = name;
    // Exactly max_members are accepted; one more valid entry stops the walk with a count of
    // max_members + 1. Deleted members count as well.
    if (members.size() >= max_members) {
      ReadResult r;
      r.verdict = ReadResult::kTooMany;
      r.count = members.size() + 1;
      return r;
    }
    members.push_back(m);
    at = next;
  }
  ReadResult r;
  r.count = members.size();
  return r;
}

}  // namespace archive
