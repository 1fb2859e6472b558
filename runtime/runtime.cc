/*
 * Carries a program from start() to its exit, by end() or by a reported failure. Both ways close
 * the files on a shared list, flush the console, write the end record and exit with code 0, so a
 * caller learns of a failure from the report or status line, not the exit code. The fail functions
 * meet in report_and_end, which also copes with failures that occur while files are being closed.
 * The state is global and has no locking.
 */
#include "runtime/runtime.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "base/ascii.h"
#include "host/host.h"

namespace rt {
namespace {

std::string g_program = "PROGRAM";
// Set once a failure has been reported, so that a second one during the ending step prints no
// second report.
bool g_ending = false;
FailureHook g_hook = nullptr;
// Head of a doubly linked list threaded through the OpenFile objects themselves, newest first.
OpenFile* g_files = nullptr;

uint16_t segment_of(std::string_view file) {
  size_t slash = file.find_last_of("/\\");
  // Dropping the directory keeps the address the same wherever the source tree lies.
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  uint32_t h = 2166136261u;  // FNV-1a over the source file's name
  for (char c : file) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  // Folds the upper half into the lower, so all 32 bits affect the 16 that are printed.
  return static_cast<uint16_t>(h ^ (h >> 16));
}

}  // namespace

std::string_view failure_text(int failure) {
  switch (failure) {
    case kIllegalFunctionCall: return "Illegal function call";
    case kOutOfMemory: return "Out of memory";
    case kOutOfStringSpace: return "Out of string space";
    case kBadFileNameOrNumber: return "Bad file name or number";
    case kFileNotFound: return "File not found";
    case kBadFileMode: return "Bad file mode";
    case kFileAlreadyOpen: return "File already open";
    case kDeviceIOError: return "Device I/O error";
    case kDiskFull: return "Disk full";
    case kInputPastEndOfFile: return "Input past end of file";
    case kBadFileName: return "Bad file name";
    case kTooManyFiles: return "Too many files";
    case kDeviceUnavailable: return "Device unavailable";
    case kPermissionDenied: return "Permission denied";
    case kDiskNotReady: return "Disk not ready";
    case kDiskMediaError: return "Disk-media error";
    case kPathFileAccessError: return "Path/File access error";
    case kPathNotFound: return "Path not found";
    default: return "Unprintable error";
  }
}

int failure_of(const host::Error& e) {
  switch (e.code()) {
    case host::Code::kFileNotFound: return kFileNotFound;
    case host::Code::kPathNotFound: return kPathNotFound;
    case host::Code::kNoHandle: return kTooManyFiles;
    case host::Code::kAccessDenied: return kPathFileAccessError;
    case host::Code::kSharingViolation: return kPermissionDenied;
    case host::Code::kDiskFull: return kDiskFull;
    // Any host error without a case above is reported as a device error.
    default: return kDeviceIOError;
  }
}

void start(std::string_view program_name) { g_program = std::string(program_name); }

std::string report_line(int failure, std::string_view program, Where where) {
  std::string module(program);
  // TESTOR gets two blanks to fill eight columns; a longer name is not cut.
  if (module.size() < 8) module.resize(8, ' ');
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", segment_of(where.file),
                static_cast<unsigned>(where.line & 0xFFFF));
  std::string line(failure_text(failure));
  line += " in module ";
  line += module;
  line += " at address ";
  line += address;
  return line;
}

void set_failure_hook(FailureHook hook) { g_hook = hook; }

namespace {

[[noreturn]] void report_and_end(int failure, Where where, const std::string& why) {
  // Runs before any state changes, so a hook that throws leaves the runtime as it was.
  if (g_hook) g_hook(failure);
  host::Host& h = host::current();
  if (!g_ending) {
    const std::string report = report_line(failure, g_program, where);
    h.out("\n");
    h.out(report);
    h.out("\n");
    h.flush_out();  // before the line on standard error, where both show
    std::string program = g_program;
    for (char& c : program) c = ascii::to_lower(c);
    h.err(program + ": " + why + "\n");
    status(records::fields_of(records::Failure{report, why}));
  }
  // Set before the files are closed, since closing may fail and lead back here.
  g_ending = true;
  close_all_files(true);
  // Waits only when both ends are a terminal, so a run with redirected input or output does not
  // hang.
  if (h.is_terminal(host::Stream::kIn) && h.is_terminal(host::Stream::kOut)) {
    h.out("\nHit any key to return to system");
    h.flush_out();
    h.wait_for_key();
    h.out("\n");
  }
  h.flush_out();
  status(records::fields_of(records::End{}));
  std::exit(0);
}

}  // namespace

void fail(int failure, Where where) {
  report_and_end(failure, where, std::string(failure_text(failure)));
}

void fail_on(std::string_view name, int failure, const host::Error& e, Where where) {
  std::string why = name.empty() ? std::string("(no file name)") : ascii::printable(name);
  why += ": ";
  why += e ? host::portable_text(e) : std::string(failure_text(failure));
  report_and_end(failure, where, why);
}

void fail_on(std::string_view name, const host::Error& e, Where where) {
  fail_on(name, failure_of(e), e, where);
}

void end() {
  // A close() that fails here may end in fail(), which then goes through the whole list again with
  // close_quietly(); a file must therefore accept being closed twice.
  close_all_files(false);
  host::current().flush_out();
  status(records::fields_of(records::End{}));
  std::exit(0);
}

void status(const records::Fields& fields) {
  static host::Handle file = host::kNoFile;
  static bool tried = false;
  host::Host& h = host::current();
  // The open is tried once per run; if it fails, later calls quietly do nothing.
  if (!tried) {
    tried = true;
    std::optional<std::string> path = h.env(records::kStatusVariable);
    if (path && !path->empty() && h.open(*path, host::OpenMode::kAppend, file)) file = host::kNoFile;
  }
  if (file == host::kNoFile) return;
  const std::string line = records::status_line(fields);
  size_t put = 0;
  // A failed write is not passed to fail(), which itself calls status().
  h.write(file, line.data(), line.size(), put);
}

OpenFile::OpenFile() {
  next_ = g_files;
  if (g_files) g_files->prev_ = this;
  g_files = this;
}

OpenFile::~OpenFile() {
  // Without a predecessor the object should be the head, and the list then starts at the next one.
  if (prev_) prev_->next_ = next_; else if (g_files == this) g_files = next_;
  if (next_) next_->prev_ = prev_;
}

void close_all_files(bool quietly) {
  // The link is read after the file is closed, so closing must not destroy the object.
  for (OpenFile* f = g_files; f; f = f->next_) {
    if (quietly) f->close_quietly(); else f->close();
  }
}

void check_join(size_t total_length, Where where) {
  // A text of exactly 32767 bytes passes and 32768 fails. Passing `where` on makes the report
  // point at the caller.
  if (total_length > kMaxText) fail(kIllegalFunctionCall, where);
}

void print(std::string_view line) {
  host::Host& h = host::current();
  h.out(line);
  h.out("\n");
}

void clear_screen() {
  host::Host& h = host::current();
  // Does nothing when output is redirected, as does locate().
  if (h.is_terminal(host::Stream::kOut)) h.clear_screen();
}

void locate(int row, int column) {
  host::Host& h = host::current();
  if (h.is_terminal(host::Stream::kOut)) h.place_cursor(row, column);
}

}  // namespace rt
