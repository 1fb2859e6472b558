// What lsar says an archive holds: its JSON listing (`lsar -j`), read as
// it comes, and the lines of its test (`lsar -t`).
//
// The JSON listing is one object: `lsarFormatName` names the format lsar
// opened ("Zip", "RAR", "Zoo", "ARC", "Ace"...; absent when it opened
// none), `lsarError` is lsar's error number (0 when it read the archive to
// its end), `lsarProperties.XADIsEncrypted` tells an archive whose headers
// are encrypted, and `lsarContents` holds an object per member:
// `XADFileName`, `XADFileSize`, `XADIsDirectory`, `XADIsLink` (a hard link
// too, with `XADIsHardLink`), `XADLinkDestination`, `XADIsEncrypted`,
// `XADIsCharacterDevice`, `XADIsBlockDevice`, `XADIsFIFO`, and for members
// of Unix archivers `XADPosixPermissions`, whose file type bits (when
// set) tell a link, a folder or another kind. Objects inside a member
// (a rar's solid stream, its parts) are not the member's fields. lsar
// writes a name's control bytes as \u escapes; they are read back as
// bytes (UTF-8 above 7Fh). A listing that lsar did not finish (a crash
// part-way, exit 139) does not end the top object: `complete()` is false.
//
// lsar writes no kind for a tar's devices and fifos (they are listed as
// empty plain files, and unar writes them so).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/adapters/archive/listing.h"

namespace archive {

class LsarListing {
 public:
  explicit LsarListing(uint64_t max_members) : max_members_(max_members) {}

  // Takes the next bytes of the listing; false once it holds more than
  // `max_members` members, a string or number longer than 64 KiB, objects
  // nested deeper than 32, or bytes that are no JSON: the rest need not be
  // read.
  bool feed(std::string_view bytes);

  const std::vector<ListedMember>& members() const { return members_; }
  bool too_many() const { return too_many_; }
  bool too_long() const { return too_long_; }
  // Bytes that are no JSON (or nested too deep).
  bool malformed() const { return malformed_; }
  // The top object was closed: lsar wrote the listing to its end.
  bool complete() const { return complete_; }
  // lsarFormatName, or "" when lsar named none (it opened no archive).
  const std::string& format() const { return format_; }
  // lsarError, or -1 when the listing gave none.
  long error() const { return error_; }
  bool encrypted_headers() const { return encrypted_headers_; }

 private:
  enum Role { kTop, kContents, kMember, kProperties, kOther };
  struct Frame {
    bool object;
    Role role;
    bool expect_key = true;  // in an object: a key comes next
    std::string key;         // the key whose value comes next
  };
  void value(std::string_view text, bool is_string);
  void open(bool object);
  void close(bool object);
  void fail_malformed() { malformed_ = true; }

  uint64_t max_members_;
  std::vector<Frame> frames_;
  // The token being read: a string (with the escape being read), or a
  // number or a word (true, false, null).
  enum { kNone, kString, kEscape, kUnicode, kScalar } token_ = kNone;
  std::string text_;
  unsigned unicode_ = 0, unicode_digits_ = 0, high_surrogate_ = 0;
  bool started_ = false;
  bool after_key_ = false;  // a key was read: its colon comes next
  bool complete_ = false, malformed_ = false, too_many_ = false, too_long_ = false;
  ListedMember member_;
  std::vector<ListedMember> members_;
  std::string format_;
  long error_ = -1;
  bool encrypted_headers_ = false;
};

// The lines of `lsar -t ARCHIVE`: first `PATH: FORMAT`, then a line per
// member, `NAME... OK.` or `NAME... ` and a failure (`Checksum failed!`,
// `Unpacking failed!`, `Unsupported!`, ...), and last `P passed, F
// failed.`. A member's result goes after the last `... ` of its line.
class LsarTest {
 public:
  // Takes the next bytes; false once a line is longer than 64 KiB.
  bool feed(std::string_view bytes);
  // After the last bytes: takes a last line without a line end.
  void finish();

  uint64_t ok() const { return ok_; }
  uint64_t failed() const { return failed_; }
  // Whether a line that is no member's and no count came: lsar's word on
  // the archive (`Archive parsing failed! (...)`, a password asked for).
  bool other_failure() const { return other_failure_; }
  // The first failure's line (a member's or another), at most 200 bytes
  // of it, or "".
  const std::string& first_failure() const { return first_failure_; }
  // Whether lsar's own count ended the output and agrees with the lines:
  // an lsar that crashed part-way writes no count.
  bool counted() const { return counted_; }
  uint64_t passed_count() const { return passed_; }
  uint64_t failed_count() const { return failed_counted_; }

 private:
  void line(std::string_view l);

  std::string partial_;
  bool too_long_ = false, seen_first_ = false, other_failure_ = false;
  uint64_t ok_ = 0, failed_ = 0, passed_ = 0, failed_counted_ = 0;
  bool counted_ = false;
  std::string first_failure_;
};

}  // namespace archive
