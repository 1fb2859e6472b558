/*
 * Merges one upload list into another, and names, recognises and sorts out the lists put aside.
 * add_to_list has look_at read the piece once for its CRs and its end, then either renames the
 * piece into place or builds a replacement from the old list, a joint and the piece, committed
 * last. Both passes use one handle that denies writers. aside_key undoes the naming of aside_name
 * for lists_beyond, so the two must change together.
 */
#include "tools/check/intake.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "base/block.h"
#include "host/host.h"

namespace check {
namespace {

// Whether the file holds a CR before its first 1Ah, and where that 1Ah
// is (its size when there is none).
host::Error look_at(host::Host& h, host::Handle in, bool& has_cr, uint64_t& end,
                    std::vector<char>& block) {
  has_cr = false;
  end = 0;
  for (;;) {
    size_t got = 0;
    if (host::Error e = h.read(in, block.data(), block.size(), got)) return e;
    if (got == 0) return host::Error();
    const char* eof = static_cast<const char*>(std::memchr(block.data(), '\x1a', got));
    // `end` adds up over the blocks: a 1Ah at offset 5 of the second block gives one block's size
    // plus 5. A CR behind the 1Ah does not count.
    size_t upto = eof ? static_cast<size_t>(eof - block.data()) : got;
    if (std::memchr(block.data(), '\r', upto)) has_cr = true;
    end += upto;
    if (eof) return host::Error();
  }
}

host::Error put(host::Host& h, host::Handle out, const char* data, size_t n) {
  size_t done = 0;
  return h.write(out, data, n, done);
}

// The last byte of a file, or 0 for an empty one.
host::Error last_byte(const std::string& path, char& last) {
  last = 0;
  host::InputFile f;
  if (host::Error e = f.open(path)) return e;
  if (f.size() == 0) return host::Error();
  size_t got = 0;
  return f.read_at(f.size() - 1, &last, 1, got);
}

}  // namespace

host::Error add_to_list(const std::string& piece, const std::string& list, uint64_t& added,
                        bool& lf_only) {
  host::Host& h = host::current();
  added = 0;
  lf_only = false;
  std::vector<char> block(base::kBlock);
  host::Handle in = host::kNoFile;
  if (host::Error e = h.open(piece, host::OpenMode::kReadDenyWrite, in)) return e;
  bool has_cr = false;
  uint64_t end = 0;
  host::Error e = look_at(h, in, has_cr, end, block);
  host::Handle old = host::kNoFile;
  host::FileInfo info, whole;
  bool had = h.stat(list, info).ok();
  // Renaming will do only when nothing must change: no list to join, no line ends to convert, no
  // tail to drop. A.ZIP CR LF 1Ah B.ZIP CR LF has 15 bytes but an `end` of 7, so it is copied.
  if (!e && !had && has_cr && !h.stat(in, whole) && whole.size == end) {
    // The list as it stands: it only changes its name.
    h.close(in);
    if ((e = h.move_file(piece, list))) return e;
    added = end;
    return host::Error();
  }
  char last = 0;
  if (!e && had) e = last_byte(list, last);
  if (!e && had) e = h.open(list, host::OpenMode::kReadDenyWrite, old);
  host::PendingReplace pending;
  if (!e) e = h.begin_replace(list, pending);
  // No replacement is under way yet, so closing the handles is enough; later failures of the copy
  // need abort_replace.
  if (e) {
    h.close(in);
    if (old != host::kNoFile) h.close(old);
    return e;
  }
  if (had) e = h.copy_rest(old, pending.handle, block);
  if (old != host::kNoFile) h.close(old);
  // Without this joint A.ZIP and B.ZIP would become A.ZIPB.ZIP. A `last` of 0 covers the empty
  // list.
  if (!e && had && last != '\n' && last != '\r' && last != 0) e = put(h, pending.handle, "\r\n", 2);
  uint64_t at = 0;
  bool saw_lf = false;
  std::string out;
  while (!e && at < end) {
    size_t got = 0;
    // look_at has moved the read position, so the copy goes by offset, and stops at `end` to leave
    // out the 1Ah.
    size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), end - at));
    e = h.read_at(in, at, block.data(), want, got);
    if (e || got == 0) break;
    at += got;
    if (has_cr) {
      e = put(h, pending.handle, block.data(), got);
      continue;
    }
    out.clear();
    // No CR stands before `end` here, so an LF can be given its CR without looking back into the
    // block before.
    for (size_t i = 0; i < got; ++i) {
      if (block[i] == '\n') {
        out.push_back('\r');
        saw_lf = true;
      }
      out.push_back(block[i]);
    }
    e = put(h, pending.handle, out.data(), out.size());
  }
  h.close(in);
  // A read of 0 bytes leaves the loop without an error, and a piece cut short must not be
  // committed.
  if (!e && at < end) e = host::Error::noted(host::Code::kReadFault, "the list ended early");
  if (e) {
    h.abort_replace(pending);
    return e;
  }
  if ((e = h.commit_replace(pending))) return e;
  // Counted as read, not as written: A.ZIP LF B.ZIP gives 11, though 12 bytes went out.
  added = at;
  lf_only = saw_lf;
  return host::Error();
}

bool has_dot_part(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);
  size_t from = 0;
  while (from <= path.size()) {
    // At the last part npos becomes the size, so `from` ends one past it and the loop stops.
    size_t to = std::min(path.find_first_of("\\/", from), path.size());
    std::string_view part = path.substr(from, to - from);
    if (part == "." || part == "..") return true;
    from = to + 1;
  }
  return false;
}

std::string aside_name(std::string_view stamp, int n) {
  std::string name = "testfils-" + std::string(stamp);
  if (n > 1) name += "-" + std::to_string(n);
  return name + ".lst";
}

namespace {

// The moment and the counter of a put-aside list's name; false for any
// other name.
bool aside_key(std::string_view name, std::string& stamp, long& n) {
  constexpr std::string_view kStem = "testfils-", kEnd = ".lst";
  auto digits = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // The shortest name has 9 + 15 + 4 = 28 characters; checking that first keeps every index below
  // in range.
  if (name.size() < kStem.size() + 15 + kEnd.size() || name.substr(0, kStem.size()) != kStem ||
      name.substr(name.size() - kEnd.size()) != kEnd)
    return false;
  std::string_view rest = name.substr(kStem.size(), name.size() - kStem.size() - kEnd.size());
  if (!digits(rest.substr(0, 8)) || rest[8] != '-' || !digits(rest.substr(9, 6))) return false;
  stamp = rest.substr(0, 15);
  n = 1;
  if (rest.size() == 15) return true;
  std::string_view count = rest.substr(15);
  // A dash and at most five digits keep std::stol far from overflow. A counter of 1 is refused
  // below, since aside_name leaves it out.
  if (count.size() < 2 || count.size() > 6 || count[0] != '-' || !digits(count.substr(1)))
    return false;
  n = std::stol(std::string(count.substr(1)));
  return n >= 2;
}

}  // namespace

std::vector<std::string> lists_beyond(const std::vector<std::string>& names, size_t keep) {
  struct Aside {
    std::string stamp;
    long n;
    std::string name;
  };
  std::vector<Aside> lists;
  for (const std::string& name : names) {
    Aside a{{}, 0, name};
    if (aside_key(name, a.stamp, a.n)) lists.push_back(std::move(a));
  }
  // The newest first.
  std::sort(lists.begin(), lists.end(), [](const Aside& a, const Aside& b) {
    // Stamps are digits of fixed width, so their text order is their time order; the counter is
    // compared as a number, which puts 10 above 2.
    return std::tie(a.stamp, a.n) > std::tie(b.stamp, b.n);
  });
  std::vector<std::string> beyond;
  for (size_t i = keep; i < lists.size(); ++i) beyond.push_back(lists[i].name);
  return beyond;
}

}  // namespace check
