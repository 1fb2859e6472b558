// Text files as the programs read and write them.
//
// Reading: a line ends at CR, and a LF right after that CR goes with it. A LF
// anywhere else is an ordinary character, and so is a CR right after such a
// LF. NUL bytes are dropped. The file ends at the end of its data, or at a
// 1Ah byte that only 1Ah bytes follow (the end-of-file mark and the padding
// some tools wrote after it); any other 1Ah is an ordinary character of its
// line. A last line without a line end still counts.
//
// Writing: each line is its bytes and CR LF; nothing follows the last line.
//
// Every failure ends the program with its failure report (runtime.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/block.h"
#include "host/host.h"
#include "runtime/runtime.h"

namespace rt {

// Files are read and written in blocks of this size. Each block is one
// system call, and those cost more than the work on the bytes of a block
// at much less than this.
constexpr size_t kFileBlock = base::kBlock;

class InputFile final : public OpenFile {
 public:
  InputFile() = default;
  ~InputFile() override;

  // 52 for an empty name, 64 for a character no file name may hold, 53 for
  // a missing file, 76 for a missing directory, 70 for a file that another
  // program holds for writing.
  void open(std::string_view name, Where where = Where::here());
  bool is_open() const { return handle_ != host::kNoFile; }

  // True when no byte is left, or only 1Ah bytes are.
  bool at_end(Where where = Where::here());

  // The next line, without its line end, into `line` (its storage is
  // reused). Reading at the end is failure 62.
  void read_line(std::string& line,
                 Where where = Where::here());

  // Byte by byte, under the same end rule as lines: the next byte without
  // taking it, or -1 at the end (no byte left, or only 1Ah bytes).
  // Every byte counts here, NUL, CR and LF included; after read_line, the
  // LF that goes with its CR is not seen.
  int peek_byte(Where where = Where::here());
  // The next byte, taken. Reading at the end is failure 62.
  unsigned char read_byte(Where where = Where::here());

  void close() override;
  void close_quietly() override { close(); }

  const host::FileInfo& info() const { return info_; }
  const std::string& name() const { return name_; }

 private:
  // Makes at least one byte available; false at the end of the data.
  bool fill(Where where);
  void skip_pending_lf(Where where);
  // Whether only 1Ah bytes are left; reads on through a run of them, which
  // it counts in marks_ where it leaves the block.
  bool only_marks_left(Where where);
  // Appends the run of 1Ah bytes that starts here to `line`.
  void take_marks(std::string& line);

  host::Handle handle_ = host::kNoFile;
  std::string name_;
  host::FileInfo info_;
  std::vector<char> buf_;
  size_t pos_ = 0;
  size_t len_ = 0;
  uint64_t marks_ = 0;      // 1Ah bytes read past, that come before buf_[pos_]
  bool data_end_ = false;   // the host has no more bytes
  bool pending_lf_ = false;  // a line ended at a CR whose LF is still unread
};

class OutputFile final : public OpenFile {
 public:
  enum class Mode {
    kReplace,  // create, or empty an existing file, and write into it
    kAppend,   // add to the end of the file, created when missing
    kWhole,    // write a new file beside it, put in its place by close():
               // until then, and after a failure or a kill, the file of
               // that name is as it was (or still missing)
  };

  OutputFile() = default;
  ~OutputFile() override;

  // Creates the file or empties it (kReplace), adds to its end (kAppend), or
  // begins its new content (kWhole). Beyond the failures of InputFile::open:
  // 55 when the file is open for reading, by this name or by another; 75 for
  // a read-only file or a directory.
  void open(std::string_view name, Mode mode = Mode::kReplace,
            Where where = Where::here());
  bool is_open() const { return handle_ != host::kNoFile; }

  // The line's bytes, then CR LF. A full disk is failure 61.
  void write_line(std::string_view line,
                  Where where = Where::here());
  // A line built from pieces, as one write_line of their join would give.
  void write_line(std::initializer_list<std::string_view> pieces,
                  Where where = Where::here());

  // Writes out what is buffered, then closes (kWhole: puts the new file in
  // its place); failures are reported.
  void close() override;
  // On the way out after a failure: what is buffered is still written, but
  // a kWhole file is thrown away, the old one kept.
  void close_quietly() override;

 private:
  void put(std::string_view bytes, Where where);
  void flush(Where where);

  host::Handle handle_ = host::kNoFile;
  std::string name_;
  bool whole_ = false;
  host::PendingReplace pending_;  // kWhole: the new file, and the old one held till the swap
  std::vector<char> buf_;
  size_t len_ = 0;
};

// The host path of a DOS file name, or the failure that opening it gives
// (52, 64, 76); `error` is the host's when the host refused the name.
int map_file_name(std::string_view name, std::string& path, host::Error& error);

}  // namespace rt
