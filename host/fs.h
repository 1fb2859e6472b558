// Files and folder trees for the tool adapters: a file read at any offset,
// the names in a folder, a private temporary folder, walking, moving and
// removing a tree. One interface; fs-posix.cc and fs-win32.cc implement it.
//
// Every call returns 0 or the host's error number (errno on POSIX, the
// Win32 error code on Windows);
// describe() turns one into text and the predicates below sort the ones
// the adapters act on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace host::fs {

std::string describe(int error);
bool is_missing(int error);  // no such file or folder
bool is_exists(int error);   // the name is taken

// A file opened for reading.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens a file; a folder or device opens, but is_plain() is false.
  int open(const std::string& path);
  bool is_plain() const { return plain_; }
  uint64_t size() const { return size_; }
  // Reads up to n bytes at `offset`; fewer only at the end of the file.
  int read_at(uint64_t offset, char* buf, size_t n, size_t& got);

 private:
  intptr_t handle_ = -1;
  bool plain_ = false;
  uint64_t size_ = 0;
};

// A new file being written, never one that was there before.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // closes it, if still open
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Makes the file; a taken name is is_exists().
  int create(const std::string& path);
  int write(const char* data, size_t n);
  // Closes it: the error of a write the system had put off shows here.
  int close();

 private:
  intptr_t handle_ = -1;
};

enum class Kind { kMissing, kFile, kDir, kLink, kOther };

// What `path` is, links not followed.
int kind_of(const std::string& path, Kind& kind);

// Up to `limit` names of the folder `dir` (hidden ones included, `.` and
// `..` not); `more` tells whether it holds further ones.
int some_names(const std::string& dir, size_t limit, std::vector<std::string>& names, bool& more);

// A new folder for this process only, under the host's temporary folder.
int make_temp_dir(const std::string& prefix, std::string& path);

struct Entry {
  std::string path;       // the whole path
  std::string_view name;  // its last part (a view into path)
  Kind kind = Kind::kOther;
  uint64_t size = 0;  // plain files only
};

// Visits everything under `root` (not root itself), a folder before what it
// holds, links never followed. Folders and files the walk meets are given
// their owner's read and write permission first, on Windows their
// read-only attribute cleared (a tool may have restored an archive's modes). `visit` returning false ends the walk early (still
// 0). Parts of the tree that vanish while it is walked are skipped.
int walk(const std::string& root, const std::function<bool(const Entry&)>& visit);

// Moves the file `from` to the new name `to`, never replacing a file: a
// taken `to` is is_exists(). Across file systems the file is copied and
// the original removed; a copy that fails part-way is removed.
int move_file(const std::string& from, const std::string& to);

int remove_file(const std::string& path);
// Removes `path` and everything under it; a missing path is 0.
int remove_tree(const std::string& path);
int make_dir(const std::string& path);
// Writes a new file (never replacing one).
int write_file(const std::string& path, std::string_view bytes);

// Bytes free for this process on the file system that holds `path`.
int free_bytes(const std::string& path, uint64_t& bytes);

std::string join(const std::string& dir, const std::string& name);

}  // namespace host::fs
