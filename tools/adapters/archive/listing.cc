/*
 * Turns a listing of `key = value` lines, arriving in pieces of any size, into members and a few
 * facts about the archive. feed() joins the pieces into lines and hands each to line(), which
 * skips everything up to "--", reads the archive's own fields up to "----------", and then gathers
 * members. An empty line ends a member, and end_member() stores it. finish() has to follow the
 * last feed(), or a last line without a line break and the member still open would be lost.
 */
#include "tools/adapters/archive/listing.h"

#include <algorithm>

namespace archive {
namespace {

constexpr size_t kLongestLine = 64 * 1024;

// A whole number, or false.
bool number(std::string_view s, uint64_t& n) {
  // Nineteen digits fit in 64 bits whatever they are, so the sum below cannot overflow. On false
  // `n` may hold a part, as "12a" leaves 12, so callers must look at the result.
  if (s.empty() || s.size() > 19) return false;
  n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// The kind a Unix mode string (`-rw-r--r--`, `lrwxrwxrwx`) names, from its
// first letter; `fallback` when the text holds no mode string.
ListedMember::Kind mode_kind(std::string_view text, ListedMember::Kind fallback) {
  for (size_t at = 0; at + 10 <= text.size(); ++at) {
    // A mode string has to be a word of its own, ten characters between spaces or the ends of the
    // text: in "A -rw-r--r--" the match is at 2.
    if (at > 0 && text[at - 1] != ' ') continue;
    std::string_view m = text.substr(at, 10);
    bool mode = true;
    for (size_t i = 1; i < 10 && mode; ++i) mode = std::string_view("rwxsStT-").find(m[i]) != std::string_view::npos;
    if (!mode || (at + 10 < text.size() && text[at + 10] != ' ')) continue;
    switch (m[0]) {
      case '-': return ListedMember::kFile;
      case 'd': return ListedMember::kFolder;
      case 'l': return ListedMember::kLink;
      default: return ListedMember::kOther;
    }
  }
  return fallback;
}

}  // namespace

bool Listing::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t nl = bytes.find('\n');
    // The rest of an unfinished line waits in partial_ for the next call, so "Pa" and then "th =
    // x" with its line break are read as one line.
    if (nl == std::string_view::npos) {
      partial_.append(bytes);
      if (partial_.size() > kLongestLine) too_long_ = true;
      break;
    }
    partial_.append(bytes.substr(0, nl));
    bytes.remove_prefix(nl + 1);
    if (partial_.size() > kLongestLine) too_long_ = true;
    else line(partial_);
    partial_.clear();
  }
  return !too_many_ && !too_long_;
}

void Listing::finish() {
  // The last member is stored only here, so too_many_ may still become true after the last feed()
  // has returned.
  if (!partial_.empty() && !too_long_) line(partial_);
  partial_.clear();
  end_member();
}

void Listing::end_member() {
  // Without this, a second empty line in a row would store a blank member.
  if (!in_member_) return;
  in_member_ = false;
  if (members_.size() >= max_members_) {
    too_many_ = true;
    return;
  }
  members_.push_back(member_);
  member_ = ListedMember{};
}

void Listing::line(std::string_view l) {
  if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  ended_block_ = l.empty();
  if (part_ == kBefore) {
    if (l == "--") part_ = kArchive;
    return;
  }
  if (part_ == kArchive && l == "----------") {
    part_ = kMembers;
    return;
  }
  if (l.empty()) {
    if (part_ == kMembers) end_member();
    return;
  }
  // Split at the first " = " only, so "Path = a = b" keeps "a = b" as its value.
  size_t eq = l.find(" = ");
  std::string_view key = eq == std::string_view::npos ? l : l.substr(0, eq);
  std::string_view value = eq == std::string_view::npos ? std::string_view() : l.substr(eq + 3);
  if (part_ == kArchive) {
    // The text of a warning stands on the line after its heading. Only the first one is kept.
    if (warning_next_ && warning_.empty()) warning_ = std::string(l.substr(0, 200));
    warning_next_ = false;
    if (key == "WARNINGS:" || key == "ERRORS:" || key == "Open WARNING:" || key == "Open ERROR:") {
      warning_next_ = true;
      if (eq != std::string_view::npos && warning_.empty()) warning_ = std::string(value.substr(0, 200));
    } else if (key == "Offset") {
      uint64_t n = 0;
      // A value that is no plain number, such as "-5", counts as 1, so that it is not mistaken for
      // no offset at all.
      offset_ = number(value, n) ? n : 1;
    } else if (key == "Physical Size") {
      has_physical_ = number(value, physical_);
    } else if (key == "Tail Size") {
      uint64_t n = 0;
      tail_ = number(value, n) ? n : 1;
    } else if (key == "ERROR" || key.starts_with("ERROR:")) {
      if (warning_.empty()) warning_ = std::string(l.substr(0, 200));
    }
    return;
  }
  if (eq == std::string_view::npos) {
    // The counts 7zz ends with ("Warnings: 1"), never a member's.
    if ((key.starts_with("Warnings:") || key.starts_with("Errors:")) && warning_.empty())
      warning_ = std::string(l.substr(0, 200));
    return;
  }
  // Any line with " = " opens a member, even one whose key is not used below.
  in_member_ = true;
  // The kind only moves up the enum's order, so fields may come in any order and a later one
  // cannot lower it; reordering the enum would change the outcome.
  auto weigh = [&](ListedMember::Kind k) { member_.kind = std::max(member_.kind, k); };
  if (key == "Path") {
    // Paths are cut to 200 bytes, so two longer ones that differ only after that look the same.
    member_.path = std::string(value.substr(0, 200));
  } else if (key == "Size") {
    member_.has_size = number(value, member_.size);
  } else if (key == "Folder") {
    if (value == "+") weigh(ListedMember::kFolder);
  } else if (key == "Attributes") {
    // Windows' letters first (D for a folder), then perhaps a Unix mode.
    std::string_view letters = value.substr(0, value.find(' '));
    if (letters.find('D') != std::string_view::npos) weigh(ListedMember::kFolder);
    weigh(mode_kind(value, ListedMember::kFile));
  } else if (key == "Mode") {
    weigh(mode_kind(value, ListedMember::kFile));
  } else if (key == "Symbolic Link" || key == "Hard Link" || key == "Link") {
    if (!value.empty()) weigh(ListedMember::kLink);
  } else if (key == "Encrypted") {
    member_.encrypted = member_.encrypted || value == "+";
  }
}

}  // namespace archive
