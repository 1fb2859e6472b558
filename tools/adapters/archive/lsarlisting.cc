/*
 * Reads two outputs of lsar as they arrive in pieces: a JSON listing of an archive's members and
 * the line-by-line report of a test. The listing's feed() cuts the bytes into tokens and hands
 * them to open(), close() and value(), which keep a stack of frames; a frame's role decides which
 * keys count, and a member is gathered in member_ until its object closes. The test's feed() joins
 * pieces into lines, and line() tallies verdicts to hold against the closing count. In both, a
 * failure sets a flag that stays, and feed() returns false from then on.
 */
#include "tools/adapters/archive/lsarlisting.h"

#include <algorithm>

namespace archive {
namespace {

constexpr size_t kLongestToken = 64 * 1024;
constexpr size_t kDeepest = 32;
constexpr size_t kShown = 200;

// A whole number of at most 18 digits, perhaps negative, or false.
bool number(std::string_view s, long long& n) {
  // Eighteen digits always fit a long long, so the sum below cannot overflow. A lone "-" is empty
  // once its sign is gone and gives false.
  bool negative = !s.empty() && s[0] == '-';
  if (negative) s.remove_prefix(1);
  if (s.empty() || s.size() > 18) return false;
  n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (negative) n = -n;
  return true;
}

bool yes(std::string_view s) { return s == "1" || s == "true"; }

// Each branch puts the top bits in a lead byte and six bits in each byte after it: 0xE9 gives 0xC3
// (0xE9 >> 6 is 3), then 0xA9.
void append_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Wide enough for words such as 1.5e-3, true and null; a blank, comma or bracket is outside it and
// so ends the word.
bool scalar_byte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
         c == '+' || c == '.';
}

}  // namespace

// The token state outlives the call, so a piece may end inside a string, an escape or a number. A
// failure found at one byte only sets its flag; the check at the top of the loop, or the return at
// the end, reports it.
bool LsarListing::feed(std::string_view bytes) {
  for (char c : bytes) {
    if (too_many_ || too_long_ || malformed_) return false;
    switch (token_) {
      case kString:
        if (c == '\\') {
          token_ = kEscape;  // perhaps the low half of a surrogate pair
          continue;
        }
        if (c == '"') {
          // A high surrogate that no low one follows becomes U+FFFD. Settling it before the string
          // closes also keeps it from pairing with an escape in the next string.
          if (high_surrogate_) append_utf8(text_, 0xFFFD), high_surrogate_ = 0;
          token_ = kNone;
          value(text_, true);
        } else {
          if (high_surrogate_) append_utf8(text_, 0xFFFD), high_surrogate_ = 0;
          text_ += c;
          if (text_.size() > kLongestToken) too_long_ = true;
        }
        continue;
      case kEscape: {
        // The two strings run in parallel: 'n' is at index 5 of the first, and index 5 of the
        // second is the line feed. The length of 8 keeps a zero byte from matching the terminator.
        const char* simple = "\"\\/bfnrt";
        const char* meant = "\"\\/\b\f\n\r\t";
        const char* at = std::char_traits<char>::find(simple, 8, c);
        if (c == 'u') {
          token_ = kUnicode;
          unicode_ = unicode_digits_ = 0;
        } else if (at) {
          if (high_surrogate_) append_utf8(text_, 0xFFFD), high_surrogate_ = 0;
          text_ += meant[at - simple];
          token_ = kString;
        } else {
          fail_malformed();
        }
        continue;
      }
      case kUnicode: {
        int d = hex(c);
        if (d < 0) {
          fail_malformed();
          continue;
        }
        unicode_ = unicode_ << 4 | static_cast<unsigned>(d);
        if (++unicode_digits_ < 4) continue;
        token_ = kString;
        if (unicode_ >= 0xDC00 && unicode_ < 0xE000 && high_surrogate_) {
          append_utf8(text_, 0x10000 + ((high_surrogate_ - 0xD800) << 10) + (unicode_ - 0xDC00));
          high_surrogate_ = 0;
        } else if (unicode_ >= 0xD800 && unicode_ < 0xDC00) {
          if (high_surrogate_) append_utf8(text_, 0xFFFD);
          high_surrogate_ = unicode_;
        } else {
          if (high_surrogate_) append_utf8(text_, 0xFFFD), high_surrogate_ = 0;
          append_utf8(text_, unicode_ >= 0xD800 && unicode_ < 0xE000 ? 0xFFFD : unicode_);
        }
        if (text_.size() > kLongestToken) too_long_ = true;
        continue;
      }
      case kScalar:
        if (scalar_byte(c)) {
          text_ += c;
          if (text_.size() > kLongestToken) too_long_ = true;
          continue;
        }
        token_ = kNone;
        // A word has no closing mark, so it is complete only when a byte that cannot belong to it
        // comes. In `12,` the comma first ends the 12 and is then read as a comma.
        value(text_, false);
        if (malformed_) continue;
        break;  // c ends the word: it is read below
      case kNone:
        break;
    }
    // Between tokens.
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (complete_) {
      fail_malformed();  // nothing but blanks after the top object
      continue;
    }
    switch (c) {
      case '{': open(true); break;
      case '[': open(false); break;
      case '}': close(true); break;
      case ']': close(false); break;
      case '"':
        token_ = kString;
        text_.clear();
        break;
      case ':':
        if (frames_.empty() || !frames_.back().object || !after_key_) fail_malformed();
        after_key_ = false;
        break;
      case ',':
        if (frames_.empty() || after_key_) fail_malformed();
        else if (frames_.back().object) frames_.back().expect_key = true;
        break;
      default:
        if (scalar_byte(c)) {
          token_ = kScalar;
          text_.assign(1, c);
        } else {
          fail_malformed();
        }
    }
  }
  return !too_many_ && !too_long_ && !malformed_;
}

// Roles come from the place in the tree as well as the key: lsarContents counts only as an array
// directly in the top object, and members only as objects directly in it. Everything else becomes
// kOther, whose values are passed over.
void LsarListing::open(bool object) {
  if (frames_.empty()) {
    if (started_ || !object) return fail_malformed();
    started_ = true;
    frames_.push_back({true, kTop, true, {}});
    return;
  }
  Frame& parent = frames_.back();
  // after_key_ is set from a key to its colon. Nothing may open or close in between, so one flag
  // serves all frames.
  if ((parent.object && (parent.expect_key || after_key_)) || frames_.size() >= kDeepest)
    return fail_malformed();
  Role role = kOther;
  if (parent.role == kTop && parent.object && parent.key == "lsarContents" && !object) role = kContents;
  else if (parent.role == kTop && parent.object && parent.key == "lsarProperties" && object) role = kProperties;
  else if (parent.role == kContents && object) role = kMember;
  if (role == kMember) member_ = ListedMember{};
  // Arrays get expect_key too, which is why each test of it also asks for an object. The push may
  // move the frames, so `parent` must not be used after it.
  frames_.push_back({object, role, true, {}});
}

void LsarListing::close(bool object) {
  if (frames_.empty() || frames_.back().object != object || after_key_) return fail_malformed();
  if (frames_.back().role == kMember) {
    // The limit is tested as a member closes: with max_members_ 2, the third one sets too_many_
    // and is not kept.
    if (members_.size() >= max_members_) {
      too_many_ = true;
    } else {
      members_.push_back(member_);
    }
  }
  frames_.pop_back();
  if (frames_.empty()) complete_ = true;
}

void LsarListing::value(std::string_view text, bool is_string) {
  if (frames_.empty()) return fail_malformed();
  // A word is a number, true, false or null.
  bool numeric = !text.empty() && (text[0] == '-' || (text[0] >= '0' && text[0] <= '9'));
  if (!is_string && !numeric && text != "true" && text != "false" && text != "null") return fail_malformed();
  Frame& f = frames_.back();
  if (f.object && f.expect_key) {
    if (!is_string) return fail_malformed();
    // The key is copied because text_ is reused for the value that follows.
    f.key.assign(text.substr(0, kShown));
    f.expect_key = false;
    after_key_ = true;
    return;
  }
  if (f.object && after_key_) return fail_malformed();
  if (!f.object) return;  // the items of an array of values
  std::string_view key = f.key;
  long long n = 0;
  // The kinds are in order of weight, so the keys may come in any order: a link that is also
  // marked as a directory stays a link.
  auto weigh = [&](ListedMember::Kind k) { member_.kind = std::max(member_.kind, k); };
  switch (f.role) {
    case kTop:
      if (key == "lsarFormatName" && is_string) format_.assign(text.substr(0, kShown));
      else if (key == "lsarError" && !is_string && number(text, n)) error_ = static_cast<long>(n);
      break;
    case kProperties:
      if (key == "XADIsEncrypted") encrypted_headers_ = encrypted_headers_ || yes(text);
      break;
    case kMember:
      if (key == "XADFileName" && is_string) {
        member_.path.assign(text.substr(0, kShown));
      } else if (key == "XADFileSize" && !is_string) {
        // A negative or unreadable size leaves the member without one, rather than wrapping to a
        // huge unsigned number.
        member_.has_size = number(text, n) && n >= 0;
        member_.size = member_.has_size ? static_cast<uint64_t>(n) : 0;
      } else if (key == "XADIsDirectory") {
        if (yes(text)) weigh(ListedMember::kFolder);
      } else if (key == "XADIsLink" || key == "XADIsHardLink") {
        if (yes(text)) weigh(ListedMember::kLink);
      } else if (key == "XADLinkDestination") {
        if (!text.empty()) weigh(ListedMember::kLink);
      } else if (key == "XADIsEncrypted") {
        member_.encrypted = member_.encrypted || yes(text);
      } else if (key == "XADIsCharacterDevice" || key == "XADIsBlockDevice" || key == "XADIsFIFO" ||
                 key == "XADIsSocket") {
        if (yes(text)) weigh(ListedMember::kOther);
      } else if (key == "XADPosixPermissions" && !is_string && number(text, n) && n >= 0) {
        // The mask keeps the file type bits of a Unix mode. The listing gives the mode in decimal:
        // 41471 is 0120777, whose type 0120000 is a symbolic link. Type 0 says nothing and changes
        // nothing.
        switch (n & 0170000) {
          case 0: case 0100000: break;
          case 0040000: weigh(ListedMember::kFolder); break;
          case 0120000: weigh(ListedMember::kLink); break;
          default: weigh(ListedMember::kOther);
        }
      }
      break;
    case kContents:
    case kOther:
      break;
  }
}

bool LsarTest::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t nl = bytes.find('\n');
    if (nl == std::string_view::npos) {
      partial_.append(bytes);
      if (partial_.size() > kLongestToken) too_long_ = true;
      break;
    }
    partial_.append(bytes.substr(0, nl));
    bytes.remove_prefix(nl + 1);
    if (partial_.size() > kLongestToken) too_long_ = true;
    else line(partial_);
    partial_.clear();
  }
  return !too_long_;
}

void LsarTest::finish() {
  // The closing count may come without a line end, and would be lost if this were not called after
  // the last bytes.
  if (!partial_.empty() && !too_long_) line(partial_);
  partial_.clear();
}

void LsarTest::line(std::string_view l) {
  if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  // The first line holds the path, so it is skipped whatever it says and a file name cannot pass
  // for a verdict.
  if (!seen_first_) {
    seen_first_ = true;  // PATH: FORMAT
    return;
  }
  counted_ = false;  // the count must be the last line
  // The last "... " is taken, since a member's name may hold one as well: "A... B.TXT... OK." is
  // still a pass.
  size_t mark = l.rfind("... ");
  if (mark != std::string_view::npos) {
    if (l.substr(mark + 4) == "OK.") {
      ++ok_;
      return;
    }
    ++failed_;
    if (first_failure_.empty()) first_failure_.assign(l.substr(0, kShown));
    return;
  }
  // P passed, F failed.
  size_t comma = l.find(" passed, ");
  long long p = 0, f = 0;
  if (comma != std::string_view::npos && l.ends_with(" failed.") &&
      number(l.substr(0, comma), p) && number(l.substr(comma + 9, l.size() - comma - 9 - 8), f) &&
      p >= 0 && f >= 0) {
    passed_ = static_cast<uint64_t>(p);
    failed_counted_ = static_cast<uint64_t>(f);
    // The tool's own totals must equal the verdicts tallied here, so a report that lost lines does
    // not count as whole.
    counted_ = passed_ == ok_ && failed_counted_ == failed_;
    return;
  }
  // Any other line (`Archive parsing failed! (...)`, a password asked for).
  other_failure_ = true;
  if (first_failure_.empty()) first_failure_.assign(l.substr(0, kShown));
}

}  // namespace archive
