// The host of POSIX systems: its class, whose calls the files of this
// folder implement by concern (files.inc, trees.inc, process.inc,
// console.inc, socket.inc), and what those files share.
//
// DOS names are matched against the host's case-sensitive names through one
// cached index per folder, whatever path reached it: a directory is read
// once, and read again only when a name is missing from its index and the
// directory has changed since. Sharing follows DOS with advisory locks: a
// reader that denies writers takes a shared lock, a writer an exclusive
// one, both without waiting.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/dosname.h"
#include "host/host.h"
#include "host/nameindex.h"

namespace host {
namespace posix {

// The error of a system call that set errno to `e` (0: none), in the
// host's terms; `note` in place of the system's words where those would
// mislead.
Error from_errno(int e, const char* note = nullptr);
// A file that is not there: kFileNotFound where its folder exists,
// kPathNotFound where it does not.
Error missing(const std::string& path);
// The error of an open of `path` that failed with `e`.
Error open_failure(const std::string& path, int e);

}  // namespace posix

class PosixHost final : public Host {
 public:
  PosixHost();

#include "host/overrides.inc"
  // files.inc: the caches, case twins, where names are case-sensitive, and
  // the copy the kernel makes between two files
  void allow_caches(const Caches& caches) override { caches_ = caches; }
  bool has_case_twin(const std::string& path) override;
  bool holds_case_twins(const std::string& dir) override;
  Error copy_rest(Handle in, Handle out, std::vector<char>& block) override;

 private:
  // The names of one directory, and the directory as it was when they were
  // read.
  struct DirIndex : NameIndex {
    struct timespec mtime {};
    dev_t dev = 0;
    ino_t ino = 0;
  };
  struct FolderId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FolderId&) const = default;
  };
  struct FolderHash {
    size_t operator()(const FolderId& f) const {
      return std::hash<uint64_t>()(static_cast<uint64_t>(f.ino) * 0x9E3779B97F4A7C15u ^
                                   static_cast<uint64_t>(f.dev));
    }
  };
  // The files this process has open for reading (kReadDenyWrite), which
  // its own stamps do not wait for.
  struct Reader {
    int fd;
    dev_t dev;
    ino_t ino;
  };

  Error fail_close(int fd, int e, const char* note = nullptr);
  void used(Handle h);
  void keep_look(int fd, const struct stat& st);
  bool read_by_us(const struct stat& st) const;
  Error copy_checked(const std::string& from, const std::string& to, const struct stat& st);
  std::string temp_name(const std::string& target);
  void sweep_leftovers(const std::string& target);
  DirIndex* index_for(const std::string& dir);
  bool read_index(const std::string& dir, const struct stat& st, DirIndex& ix);
  std::optional<std::string_view> lookup(const std::string& dir, std::string_view name);
  void note_added(const std::string& path) { note(path, true); }
  void note_removed(const std::string& path) { note(path, false); }
  void note(const std::string& path, bool added);
  void moved(const std::string& from, const std::string& to) {
    note_removed(from);
    note_added(to);
  }
  bool drive_unchanged(char letter);

  Caches caches_;
  std::vector<Reader> readers_;
  NameParts parts_;
  // The last name mapped, and the state of the indexes it was mapped under
  // (Caches::last_name).
  std::string last_dos_, last_path_, last_base_;
  uint64_t generation_ = 0, last_generation_ = ~uint64_t{0};
  const std::string dot_ = ".";
  std::unordered_map<FolderId, DirIndex, FolderHash> indexes_;
  std::unordered_map<std::string, DirIndex*> by_text_;  // node addresses stay put
  unsigned temp_counter_ = 0;
  std::string twin_dir_;  // has_case_twin's folder, its storage kept
  std::unordered_set<std::string> swept_;  // targets whose leftovers are cleared
  // The look that open took, for the first stat of its handle
  // (Caches::open_look).
  Handle fresh_fd_ = -1;
  struct stat fresh_st_ {};
};

}  // namespace host
