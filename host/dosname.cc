#include "host/dosname.h"

#include "host/host.h"

namespace host {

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

int split_dos_name(std::string_view dos, Host& host, NameParts& out, bool real_drives) {
  out.parts.clear();
  out.base.clear();
  out.rooted = false;

  std::string_view rest = dos;
  if (rest.size() >= 2 && rest[1] == ':' && ascii::is_letter(static_cast<unsigned char>(rest[0]))) {
    char letter = ascii::to_upper(rest[0]);
    std::optional<std::string> folder = host.env(drive_variable(letter));
    if (folder && !folder->empty()) {
      out.base = *folder;
      while (out.base.size() > 1 &&
             (out.base.back() == '/' || (real_drives && out.base.back() == '\\')))
        out.base.pop_back();
    } else if (real_drives) {
      out.base = {letter, ':'};
    } else {
      return kPathNotFound;
    }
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
    if (j == i) break;
    std::string_view part = rest.substr(i, j - i);
    i = j;
    if (part == ".") continue;
    if (part == "..") {
      if (!out.parts.empty() && out.parts.back() != "..") {
        out.parts.pop_back();
      } else if (!out.rooted) {
        out.parts.push_back(part);  // above the current directory
      }
      continue;
    }
    out.parts.push_back(part);
  }
  return kOk;
}

std::string_view dos_error_text(int dos) {
  switch (dos) {
    case kFileNotFound: return "File not found";
    case kPathNotFound: return "Path not found";
    case kNoHandle: return "Too many open files";
    case kAccessDenied: return "Access denied";
    case kInvalidHandle: return "Invalid handle";
    case kWriteFault: return "Write fault";
    case kReadFault: return "Read fault";
    case kGeneralFailure: return "General failure";
    case kSharingViolation: return "Sharing violation";
    case kDiskFull: return "Disk full";
    case kFileExists: return "File exists";
    default: return "Unknown error";
  }
}

}  // namespace host
