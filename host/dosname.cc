// DOS file paths, taken apart the same way on every host.

#include "host/dosname.h"

#include "host/host.h"

namespace host {

// Takes a DOS path apart into a base and the names below it. split_dos_name settles the base from
// a drive letter or leading separator, then resolves the rest name by name. It does not consult
// forbidden_name_char, so names come out unchecked.
bool forbidden_name_char(unsigned char c) {
  if (c < 0x20) return true;
  switch (c) {
    case '"': case '*': case '<': case '>': case '?': case '|':
      return true;
    default:
      return false;
  }
}

static bool is_sep(char c) { return c == '\\' || c == '/'; }

Error split_dos_name(std::string_view dos, Host& host, NameParts& out, bool real_drives) {
  out.parts.clear();
  out.base.clear();
  out.rooted = false;

  std::string_view rest = dos;
  if (rest.size() >= 2 && rest[1] == ':' && ascii::is_letter(static_cast<unsigned char>(rest[0]))) {
    char letter = ascii::to_upper(rest[0]);
    std::optional<std::string> folder = host.env(drive_variable(letter));
    if (folder && !folder->empty()) {
      out.base = *folder;
      // The last character is kept, so a drive mapped to `/` stays the root.
      while (out.base.size() > 1 &&
             (out.base.back() == '/' || (real_drives && out.base.back() == '\\')))
        out.base.pop_back();
    } else if (real_drives) {
      out.base = {letter, ':'};
    } else {
      return Error(Code::kPathNotFound);
    }
    // Set with or without a separator after the colon, so `C:a` and `C:\a` split alike.
    out.rooted = true;
    rest.remove_prefix(2);
  } else if (!rest.empty() && is_sep(rest[0])) {
    out.base.assign(1, '/');
    out.rooted = true;
  }

  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && is_sep(rest[i])) ++i;
    size_t j = i;
    while (j < rest.size() && !is_sep(rest[j])) ++j;
    // Only separators were left, as in `a\`; no empty name is added.
    if (j == i) break;
    std::string_view part = rest.substr(i, j - i);
    i = j;
    if (part == ".") continue;
    if (part == "..") {
      // A kept `..` is not undone by the next: `a\..\..\b` gives `..` and `b`, while under a
      // rooted base the surplus `..` is dropped.
      if (!out.parts.empty() && out.parts.back() != "..") {
        out.parts.pop_back();
      } else if (!out.rooted) {
        out.parts.push_back(part);  // above the current directory
      }
      continue;
    }
    out.parts.push_back(part);
  }
  return Error();
}

}  // namespace host
