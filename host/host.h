// The host layer: everything the suite does to the machine it runs on goes
// through the one interface below. The programs and the common routines see
// DOS file paths and DOS error codes; an implementation per host
// (host-posix.cc, host-win32.cc) turns those into the host's own calls. Nothing outside
// this folder includes a host header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// DOS error codes, as the routines report them.
enum DosError : int {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kNoHandle = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kWriteFault = 29,
  kReadFault = 30,
  kGeneralFailure = 31,
  kSharingViolation = 32,
  kDiskFull = 39,
  kFileExists = 80,
};

// "File not found" and the like: what a DOS code means, in DOS's words.
std::string_view dos_error_text(int dos);

enum class OpenMode {
  kReadDenyWrite,  // read; no other opener may write while it is open
  kReadDenyNone,   // a look at a file for the moment of a call; refused only
                   // while a writer holds it
  kWrite,          // write an existing file, nothing truncated
  kStamp,          // set the stamp of an existing file: refused as kWrite is
                   // (but a file this process reads itself is not held
                   // against it), and nothing is written through the
                   // handle; a name that
                   // is a symbolic link is refused with 5 (its target may
                   // lie anywhere, outside the file area too)
  kCreate,         // create, or empty an existing file; write
  kAppend,         // create when missing; write at the end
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

enum class Stream { kIn = 0, kOut = 1 };

// How the console shows the bytes of the PC character set: as UTF-8 glyphs,
// as the bytes themselves (its code page is the PC's own, 437), or only the
// printable ASCII ones.
enum class ConsoleText { kAscii, kUtf8, kPc };

// How a program that was run came to its end.
struct RunOutcome {
  enum class End {
    kExited,      // `code` is its exit code
    kKilled,      // ended from outside; `code` is the signal or termination code
    kNotStarted,  // `code` is the DOS code of the reason
  };
  End end = End::kNotStarted;
  int code = 0;
};

class Host {
 public:
  virtual ~Host() = default;

  // DOS file path -> host path. `\` and `/` separate, `X:` is the
  // folder named by FILEAREA_DRIVE_X, names match without regard to letter
  // case. 0 or a DOS code (3 for an unmapped drive or an impossible name).
  virtual int map_name(std::string_view dos, std::string& path) = 0;

  virtual int open(const std::string& path, OpenMode mode, Handle& h) = 0;
  // Reads up to n bytes; got == 0 at the end of the file.
  virtual int read(Handle h, char* buf, size_t n, size_t& got) = 0;
  // Writes all n bytes or reports why not; put tells how many went out.
  virtual int write(Handle h, const char* buf, size_t n, size_t& put) = 0;
  // Copies the rest of `in`, from where it stands, to `out`. The bytes pass
  // through `block` (not empty) by read and write, unless the host has a
  // faster way of its own (the kernel copying between the two files).
  virtual int copy_rest(Handle in, Handle out, std::vector<char>& block);
  virtual int close(Handle h) = 0;
  virtual int stat(Handle h, FileInfo& info) = 0;
  virtual int stat(const std::string& path, FileInfo& info) = 0;
  virtual int set_time(Handle h, FileTime t) = 0;
  virtual int remove(const std::string& path) = 0;
  virtual int list_dir(const std::string& path, std::vector<DirEntry>& out) = 0;

  // Moves the file `from` to the new name `to`, never replacing a file: 80
  // while `to` is taken. A folder and a read-only file are refused with 5,
  // as remove refuses them. Within one volume it is one rename. Onto
  // another, the bytes are copied to a hidden name beside `to`, read back
  // and compared with the original, the copy takes the original's stamp
  // and the name `to`, and only then is the original removed; a copy that
  // fails or differs goes again and the original stays where it was.
  virtual int move_file(const std::string& from, const std::string& to) = 0;

  // Whether the folder of `path` holds two or more names that are the name
  // `path` ends in but for letter case (case twins), as the folder was when
  // this process first read it, with the changes this process made since.
  // Where the host finds names without regard to letter case itself, no
  // folder can hold them.
  virtual bool has_case_twin(const std::string& path) {
    (void)path;
    return false;
  }

  // Replacing a file whole: begin opens a new, empty file beside `target`
  // (following a link to the real file) that nobody else sees; commit puts
  // it in the target's place with the target's permissions in one step;
  // abort throws it away. A process that dies in between leaves the target
  // as it was. An existing target that is not a plain file (a device, a
  // directory) is refused with 5.
  virtual int begin_replace(const std::string& target, PendingReplace& p) = 0;
  virtual int commit_replace(PendingReplace& p) = 0;
  virtual void abort_replace(PendingReplace& p) = 0;

  // Programs: a name found on PATH, and a run that waits for its end.
  virtual int find_program(const std::string& name, std::string& path) = 0;
  virtual RunOutcome run_program(const std::string& path,
                                 const std::vector<std::string>& args) = 0;

  // Console.
  virtual bool is_terminal(Stream s) = 0;
  virtual void out(std::string_view text) = 0;
  virtual void flush_out() = 0;
  // The screen emptied, the cursor home. Rows and columns count from 1.
  virtual void clear_screen() = 0;
  virtual void place_cursor(int row, int column) = 0;
  virtual ConsoleText console_text() = 0;
  // Pause, discard keys typed ahead, wait for one key without echo.
  virtual void wait_for_key() = 0;
  // The width in columns and the height in rows of the terminal on
  // standard output; 80 and 25 where the host cannot tell.
  virtual int console_columns() { return 80; }
  virtual int console_rows() { return 25; }
  virtual int64_t monotonic_ms() = 0;

  virtual std::optional<std::string> env(const std::string& name) = 0;

  // An exclusive lock on the folder `path` itself, held until `h` is given
  // to close(); no file is made in the folder. 32 while another process
  // holds it, 3 when `path` is no folder, 2 when it is missing.
  virtual int lock_dir(const std::string& path, Handle& h) = 0;

  // Why the last call that failed with `dos` failed, in the host's own
  // words ("No such file or directory"); the DOS text where the host has
  // none of its own.
  virtual std::string reason(int dos) { return std::string(dos_error_text(dos)); }
  // A line for the operator on standard error, apart from the console.
  virtual void err(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }

 protected:
  // For commit and abort: closes the old file the caller held through the
  // replace.
  void let_go(PendingReplace& p) {
    if (p.held != kNoFile) close(p.held);
    p.held = kNoFile;
  }
};

// The process's host. Tests may put a double in its place.
Host& current();
void set_current(Host* h);  // nullptr restores the real one

// How many times this process has read a directory to index its names.
uint64_t directory_reads();

// A DOS name as DOS takes it: up to its first character of code 0.
inline std::string_view cut_at_nul(std::string_view name) {
  return name.substr(0, name.find('\0'));
}

// The command tail: what follows the program's name on its command line.
// Where the host hands over the command line whole (Windows), that is its
// text after the name, in the console's OEM code page; elsewhere argv[1..]
// joined with one blank each.
std::string command_tail(int argc, char** argv);

// Whether the locale names UTF-8, given the values of LC_ALL, LC_CTYPE and
// LANG: the first of them that is set and not empty decides.
bool utf8_locale(const std::optional<std::string>& lc_all,
                 const std::optional<std::string>& lc_ctype,
                 const std::optional<std::string>& lang);

// A whole command line without the program's name at its start: the name
// ends at the first blank or tab outside double quotes.
std::string_view tail_of_command_line(std::string_view line);

// A host path with one name more: `dir`, the host's separator, `name`.
std::string join_path(std::string_view dir, std::string_view name);
// The same into `path`, whose storage is reused.
void join_path(std::string_view dir, std::string_view name, std::string& path);
// The two parts of a host path: the folder ("." for a bare name, the root
// for a name in it) and the last name.
std::string folder_of_path(std::string_view path);
std::string_view last_name(std::string_view path);

}  // namespace host
