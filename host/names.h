// Host paths, put together and taken apart with the host's separator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// A DOS name as DOS takes it: up to its first character of code 0.
inline std::string_view cut_at_nul(std::string_view name) {
  return name.substr(0, name.find('\0'));
}

// A host path with one name more: `dir`, the host's separator, `name`.
std::string join_path(std::string_view dir, std::string_view name);
// The same into `path`, whose storage is reused.
void join_path(std::string_view dir, std::string_view name, std::string& path);
// The two parts of a host path: the folder ("." for a bare name, the root
// for a name in it) and the last name.
std::string folder_of_path(std::string_view path);
std::string_view last_name(std::string_view path);

// `path` made absolute against the current folder (a path that is
// absolute already stays as it is).
std::string absolute_path(std::string_view path);

// How many times this process has read a directory to index its names.
uint64_t directory_reads();

}  // namespace host
