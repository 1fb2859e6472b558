// The lines of a test batch as runbat understands them, and the reading of
// the batch file itself. runbat knows the few command forms that TESTOR
// writes and refuses every other one, so that a batch either runs as its
// author meant or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace runbat {

struct Command {
  enum class Kind {
    kNothing,     // an empty line
    kEchoOff,     // echo off
    kEchoOn,      // echo on
    kEchoAppend,  // echo TEXT >>FILE
    kDeleteAll,   // del DIR\*.* <FILE
    kProgram,     // NAME ARG...
  };
  Kind kind = Kind::kNothing;
  // "if errorlevel N" in front: the command runs when the error level is N
  // or more. 0 when there is no condition (every level is 0 or more).
  long min_level = 0;
  std::string text;  // kEchoAppend: exactly what stood between "echo " and ">>"
  std::string file;  // kEchoAppend: the file appended to; kDeleteAll: the answer file
  std::string dir;   // kDeleteAll: the directory as written, with its last separator
  std::string program;             // kProgram: the name, in lower case
  std::vector<std::string> args;   // kProgram: the words after it
  // The line as the command processor reads it, each %% as one %; the
  // parts above are taken from it.
  std::string line;
};

// Parses one batch line (without its line end). `%%` stands for one `%`.
// On success true, with `cmd` filled (its storage is reused from line to
// line); otherwise false with `why` saying what is not understood.
bool parse_line(std::string_view line, Command& cmd, std::string& why);

// The directory part of a del command as a name the host layer can map:
// "D:\WORK\" -> "D:\WORK", "D:\" -> "D:\", "\" -> "\".
std::string dir_to_map(const std::string& dir);

// Reads a batch file line by line through the host layer: a line ends at
// every CR, and a LF right after it goes with it; NUL bytes are dropped; the
// end of the data or a 1Ah byte ends the file. A LF anywhere else stays in
// the line (and parse_line refuses it).
//
// This is the command processor's rule, not the one the programs read their
// files by (runtime/textfile.h), in two points: there a CR that follows a
// lone LF is kept in the line, here it ends the line; there only a 1Ah that
// nothing but 1Ah bytes follow ends the file, here the first one does. Both
// are what the command processor does when it runs the batch. The reader reports a failed read as an error instead of
// ending the program, since runbat has no failure report of the programs'
// kind, and reads in small blocks, a batch being a few lines per upload.
class BatchReader {
 public:
  BatchReader() = default;
  ~BatchReader();
  BatchReader(const BatchReader&) = delete;
  BatchReader& operator=(const BatchReader&) = delete;

  host::Error open(const std::string& host_path);
  // True with the next line in `line`; false at the end of the file, with
  // `error` that of a failed read, if any.
  bool next(std::string& line, host::Error& error);
  void close();

 private:
  bool fill(host::Error& error);

  host::Handle handle_ = host::kNoFile;
  std::vector<char> buf_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool done_ = false;
};

}  // namespace runbat
