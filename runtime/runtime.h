// The runtime that the three programs share: the failure report, the ending
// step, the console, and the limit on text length. A program calls start()
// first and ends through end(); a failure of any file or text operation ends
// it through fail(), which reports it and then takes the ending step.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/error.h"
#include "records/records.h"

namespace rt {

// The failures of the runtime's file and text operations, by number.
enum Failure : int {
  kIllegalFunctionCall = 5,
  kOutOfMemory = 7,
  kOutOfStringSpace = 14,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIOError = 57,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// The place of an operation in the program's source, taken at the call:
// the failure report derives the address it prints from it.
struct Where {
  const char* file;
  unsigned line;
  static constexpr Where here(const char* file = __builtin_FILE(),
                              unsigned line = __builtin_LINE()) {
    return Where{file, line};
  }
};

// The longest text the programs can build.
constexpr size_t kMaxText = 32767;

// "File not found" and the like; "Unprintable error" for a number without a
// text of its own.
std::string_view failure_text(int failure);

// The failure that an error of the host layer means for an open, read or
// write: the one place where the host's errors become the runtime's.
int failure_of(const host::Error& e);

// Names the program for the failure report ("TESTOR").
void start(std::string_view program_name);

// The failure report, then the ending step. The place printed after
// " at address " is derived from `where`, so each failing operation keeps
// its own address from run to run. Standard output gets the report alone
// (batch files may read it); standard error gets one line more that says
// what failed, "stampor: Illegal function call".
[[noreturn]] void fail(int failure,
                       Where where = Where::here());

// The same for a failure of an operation on the file `name`: the line on
// standard error names the file and says why, in the host's words for the
// error `e` of the host call that failed, or by the failure's own text
// when no host call failed (no error): "testor: testfils.lst: No such file
// or directory".
[[noreturn]] void fail_on(std::string_view name, int failure, const host::Error& e,
                          Where where = Where::here());
// The same where the failure is what the host's error means.
[[noreturn]] void fail_on(std::string_view name, const host::Error& e,
                          Where where = Where::here());

// For tests that feed the runtime bytes it must fail on: called with the
// failure number before anything is reported. A hook that throws keeps the
// program running (the fuzz targets use this); one that returns changes
// nothing.
using FailureHook = void (*)(int failure);
void set_failure_hook(FailureHook hook);

// The ending step: every open file closed, its buffered lines written, and
// exit code 0.
[[noreturn]] void end();

// A failure report line as fail() prints it, without the line ends.
std::string report_line(int failure, std::string_view program, Where where);

// Files that the ending step must close.
class OpenFile {
 public:
  OpenFile();
  virtual ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  // Closes the file; a failure to write its last lines is reported.
  virtual void close() = 0;
  // Closes the file on the way out after a failure; reports nothing.
  virtual void close_quietly() = 0;

 private:
  OpenFile* next_ = nullptr;
  OpenFile* prev_ = nullptr;
  friend void close_all_files(bool quietly);
};
// Closes every open file, newest first.
void close_all_files(bool quietly);

// Joining texts: a result longer than kMaxText is failure 5.
void check_join(size_t total_length,
                Where where = Where::here());

// One line of the status file (records/records.h), when the environment
// names one; nothing otherwise. The line is written at once, whole.
void status(const records::Fields& fields);

// Console: whole lines on standard output.
void print(std::string_view line);
void clear_screen();
// Rows and columns count from 1.
void locate(int row, int column);

}  // namespace rt
