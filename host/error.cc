// The error value, and the words for it that every host shares; the
// system's words are each host's own (posix/error.inc, win32/error.inc).

#include "host/error.h"

namespace host {

int dos_code(const Error& e) {
  switch (e.code()) {
    case Code::kOk: return dos::kOk;
    case Code::kFileNotFound: return dos::kFileNotFound;
    case Code::kPathNotFound: return dos::kPathNotFound;
    case Code::kNoHandle: return dos::kNoHandle;
    case Code::kAccessDenied: return dos::kAccessDenied;
    case Code::kInvalidHandle: return dos::kInvalidHandle;
    case Code::kWriteFault: return dos::kWriteFault;
    case Code::kReadFault: return dos::kReadFault;
    case Code::kSharingViolation: return dos::kSharingViolation;
    case Code::kDiskFull: return dos::kDiskFull;
    case Code::kFileExists: return dos::kFileExists;
    case Code::kGeneralFailure:
    case Code::kTimedOut:
    case Code::kStopped:
    case Code::kNoAddress: return dos::kGeneralFailure;
  }
  return dos::kGeneralFailure;
}

std::string_view code_text(Code code) {
  switch (code) {
    case Code::kOk: return "Unknown error";
    case Code::kFileNotFound: return "File not found";
    case Code::kPathNotFound: return "Path not found";
    case Code::kNoHandle: return "Too many open files";
    case Code::kAccessDenied: return "Access denied";
    case Code::kInvalidHandle: return "Invalid handle";
    case Code::kWriteFault: return "Write fault";
    case Code::kReadFault: return "Read fault";
    case Code::kGeneralFailure: return "General failure";
    case Code::kSharingViolation: return "Sharing violation";
    case Code::kDiskFull: return "Disk full";
    case Code::kFileExists: return "File exists";
    case Code::kTimedOut: return "no answer in time";
    case Code::kStopped: return "stopped";
    case Code::kNoAddress: return "no such address";
  }
  return "Unknown error";
}

namespace {

// The words for the error's number, in the system's voice (`portable`:
// the C library's, alike on every host), or empty when it has none.
std::string native_words(const Error& e, bool portable);

std::string said(const Error& e, bool portable) {
  std::string words;
  if (e.note()) words = e.note();
  else if (e.from() != Native::kNone) words = native_words(e, portable);
  if (words.empty()) words = code_text(e.code());
  if (!e.doing()) return words;
  return std::string(e.doing()) + ": " + words;
}

}  // namespace

std::string describe(const Error& e) { return said(e, false); }
std::string portable_text(const Error& e) { return said(e, true); }

}  // namespace host

#ifdef _WIN32
#include "host/win32/error.inc"
#else
#include "host/posix/error.inc"
#endif
