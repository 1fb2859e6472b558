// DOS file paths, taken apart the same way on every host: the drive
// letters and their folders, the characters no DOS name may hold.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "host/error.h"
#include "host/names.h"

namespace host {

class Host;

// Where a DOS path starts and the names it walks through, with `.` and
// `..` already resolved. `..` never rises above a drive's folder or the root;
// in a relative path it may rise above the current directory.
struct NameParts {
  std::string base;  // "" the current directory, "/" the root, or a drive's folder
  bool rooted = false;  // base is a root that `..` cannot leave
  std::vector<std::string_view> parts;  // views into the path
};

// The environment variable that maps a drive letter to a folder:
// FILEAREA_DRIVE_ and the letter in upper case.
inline constexpr std::string_view kDriveVariablePrefix = "FILEAREA_DRIVE_";
inline std::string drive_variable(char letter) {
  std::string v(kDriveVariablePrefix);
  v.push_back(ascii::to_upper(letter));
  return v;
}

// A character that no DOS file name may hold.
bool forbidden_name_char(unsigned char c);

// Splits `dos` (already cut at its first NUL). A leading `X:` is the folder
// named by FILEAREA_DRIVE_X; an unmapped drive is path not found, or, on a
// host with drive letters of its own (`real_drives`), is that drive ("X:"
// as base).
Error split_dos_name(std::string_view dos, Host& host, NameParts& out, bool real_drives = false);

}  // namespace host
