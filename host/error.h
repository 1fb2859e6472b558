// The one error value of the host layer. Every call of the host that can
// fail returns a host::Error: success, or what went wrong in the host's own
// terms (a Code), with the number the system gave for it where there was
// one, and the host's own words where the system's would mislead.
//
// An Error is no DOS error code and no failure number of the runtime: the
// DOS code it stands for is dos_code(error), the one conversion, which the
// DOS routines (dos/ and the programs' own) and the runtime's failure reports
// use at their edge.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// What went wrong.
enum class Code : uint8_t {
  kOk,
  kFileNotFound,
  kPathNotFound,
  kNoHandle,  // too many open files
  kAccessDenied,
  kInvalidHandle,
  kWriteFault,
  kReadFault,
  kGeneralFailure,
  kSharingViolation,  // another program holds the file (or the lock)
  kDiskFull,
  kFileExists,
  kTimedOut,   // a wait ran out
  kStopped,    // a stop request ended a wait
  kNoAddress,  // a daemon's host name could not be resolved
};

// What an error's number is.
enum class Native : uint8_t {
  kNone,      // there is none: the code says it all
  kSystem,    // the system's own: errno on POSIX, the Win32 error code on Windows
  kRuntime,   // the C runtime's errno (on POSIX the same as kSystem)
  kSocket,    // the socket layer's: errno on POSIX, Winsock's code on Windows
  kResolver,  // the name resolver's (getaddrinfo)
};

class Error {
 public:
  constexpr Error() = default;
  constexpr explicit Error(Code code, Native from = Native::kNone, int number = 0,
                           const char* note = nullptr)
      : code_(code), from_(from), number_(number), note_(note) {}
  // An error in the host's own words.
  static constexpr Error noted(Code code, const char* note) {
    return Error(code, Native::kNone, 0, note);
  }

  constexpr bool ok() const { return code_ == Code::kOk; }
  // True for an error, as std::error_code: `if (Error e = call()) ...`.
  constexpr explicit operator bool() const { return !ok(); }
  constexpr bool is(Code code) const { return code_ == code; }

  constexpr Code code() const { return code_; }
  constexpr Native from() const { return from_; }
  constexpr int number() const { return number_; }
  constexpr const char* note() const { return note_; }
  constexpr const char* doing() const { return doing_; }

  // The same error, said to have happened while `doing` ("cannot
  // connect"): its words come after those.
  constexpr Error while_doing(const char* doing) const {
    Error e = *this;
    e.doing_ = doing;
    return e;
  }

 private:
  Code code_ = Code::kOk;
  Native from_ = Native::kNone;
  int number_ = 0;
  const char* note_ = nullptr;
  const char* doing_ = nullptr;
};

// The host's own words for what every host reports alike, as an error's
// note.
inline constexpr const char* kHeldElsewhere = "another program has the file open";
inline constexpr const char* kReadOnly = "the file is read-only";
inline constexpr const char* kNotPlain = "not a plain file";

// The DOS error codes, as the DOS routines (dos/ and the programs' own) report
// them.
namespace dos {
inline constexpr int kOk = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kNoHandle = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kWriteFault = 29;
inline constexpr int kReadFault = 30;
inline constexpr int kGeneralFailure = 31;
inline constexpr int kSharingViolation = 32;
inline constexpr int kDiskFull = 39;
inline constexpr int kFileExists = 80;
}  // namespace dos

// The DOS error code an error stands for: 0 for success, 31 (general
// failure) for what DOS had no code of its own for.
int dos_code(const Error& e);

// "File not found" and the like: what a code means, in DOS's words.
std::string_view code_text(Code code);

// What went wrong, in the system's own words (strerror on POSIX, the
// system's message on Windows), or the host's note, after what was being
// done when there is that: "cannot connect: Connection refused".
std::string describe(const Error& e);

// The same in the words the C library has for the condition on every host,
// so that the programs' messages read alike on all of them: "No such file
// or directory" on Windows too. On POSIX it is describe(e).
std::string portable_text(const Error& e);

// Whether the error says that a file or folder (or one on its path) is not
// there, and whether it says that the name is taken, as the system tells
// those apart.
bool missing(const Error& e);
bool taken(const Error& e);

}  // namespace host
