// runbat: runs a test batch, as TESTOR writes it, on a host without the DOS
// command processor. It knows the command forms of such a batch (echo off,
// if errorlevel N, echo TEXT >>FILE, del DIR\*.* <FILE, and programs found on
// PATH) and nothing else. Before the first line runs, the whole batch is
// read and checked (forms, programs on PATH, drives, answer files), and
// every program it names is asked to check itself
// (NAME --self-check must end with 0): a batch never half-runs, and a test
// tool that is missing or cannot work never lets an upload through, nor
// marks one as failed.
//
// Unlike the suite's three programs, runbat tells its outcome by its exit
// code: 0 when the batch ran to its end, 1 when it was refused (nothing was
// run), 2 when it stopped at a line (the lines before it did run).

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/process.h"
#include "tools/batchline.h"

namespace {

constexpr int kRanToEnd = 0;
constexpr int kRefused = 1;
constexpr int kStopped = 2;

// A program's exit codes that mean it never did its work: 126 (it cannot
// work here, the tool adapters' code) and 127 (it could not be started).
constexpr int kCannotWork = 126;
constexpr int kNotStarted = 127;

std::string batch_name;   // as given on the command line
std::string batch_path;   // on the host
runbat::BatchReader reader;
runbat::Command cmd;
std::string line;
std::string why;
std::string mapped;
long line_number = 0;
long error_level = 0;
bool echo_on = true;
std::map<std::string, std::string> programs;  // name -> host path
std::vector<std::string> host_args;
std::vector<host::DirEntry> entries;

void say(const std::string& text) {
  host::current().out(text);
  host::current().out("\n");
}

// Messages of runbat itself go to standard error, after what the batch has
// printed so far.
void complain(const std::string& text) {
  host::current().flush_out();
  std::fputs("runbat: ", stderr);
  std::fputs(text.c_str(), stderr);
  std::fputs("\n", stderr);
  std::fflush(stderr);
}

std::string at_line() { return batch_name + " line " + std::to_string(line_number) + ": "; }

[[noreturn]] void refuse(const std::string& text) {
  complain(text);
  complain("the batch was refused; nothing was run");
  reader.close();
  std::exit(kRefused);
}

[[noreturn]] void stop(const std::string& text) {
  complain(at_line() + text);
  complain("the batch stopped at line " + std::to_string(line_number) +
           "; nothing after it was run");
  reader.close();
  std::exit(kStopped);
}

void usage() {
  say("usage: runbat FILE");
  say("Runs the test batch FILE (as testor writes it) in the current directory.");
  say("Programs it names are found on PATH; drive letters are mapped through");
  say("the FILEAREA_DRIVE_X variables. Exit code: 0 when the batch ran to its");
  say("end, 1 when it was refused before its first line (nothing was run), 2");
  say("when it stopped at a line (a program that could not be started or work).");
}

std::string dos_text(int code) {
  switch (code) {
    case host::kFileNotFound: return "file not found";
    case host::kPathNotFound: return "path not found";
    case host::kNoHandle: return "no file handle left";
    case host::kAccessDenied: return "access denied";
    case host::kSharingViolation: return "held by another program";
    case host::kDiskFull: return "disk full";
    default: return "DOS error " + std::to_string(code);
  }
}

// Checks a name that a command hands to the host layer.
void check_name(const std::string& dos, const char* what) {
  int rc = host::current().map_name(dos, mapped);
  if (rc != host::kOk)
    refuse(at_line() + what + " " + dos + " cannot be reached (" + dos_text(rc) +
           "; is its drive mapped?): " + line);
}

// An installed runbat takes the tool adapters from the suite's private
// folder before PATH, so that they never need to be on PATH, where their
// names would clash with other programs.
bool in_private_folder(const std::string& program, std::string& path) {
  static const std::string folder = host::private_folder();
  if (folder.empty() || program.find('/') != std::string::npos) return false;
  return host::current().find_program(folder + "/" + program, path) == host::kOk;
}

// The whole batch, read and checked before anything runs.
void check_batch() {
  int error = 0;
  while (reader.next(line, error)) {
    ++line_number;
    if (!runbat::parse_line(line, cmd, why)) refuse(at_line() + why + ": " + line);
    switch (cmd.kind) {
      case runbat::Command::Kind::kEchoAppend:
        check_name(cmd.file, "the file");
        break;
      case runbat::Command::Kind::kDeleteAll: {
        check_name(runbat::dir_to_map(cmd.dir), "the directory");
        check_name(cmd.file, "the answer file");
        // Without its answer the work folder is never emptied, and what one
        // upload left there would be scanned again with every later one.
        host::FileInfo info;
        if (host::current().stat(mapped, info) != host::kOk || info.is_dir)
          refuse(at_line() + "the answer file " + cmd.file + " does not exist: " + line);
        break;
      }
      case runbat::Command::Kind::kProgram: {
        for (const std::string& a : cmd.args) check_name(a, "the argument");
        if (programs.count(cmd.program)) break;
        std::string path;
        if (!in_private_folder(cmd.program, path) &&
            host::current().find_program(cmd.program, path) != host::kOk)
          refuse(at_line() + "the program " + cmd.program + " is not on PATH: " + line);
        programs[cmd.program] = path;
        break;
      }
      default:
        break;
    }
  }
  if (error != 0) refuse("cannot read " + batch_name + " (" + dos_text(error) + ")");
}

// Every program the batch runs must be able to do its work.
void check_programs() {
  for (const auto& [name, path] : programs) {
    int exit_code = -1;
    int rc = host::current().run_program(path, {"--self-check"}, exit_code);
    if (rc != host::kOk && exit_code < 0)
      refuse(name + " (" + path + ") cannot be started (" + dos_text(rc) + ")");
    if (rc != host::kOk || exit_code != 0)
      refuse(name + " (" + path + ") cannot work here: its self-check ended with " +
             (rc == host::kOk ? "exit code " + std::to_string(exit_code)
                              : "signal " + std::to_string(exit_code - 128)));
  }
}

void append_line() {
  host::Host& h = host::current();
  int rc = h.map_name(cmd.file, mapped);
  host::Handle handle = -1;
  if (rc == host::kOk) rc = h.open(mapped, host::OpenMode::kAppend, handle);
  if (rc != host::kOk) stop("cannot append to " + cmd.file + " (" + dos_text(rc) + ")");
  cmd.text.append("\r\n");
  size_t put = 0;
  rc = h.write(handle, cmd.text.data(), cmd.text.size(), put);
  int close_rc = h.close(handle);
  if (rc == host::kOk) rc = close_rc;
  if (rc != host::kOk) stop("cannot append to " + cmd.file + " (" + dos_text(rc) + ")");
}

// The confirmation answer: the first byte of the answer file, 0 when it is
// empty, -1 when it cannot be read.
int read_answer() {
  host::Host& h = host::current();
  int rc = h.map_name(cmd.file, mapped);
  host::Handle handle = -1;
  if (rc == host::kOk) rc = h.open(mapped, host::OpenMode::kReadDenyNone, handle);
  if (rc != host::kOk) return -1;
  unsigned char answer = 0;
  size_t got = 0;
  rc = h.read(handle, reinterpret_cast<char*>(&answer), 1, got);
  h.close(handle);
  if (rc != host::kOk) return -1;
  return got == 1 ? answer : 0;
}

void delete_all() {
  host::Host& h = host::current();
  std::string pattern = cmd.dir + "*.*";
  int answer = read_answer();
  if (answer < 0) {
    say("File not found - " + cmd.file);
    say("Nothing deleted in " + cmd.dir);
    return;
  }
  say("All files in directory will be deleted!");
  say(std::string("Are you sure (Y/N)?") +
      (answer >= ' ' ? std::string(1, static_cast<char>(answer)) : ""));
  if (answer != 'Y' && answer != 'y') return;
  std::string dir;
  int rc = h.map_name(runbat::dir_to_map(cmd.dir), dir);
  if (rc == host::kOk) rc = h.list_dir(dir, entries);
  if (rc != host::kOk) {
    say("Path not found - " + pattern);
    return;
  }
  if (dir.back() != '/') dir.push_back('/');
  for (const host::DirEntry& e : entries) {
    if (e.is_dir) continue;
    rc = h.remove(dir + e.name);
    if (rc != host::kOk) say("Cannot delete " + cmd.dir + e.name + " (" + dos_text(rc) + ")");
  }
}

void run_program() {
  host::Host& h = host::current();
  host_args.clear();
  for (const std::string& a : cmd.args) {
    int rc = h.map_name(a, mapped);
    if (rc != host::kOk) stop("the argument " + a + " cannot be reached (" + dos_text(rc) + ")");
    host_args.push_back(mapped);
  }
  const std::string& path = programs[cmd.program];
  int exit_code = -1;
  int rc = h.run_program(path, host_args, exit_code);
  if (rc != host::kOk && exit_code > 128)
    stop(cmd.program + " was ended by signal " + std::to_string(exit_code - 128));
  if (rc != host::kOk)
    stop(cmd.program + " (" + path + ") could not be started (" + dos_text(rc) + ")");
  if (exit_code == kNotStarted) stop(cmd.program + " (" + path + ") could not be started");
  if (exit_code == kCannotWork) stop(cmd.program + " reported that it cannot work");
  error_level = exit_code;
}

void run_batch() {
  int error = 0;
  while (reader.next(line, error)) {
    ++line_number;
    if (!runbat::parse_line(line, cmd, why)) stop("the batch has changed since it was checked");
    if (echo_on && cmd.kind != runbat::Command::Kind::kNothing) say(line);
    if (error_level < cmd.min_level) continue;
    switch (cmd.kind) {
      case runbat::Command::Kind::kNothing: break;
      case runbat::Command::Kind::kEchoOff: echo_on = false; break;
      case runbat::Command::Kind::kEchoOn: echo_on = true; break;
      case runbat::Command::Kind::kEchoAppend: append_line(); break;
      case runbat::Command::Kind::kDeleteAll: delete_all(); break;
      case runbat::Command::Kind::kProgram: run_program(); break;
    }
  }
  if (error != 0) stop("cannot read " + batch_name + " (" + dos_text(error) + ")");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0' || std::string(argv[1]) == "--help") {
    usage();
    return kRefused;
  }
  batch_name = argv[1];
  host::Host& h = host::current();
  int rc = h.map_name(batch_name, batch_path);
  if (rc == host::kOk) rc = reader.open(batch_path);
  if (rc != host::kOk) refuse("cannot open " + batch_name + " (" + dos_text(rc) + ")");
  check_batch();
  check_programs();

  rc = reader.open(batch_path);
  if (rc != host::kOk) refuse("cannot open " + batch_name + " again (" + dos_text(rc) + ")");
  line_number = 0;
  run_batch();
  reader.close();
  host::current().flush_out();
  return kRanToEnd;
}
