/*
 * Each name is looked for by walking the slots from its folded hash up to an empty one, so names
 * that differ only in letter case lie on one walk and are met together. add stores the bytes and
 * puts their offset in a slot; drop only marks the slot, and the bytes stay in the block until
 * clear. Every walk ends because add grows the table before more than seven slots in ten are in
 * use.
 */
#include "host/nameindex.h"

#include "base/ascii.h"

namespace host {
namespace {

using ascii::folded;

uint32_t hash(std::string_view name) {
  uint32_t h = 2166136261u;
  for (char c : name) {
    h ^= folded(c);
    h *= 16777619u;
  }
  // The mask keeps only the low bits, so the high ones are mixed into them first.
  return h ^ (h >> 15);
}

constexpr auto same_folded = ascii::equal_ignoring_case;

}  // namespace

void NameIndex::clear() {
  names_.clear();
  // The size must stay a power of two, since size - 1 is the mask.
  slots_.assign(64, kEmpty);
  used_ = 0;
  twinned_ = 0;
}

void NameIndex::add(std::string_view name) {
  if (name.empty() || name.size() > 255) return;
  if (slots_.empty()) clear();
  // With 64 slots, 44 may be in use: the 45th gives 450 > 448 and doubles the table.
  if ((used_ + 1) * 10 > slots_.size() * 7) grow();
  uint32_t h = hash(name);
  size_t mask = slots_.size() - 1;
  size_t free_slot = SIZE_MAX;
  bool twin = false;  // a name already there is this one but for letter case
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    uint32_t s = slots_[i];
    if (s == kEmpty) {
      if (free_slot == SIZE_MAX) {
        free_slot = i;
        ++used_;
      }
      break;
    }
    if (s == kGone) {
      // The walk goes on, as the name itself may lie further along; used_ counts this slot
      // already.
      if (free_slot == SIZE_MAX) free_slot = i;
      continue;
    }
    std::string_view there = at(s);
    if (there == name) return;  // already there
    twin = twin || same_folded(there, name);
  }
  if (twin) ++twinned_;
  slots_[free_slot] = static_cast<uint32_t>(names_.size());
  names_.push_back(static_cast<char>(name.size()));
  names_.append(name);
}

void NameIndex::drop(std::string_view name) {
  if (slots_.empty()) return;
  size_t mask = slots_.size() - 1;
  for (size_t i = hash(name) & mask; slots_[i] != kEmpty; i = (i + 1) & mask) {
    if (slots_[i] != kGone && at(slots_[i]) == name) {
      // Marking it kEmpty would cut off the names further along the walk.
      slots_[i] = kGone;
      if (find(name)) --twinned_;  // a twin of it is left
      return;
    }
  }
}

// The view points into names_: an add may move that block, so copy the name to keep it.
std::optional<std::string_view> NameIndex::find(std::string_view name) const {
  if (slots_.empty()) return std::nullopt;
  size_t mask = slots_.size() - 1;
  std::optional<std::string_view> best;
  for (size_t i = hash(name) & mask; slots_[i] != kEmpty; i = (i + 1) & mask) {
    if (slots_[i] == kGone) continue;
    std::string_view candidate = at(slots_[i]);
    if (!same_folded(candidate, name)) continue;
    if (candidate == name) return candidate;
    if (!best || candidate < *best) best = candidate;
  }
  return best;
}

bool NameIndex::has_twins(std::string_view name) const {
  if (slots_.empty()) return false;
  size_t mask = slots_.size() - 1;
  int folded_alike = 0;
  for (size_t i = hash(name) & mask; slots_[i] != kEmpty; i = (i + 1) & mask)
    if (slots_[i] != kGone && same_folded(at(slots_[i]), name) && ++folded_alike == 2) return true;
  return false;
}

std::string_view NameIndex::at(uint32_t offset) const {
  // Where char is signed, a length above 127 would otherwise turn negative.
  size_t len = static_cast<unsigned char>(names_[offset]);
  return std::string_view(names_).substr(offset + 1, len);
}

void NameIndex::grow() {
  std::vector<uint32_t> old;
  old.swap(slots_);
  slots_.assign(old.size() * 2, kEmpty);
  used_ = 0;
  size_t mask = slots_.size() - 1;
  for (uint32_t s : old) {
    // Gone slots are not carried over, so used_ falls back to the names still held.
    if (s == kEmpty || s == kGone) continue;
    size_t i = hash(at(s)) & mask;
    while (slots_[i] != kEmpty) i = (i + 1) & mask;
    slots_[i] = s;
    ++used_;
  }
}

}  // namespace host
