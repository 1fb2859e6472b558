/*
 * Keeps a record file of tool faults: leave appends one line to it, and stands tells whether the
 * file is there and gives its first line. self_check sets an environment variable that turns leave
 * off for this process and the children that inherit it.
 */
#include "common/faultrecord.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/ascii.h"

namespace faultrecord {

void leave(std::string_view tool, std::string_view message) {
  const char* quiet = std::getenv(kSelfCheckVariable);
  if (quiet && *quiet) return;
  char when[32] = "";
  std::time_t now = std::time(nullptr);
  if (const std::tm* t = std::localtime(&now)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", t);
  std::string line = std::string(when) + " " + std::string(tool) + ": " + ascii::printable(message) + "\r\n";
  // Append mode keeps the earlier faults; a record that cannot be opened is passed over silently.
  if (std::FILE* f = std::fopen(kFileName, "ab")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
}

void self_check() {
#ifdef _WIN32
  _putenv_s(kSelfCheckVariable, "1");
#else
  ::setenv(kSelfCheckVariable, "1", 1);
#endif
}

bool stands(std::string& first_line) {
  first_line.clear();
  std::FILE* f = std::fopen(kFileName, "rb");
  if (!f) return errno != ENOENT;  // one that is there but cannot be read stands
  char buf[301];
  // At most 300 bytes are read, so a longer first line comes back cut.
  size_t n = std::fread(buf, 1, 300, f);
  std::fclose(f);
  first_line.assign(buf, n);
  size_t end = first_line.find_first_of("\r\n");
  if (end != std::string::npos) first_line.resize(end);
  return true;
}

}  // namespace faultrecord
