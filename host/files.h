// Files, their names and folder trees: the part of the host interface
// (host.h) that reaches the disk.
//
// Two kinds of work go through it. The programs and the commands that
// drive them work on the file area's own files under DOS's rules: names
// mapped from DOS paths, the read-only attribute honoured, a file that
// one program writes kept from every other (OpenMode), lists replaced
// whole. The tool adapters work on what an upload unpacks to: files read
// at any offset, new files that never replace one, trees walked, moved
// and removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/error.h"

namespace host {

enum class OpenMode {
  kReadDenyWrite,  // read; no other opener may write while it is open
  kReadDenyNone,   // a look at a file for the moment of a call; refused only
                   // while a writer holds it
  kWrite,          // write an existing file, nothing truncated
  kStamp,          // set the stamp of an existing file: refused as kWrite is
                   // (but a file this process reads itself is not held
                   // against it), and nothing is written through the
                   // handle; a name that is a symbolic link is refused
                   // (its target may lie anywhere, outside the file area too)
  kCreate,         // create, or empty an existing file; write
  kAppend,         // create when missing; write at the end
  kRead,           // read, by no sharing rule: what a tool unpacked, an
                   // upload; a folder or a device opens too (FileInfo tells)
                   // and a pipe never keeps the open waiting
  kCreateNew,      // a new file, never one that was there (nor a link's
                   // target): a taken name is taken(); write
};

// An open file, as the host knows it; nothing outside the host looks into it.
using Handle = std::intptr_t;
constexpr Handle kNoFile = -1;

// Time of last change, seconds and nanoseconds since 1970-01-01 UTC.
struct FileTime {
  int64_t sec = 0;
  int32_t nsec = 0;
};

// Which file on which volume, whatever name reached it.
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};

struct FileInfo {
  bool is_dir = false;
  bool plain = false;      // a plain file: no folder, device, pipe or socket
  bool read_only = false;  // the DOS attribute: owner may not write
  FileId id;
  uint64_t size = 0;
  FileTime mtime;
};

// Whether two looks at files saw the same file (two names of one file, or
// one name twice).
inline bool same_file(const FileInfo& a, const FileInfo& b) { return a.id == b.id; }

struct DirEntry {
  std::string name;
  bool is_dir = false;
};

// What a name is, links not followed.
enum class Kind { kMissing, kFile, kDir, kLink, kOther };

// One thing met by a walk.
struct Entry {
  std::string path;       // the whole path
  std::string_view name;  // its last part (a view into path)
  Kind kind = Kind::kOther;
  uint64_t size = 0;  // plain files only
};

// How a walk treats what it meets.
enum class WalkMode {
  // Folders and files are given their owner's read and write permission
  // (on Windows their read-only attribute cleared) before they are
  // visited: a tool may have restored an archive's modes.
  kMakeAccessible,
  // Everything is left as it is.
  kAsItIs,
};

// A file written under a temporary name beside its target, put in the
// target's place only by commit_replace.
struct PendingReplace {
  Handle handle = kNoFile;
  std::string target;  // the real file that commit replaces
  std::string temp;    // a named temporary file; empty while it is anonymous
  // The old file, held open by the caller while the new one is written so
  // that no other program gets at it. It is the replace's to close from
  // then on: commit lets go of it as late as the system allows (on some,
  // only a file nobody holds can be renamed over in one step), and abort
  // closes it too.
  Handle held = kNoFile;
};

// What a host may remember from one call for the next, to save a system
// call where a program's calls come in an order it knows. Each is off
// until a program asks for it (allow_caches), and none changes what a
// call returns.
struct Caches {
  // The look an open takes at its file answers the first stat of the
  // handle, when nothing else was done with the handle in between (STAMPOR
  // reads a file's time of day right after it opens the file to stamp it).
  bool open_look = false;
  // The last DOS name mapped answers the same name mapped again, as long as
  // it was found whole and no folder's index and no drive's folder changed
  // in between (STAMPOR maps each listed name to look for its case twins,
  // then again to stamp the file).
  bool last_name = false;
};

class Files {
 public:
  virtual ~Files() = default;

  // Lets the host keep what `caches` names from now on (a host may keep
  // none of it: the Windows host keeps nothing).
  virtual void allow_caches(const Caches& caches) { (void)caches; }

  // --- Names -------------------------------------------------------------

  // DOS file path -> host path. `\` and `/` separate, `X:` is the folder
  // named by FILEAREA_DRIVE_X, names match without regard to letter case
  // (names.h). Path not found for an unmapped drive or an impossible name.
  virtual Error map_name(std::string_view dos, std::string& path) = 0;

  // Whether the folder of `path` holds two or more names that are the name
  // `path` ends in but for letter case (case twins), as the folder was when
  // this process first read it, with the changes this process made since.
  // Where the host finds names without regard to letter case itself, no
  // folder can hold them.
  virtual bool has_case_twin(const std::string& path) {
    (void)path;
    return false;
  }
  // Whether the folder `dir` holds any case twins, as has_case_twin sees
  // it: when not, has_case_twin is false for every name in it, and a
  // program that asks about many names there can skip asking.
  virtual bool holds_case_twins(const std::string& dir) {
    (void)dir;
    return false;
  }

  // --- Files under DOS's rules -------------------------------------------

  virtual Error open(const std::string& path, OpenMode mode, Handle& h) = 0;
  // Reads up to n bytes; got == 0 at the end of the file.
  virtual Error read(Handle h, char* buf, size_t n, size_t& got) = 0;
  // Reads up to n bytes at `offset`; fewer only at the end of the file.
  virtual Error read_at(Handle h, uint64_t offset, char* buf, size_t n, size_t& got) = 0;
  // Writes all n bytes or reports why not; put tells how many went out.
  virtual Error write(Handle h, const char* buf, size_t n, size_t& put) = 0;
  // Copies the rest of `in`, from where it stands, to `out`. The bytes pass
  // through `block` (not empty) by read and write, unless the host has a
  // faster way of its own (the kernel copying between the two files).
  virtual Error copy_rest(Handle in, Handle out, std::vector<char>& block);
  // Closes the file: the error of a write the system had put off shows here.
  virtual Error close(Handle h) = 0;
  virtual Error stat(Handle h, FileInfo& info) = 0;
  virtual Error stat(const std::string& path, FileInfo& info) = 0;
  virtual Error set_time(Handle h, FileTime t) = 0;
  // Removes a file; a folder and a read-only file are refused.
  virtual Error remove(const std::string& path) = 0;
  // The names of a folder but `.` and `..`, sorted, and which are folders.
  virtual Error list_dir(const std::string& path, std::vector<DirEntry>& out) = 0;

  // Moves the file `from` to the new name `to`, never replacing a file:
  // kFileExists while `to` is taken. A folder and a read-only file are
  // refused, as remove refuses them. Within one volume it is one rename.
  // Onto another, the bytes are copied to a hidden name beside `to`, read
  // back and compared with the original, the copy takes the original's
  // stamp and the name `to`, and only then is the original removed; a copy
  // that fails or differs goes again and the original stays where it was.
  virtual Error move_file(const std::string& from, const std::string& to) = 0;

  // Replacing a file whole: begin opens a new, empty file beside `target`
  // (following a link to the real file) that nobody else sees; commit puts
  // it in the target's place with the target's permissions in one step;
  // abort throws it away. A process that dies in between leaves the target
  // as it was. An existing target that is not a plain file (a device, a
  // directory) is refused.
  virtual Error begin_replace(const std::string& target, PendingReplace& p) = 0;
  virtual Error commit_replace(PendingReplace& p) = 0;
  virtual void abort_replace(PendingReplace& p) = 0;

  // An exclusive lock on the folder `path` itself, held until `h` is given
  // to close(); no file is made in the folder. kSharingViolation while
  // another process holds it, kPathNotFound when `path` is no folder,
  // kFileNotFound when it is missing.
  virtual Error lock_dir(const std::string& path, Handle& h) = 0;

  // Whether this process may write the file or folder `path` (kAccessDenied
  // for no permission or a read-only file, not found when it is missing).
  // Changes nothing.
  virtual Error can_write(const std::string& path) = 0;

  // --- Folder trees --------------------------------------------------------

  // What `path` is, links not followed; a missing path is kMissing, no error.
  virtual Error kind_of(const std::string& path, Kind& kind) = 0;
  // The text of the link `path` (what it points to), not followed.
  virtual Error read_link(const std::string& path, std::string& target) = 0;
  // Up to `limit` names of the folder `dir` (hidden ones included, `.` and
  // `..` not, in no order); `more` tells whether it holds further ones.
  virtual Error first_names(const std::string& dir, size_t limit, std::vector<std::string>& names,
                            bool& more) = 0;
  virtual Error make_dir(const std::string& path) = 0;
  // A new folder for this process only, under the host's temporary folder
  // (TMPDIR; on Windows TMP).
  virtual Error make_temp_dir(const std::string& prefix, std::string& path) = 0;
  // Visits everything under `root` (not root itself), a folder before what
  // it holds, links never followed. `visit` returning false ends the walk
  // early (still no error). Parts of the tree that vanish while it is
  // walked are skipped.
  virtual Error walk(const std::string& root, const std::function<bool(const Entry&)>& visit,
                     WalkMode mode = WalkMode::kMakeAccessible) = 0;
  // Moves the file `from` to the new name `to`, never replacing a file (a
  // taken `to` is taken()), by no DOS rule: across file systems the file
  // is copied and the original removed; a copy that fails part-way goes.
  virtual Error move_new(const std::string& from, const std::string& to) = 0;
  // Removes a file or a link, whatever its attributes; a missing one is no
  // error.
  virtual Error remove_file(const std::string& path) = 0;
  // Removes `path` and everything under it; a missing path is no error.
  virtual Error remove_tree(const std::string& path) = 0;
  // Writes a new file (never replacing one) whole.
  virtual Error write_new(const std::string& path, std::string_view bytes) = 0;
  // Bytes free for this process on the file system that holds `path`.
  virtual Error free_bytes(const std::string& path, uint64_t& bytes) = 0;

 protected:
  // For commit and abort: closes the old file the caller held through the
  // replace.
  void let_go(PendingReplace& p) {
    if (p.held != kNoFile) close(p.held);
    p.held = kNoFile;
  }
};

// A file opened for reading by no sharing rule (OpenMode::kRead), closed
// at the end of its scope.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens a file; a folder or device opens, but is_plain() is false.
  Error open(const std::string& path);
  bool is_plain() const { return plain_; }
  uint64_t size() const { return size_; }
  Handle handle() const { return handle_; }
  // Reads up to n bytes at `offset`; fewer only at the end of the file.
  Error read_at(uint64_t offset, char* buf, size_t n, size_t& got);
  // Reads up to n bytes from where the last read ended.
  Error read(char* buf, size_t n, size_t& got);
  void close();

 private:
  Handle handle_ = kNoFile;
  bool plain_ = false;
  uint64_t size_ = 0;
};

// A new file being written (OpenMode::kCreateNew), closed at the end of
// its scope if not before.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Makes the file; a taken name is taken().
  Error create(const std::string& path);
  Error write(const char* data, size_t n);
  // Closes it: the error of a write the system had put off shows here.
  Error close();

 private:
  Handle handle_ = kNoFile;
};

}  // namespace host
