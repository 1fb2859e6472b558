// What of an upload list entry or a work path may stand in a batch command,
// and whether a work path is a folder the batch must not empty.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host.h"

namespace testor {

// Where `text` holds the first character that keeps it from standing in the
// batch as the name of one file, or npos when there is none:
// - a LF splits the command, < > | redirect or pipe, & chains commands,
//   ^ and " change how the command processor reads the rest;
// - a blank, a tab, `,` `;` and `=` separate the words of a command (and a
//   comma also ends an entry of problems.lst, a blank its file name);
// - `*` and `?` are wildcards;
// - a `:` anywhere but right after a leading drive letter makes the rest
//   another file's name (FLAGOR takes the name from after the last colon);
// - a control byte (01h to 1Fh, 7Fh) is in no file name, and a 1Ah would
//   end the batch where it stands.
size_t refused_at(std::string_view text);

// Where an upload list entry holds a `..` part, which leads out of the
// folder the entry names (an upload named `..\FILES.BBS` in C:\UPLOADS is
// listed as C:\UPLOADS\..\FILES.BBS), or npos. The position is that of the
// part's first point.
size_t parent_part_at(std::string_view entry);

// `text` as the batch must hold it: every % doubled, since the command
// processor reads %% back as one %. Returns `text` itself when it holds no
// %, otherwise `scratch` filled with the doubled form.
const std::string& batch_text(const std::string& text, std::string& scratch);

// The console messages, naming the character (by its code for a control
// byte, so that the console never receives one).
std::string refused_entry_message(long line_number, char bad);
std::string parent_part_message(long line_number);
std::string unreachable_message(long line_number, std::string_view entry,
                                std::string_view why);
std::string own_file_message(long line_number, std::string_view entry, std::string_view own);
std::string case_twin_message(long line_number, std::string_view entry,
                              std::string_view tested);
std::string refused_work_path_message(char bad);
std::string work_path_is_current_dir_message();
std::string work_path_is_upload_folder_message(long line_number);

// The folder an upload list entry names its file in, as a DOS name: the
// text before its last `\` or `/` ("\" for the root, "C:\" for a drive's
// root), its drive ("D:") when it has no separator but a drive, "." when it
// has neither.
std::string_view folder_of(std::string_view entry);
// The file name an entry ends in: the text after its last `\` or `/`, or
// after its drive; empty for an entry that ends in a separator.
std::string_view name_of(std::string_view entry);

// Values by text, for a few texts that a list names many times: a table
// of a power of two slots, probed from a hash of the text's eight-byte
// words, with no copy of the text made to ask. Adding a value leaves those
// added before where they are.
template <class T>
class TextTable {
 public:
  // The value of `key`, or nullptr.
  T* find(std::string_view key) {
    if (slots_.empty()) return nullptr;
    size_t mask = slots_.size() - 1;
    for (size_t i = hash(key) & mask; slots_[i] != kEmpty; i = (i + 1) & mask) {
      Entry& e = entries_[slots_[i]];
      if (same(e.key, key)) return &e.value;
    }
    return nullptr;
  }
  // Adds the value of `key`, which find() does not know.
  T& add(std::string_view key, T value) {
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    size_t mask = slots_.size() - 1;
    size_t i = hash(key) & mask;
    while (slots_[i] != kEmpty) i = (i + 1) & mask;
    slots_[i] = static_cast<uint32_t>(entries_.size());
    entries_.push_back(Entry{std::string(key), std::move(value)});
    return entries_.back().value;
  }
  size_t size() const { return entries_.size(); }
  void clear() {
    entries_.clear();
    slots_.clear();
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct Entry {
    std::string key;
    T value;
  };

  static uint64_t hash(std::string_view text) {
    uint64_t h = text.size() * 0x9E3779B97F4A7C15u;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
      uint64_t w;
      std::memcpy(&w, text.data() + i, 8);
      h = std::rotl((h ^ w) * 0x9E3779B97F4A7C15u, 27);
    }
    // The last word: the text's last eight bytes, whole (a copy of fewer
    // costs more than the rest of the hash).
    uint64_t w = 0;
    if (i == text.size()) return mix(h);
    if (text.size() >= 8) {
      std::memcpy(&w, text.data() + text.size() - 8, 8);
    } else {
      for (char c : text) w = w << 8 | static_cast<unsigned char>(c);
    }
    return mix(h ^ w);
  }
  // a == b, word by word (a short text costs less so than by a call).
  static bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    size_t i = 0;
    for (; i + 8 <= a.size(); i += 8) {
      uint64_t x, y;
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x != y) return false;
    }
    for (; i < a.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  // Every bit of `h` reaches every bit of the result.
  static uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDu;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53u;
    return h ^ (h >> 33);
  }
  void grow() {
    slots_.assign(slots_.empty() ? 64 : slots_.size() * 2, kEmpty);
    size_t mask = slots_.size() - 1;
    for (uint32_t n = 0; n < entries_.size(); ++n) {
      size_t i = hash(entries_[n].key) & mask;
      while (slots_[i] != kEmpty) i = (i + 1) & mask;
      slots_[i] = n;
    }
  }

  std::deque<Entry> entries_;  // a deque: what it holds stays put
  std::vector<uint32_t> slots_;
};

// The work folder, as the host layer finds it, to be compared with other
// folders by identity: another spelling of the same folder (a drive letter
// or the host's own path, another letter case, `..` detours, a trailing
// separator, a link) is the same folder.
class WorkFolder {
 public:
  // Finds the work path; false when it names nothing that exists (then it
  // is no folder that exists either).
  bool find(std::string_view work_path);
  // Whether the DOS name `folder` is the work folder.
  bool is(std::string_view folder);
  // Whether the host path `path` (a folder as map_name gave it) is the
  // work folder.
  bool is_path(const std::string& path) const;

 private:
  bool found_ = false;
  host::FileInfo work_;
  std::string path_;
};

}  // namespace testor
