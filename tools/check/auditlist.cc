/*
 * Takes the name at the start of a list line, or gives an empty view if that word lacks the 8.3
 * DOS form.
 */
#include "tools/check/auditlist.h"

#include <cstring>

namespace check {

namespace {

bool in_dos_name(unsigned char c) {
  return c > 0x20 && c != 0x7F && std::strchr("\"*+,/:;<=>?[\\]|.", c) == nullptr;
}

}  // namespace

std::string_view listed_name(std::string_view line) {
  size_t end = 0;
  while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
  std::string_view word = line.substr(0, end);
  // The first point splits: A.B.C leaves B.C as the extension, whose own point in_dos_name
  // refuses.
  size_t point = word.find('.');
  std::string_view base = word.substr(0, point);
  std::string_view ext = point == std::string_view::npos ? "" : word.substr(point + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return "";
  for (std::string_view part : {base, ext})
    for (char c : part)
      if (!in_dos_name(static_cast<unsigned char>(c))) return "";
  // A view into the caller's line, valid only as long as that text is.
  return word;
}

}  // namespace check
