/*
 * Decides whether a text may stand in a batch command, readies it for the batch and words the
 * messages for what is left out. A table built at compile time gives each byte a kind;
 * refused_at() stops at the first byte not allowed, and the message functions look that byte up
 * again to say what it would do. folder_of() and name_of() cut an entry without copying it. Only
 * WorkFolder holds state: find() sets the identity that is() and is_path() compare with.
 */
#include "testor/batchtext.h"

#include "base/ascii.h"
#include "host/host.h"

namespace testor {
namespace {

enum Kind : unsigned char {
  // Must stay zero: the table starts zero-filled, so a byte that no rule names is allowed.
  kAllowed = 0,
  kChangesCommand,  // splits, redirects, chains, quotes or separates words
  kWildcard,
  kControl,
};

struct Refused {
  Kind table[256] = {};
  constexpr Refused() {
    for (unsigned char c : {'\n', '<', '>', '|', '&', '^', '"', ' ', '\t', ',', ';', '='})
      table[c] = kChangesCommand;
    table[static_cast<unsigned char>('*')] = kWildcard;
    table[static_cast<unsigned char>('?')] = kWildcard;
    // Runs last and fills only free places, so line feed and tab keep kChangesCommand and their
    // own explanation.
    for (unsigned c = 0; c < 256; ++c)
      if (ascii::is_control(static_cast<unsigned char>(c)) && table[c] == kAllowed)
        table[c] = kControl;
  }
};
constexpr Refused kRefused;

bool has_drive(std::string_view text) {
  return text.size() >= 2 && text[1] == ':' && ascii::is_letter(static_cast<unsigned char>(text[0]));
}

bool is_sep(char c) { return c == '\\' || c == '/'; }

// Where the last separator stands, or npos. (A loop of its own: the
// library's find_last_of looks each byte up in the set with a call.)
size_t last_sep(std::string_view text) {
  // `i` is one past the byte looked at, so the unsigned count ends at 0 without wrapping.
  for (size_t i = text.size(); i > 0; --i)
    if (is_sep(text[i - 1])) return i - 1;
  return std::string_view::npos;
}

std::string hex_byte(unsigned char c) {
  const char* digits = "0123456789ABCDEF";
  return {digits[c >> 4], digits[c & 15], 'h'};
}

// The named control bytes come before the general test, which would show them only by code, such
// as 1Bh.
std::string describe(char bad) {
  unsigned char u = static_cast<unsigned char>(bad);
  if (bad == '\n') return "a line feed";
  if (bad == ' ') return "a blank";
  if (bad == '\t') return "a tab";
  if (bad == '\x1a') return "a 1Ah byte (the end-of-file mark)";
  if (ascii::is_control(u)) return "the control byte " + hex_byte(u);
  if (bad == ':') return "a colon that does not follow a leading drive letter";
  return std::string("the character ") + bad;
}

// What the character would do in the batch.
std::string_view consequence(char bad) {
  // The table has no entry for a colon, since its place decides; without this test it would fall
  // to the default text.
  if (bad == ':') return "which could make it name another file";
  switch (kRefused.table[static_cast<unsigned char>(bad)]) {
    case kWildcard: return "which could make it name other files";
    case kControl: return "which no file name may hold";
    default: return "which would change the test commands";
  }
}

// An entry as a message names it: a very long one cut, its start kept.
std::string shown(std::string_view entry) {
  constexpr size_t kMost = 100;
  if (entry.size() <= kMost) return std::string(entry);
  return std::string(entry.substr(0, kMost)) + "...";
}

}  // namespace

size_t refused_at(std::string_view text) {
  bool drive = has_drive(text);
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (kRefused.table[c] != kAllowed) return i;
    // In `C:\UP\D:GAME.ZIP` the colon at 1 passes as the drive's, and the one at 7 is refused.
    if (c == ':' && !(i == 1 && drive)) return i;
  }
  return std::string_view::npos;
}

size_t parent_part_at(std::string_view entry) {
  if (entry.find("..") == std::string_view::npos) return std::string_view::npos;
  // A drive is not part of the first name, so `C:..` is found at 2.
  size_t start = has_drive(entry) ? 2 : 0;
  // Takes the parts between separators in turn: `UP/../GAME.ZIP` gives `UP` from 0, then `..` from
  // 3, which is returned. A part must be exactly two points, so `...` passes. After the last part
  // `start` is one past the size, which ends the loop.
  while (start <= entry.size()) {
    size_t end = start;
    while (end < entry.size() && !is_sep(entry[end])) ++end;
    if (entry.substr(start, end - start) == "..") return start;
    start = end + 1;
  }
  return std::string_view::npos;
}

const std::string& batch_text(const std::string& text, std::string& scratch) {
  if (text.find('%') == std::string::npos) return text;
  // `scratch` must not be the same string as a `text` that holds a %, or this would empty the
  // source. The result refers to one of the two arguments and lasts no longer than it does.
  scratch.clear();
  for (char c : text) {
    scratch.push_back(c);
    if (c == '%') scratch.push_back('%');
  }
  return scratch;
}

std::string refused_entry_message(long line_number, char bad) {
  std::string m = "Line " + std::to_string(line_number) + " of testfils.lst left out: it holds " +
                  describe(bad);
  if (bad == '\n')
    m += " (the list has LF-only line ends; its lines must end with CR LF)";
  else
    m.append(", ").append(consequence(bad));
  return m;
}

std::string parent_part_message(long line_number) {
  return "Line " + std::to_string(line_number) +
         " of testfils.lst left out: it holds a .. part, which could make it name a file "
         "outside its folder";
}

std::string unreachable_message(long line_number, std::string_view entry,
                                std::string_view why) {
  return "Line " + std::to_string(line_number) + " of testfils.lst left out: " + shown(entry) +
         " cannot be reached (" + std::string(why) + ")";
}

std::string own_file_message(long line_number, std::string_view entry, std::string_view own) {
  return "Line " + std::to_string(line_number) + " of testfils.lst left out: " + shown(entry) +
         " is one of the check's own files (" + std::string(own) + "), never an upload";
}

std::string case_twin_message(long line_number, std::string_view entry,
                              std::string_view tested) {
  return "Line " + std::to_string(line_number) + " of testfils.lst: the folder of " +
         shown(entry) + " holds names that differ from it only in letter case; " +
         std::string(tested) + " is tested, and only a list line that names it exactly is marked";
}

std::string refused_work_path_message(char bad) {
  std::string m = "Work path refused: it holds " + describe(bad) + ", ";
  m.append(consequence(bad)).append("; nothing was done");
  return m;
}

std::string work_path_is_current_dir_message() {
  return "Work path refused: it is the current directory, whose files the test batch would "
         "delete; nothing was done";
}

std::string work_path_is_upload_folder_message(long line_number) {
  return "Work path refused: it is the folder of the upload on line " +
         std::to_string(line_number) +
         " of testfils.lst, whose files the test batch would delete; nothing was done";
}

std::string_view folder_of(std::string_view entry) {
  size_t sep = last_sep(entry);
  // With no separator, `C:GAME.ZIP` gives `C:`, not `.`, because the file lies in that drive's
  // current directory.
  if (sep == std::string_view::npos) return has_drive(entry) ? entry.substr(0, 2) : ".";
  // A root keeps its separator: for `C:\GAME.ZIP` `sep` is 2 and three characters are kept, since
  // `C:` alone would name another folder.
  if (sep == 0 || (sep == 2 && has_drive(entry))) return entry.substr(0, sep + 1);
  return entry.substr(0, sep);
}

std::string_view name_of(std::string_view entry) {
  size_t sep = last_sep(entry);
  if (sep != std::string_view::npos) return entry.substr(sep + 1);
  return has_drive(entry) ? entry.substr(2) : entry;
}

bool WorkFolder::find(std::string_view work_path) {
  host::Host& h = host::current();
  host::FileInfo info;
  // stat() runs only once the name is mapped. When either fails, `found_` is false and keeps the
  // contents of `work_` from being compared.
  found_ = h.map_name(work_path, path_).ok() && h.stat(path_, info).ok();
  work_ = info;
  return found_;
}

bool WorkFolder::is(std::string_view folder) {
  // Reuses `path_` as a buffer, overwriting the work folder's own path; the comparison needs only
  // `work_`.
  return found_ && host::current().map_name(folder, path_).ok() && is_path(path_);
}

bool WorkFolder::is_path(const std::string& path) const {
  if (!found_) return false;
  host::FileInfo info;
  return host::current().stat(path, info).ok() && info.is_dir && host::same_file(info, work_);
}

}  // namespace testor
