// The names of one folder, for finding a name without regard to letter case
// on a host whose own names are case-sensitive. The names are kept one after
// another in one block of memory, each behind its length; an open-addressing
// table of offsets into that block, hashed on the folded name, finds them. A
// million names take about 20 MB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class NameIndex {
 public:
  // Empties the index.
  void clear();
  // Adds a name; an empty one or one longer than 255 bytes is left out.
  void add(std::string_view name);
  void drop(std::string_view name);
  // The name on disk for `name`: an exact match first, then the first in
  // byte order of those that differ from it only in letter case.
  std::optional<std::string_view> find(std::string_view name) const;
  // Whether the index holds two or more names that are `name` but for
  // letter case (case twins).
  bool has_twins(std::string_view name) const;
  // Whether any two of its names are case twins: when not, has_twins is
  // false for every name.
  bool holds_twins() const { return twinned_ != 0; }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  static constexpr uint32_t kGone = UINT32_MAX - 1;

  std::string_view at(uint32_t offset) const;
  void grow();

  std::string names_;
  std::vector<uint32_t> slots_;
  size_t used_ = 0;  // slots not empty, the gone ones included
  // The names beyond the first of each set of case twins: the names less
  // the names once letter case is folded.
  size_t twinned_ = 0;
};

}  // namespace host
