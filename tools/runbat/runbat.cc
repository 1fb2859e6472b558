// runbat: runs a test batch, as TESTOR writes it, on a host without the DOS
// command processor. It knows the command forms of such a batch (echo off,
// if errorlevel N, echo TEXT >>FILE, del DIR\*.* <FILE, and programs found on
// PATH) and nothing else. Before the first line runs, the whole batch is
// read and checked (forms, programs on PATH, drives, answer files that
// answer Y), every work folder its del lines name is locked for the whole
// run, and every program it names is asked to check itself
// (NAME --self-check must end with 0): a batch never half-runs, two batches
// never share a work folder, and a test tool that is missing or cannot work
// never lets an upload through, nor marks one as failed. A work folder that
// cannot be emptied stops the batch, since what is left in it would be
// tested again with the next upload.
//
// An argument of a program that cannot be reached (a drive without a
// folder, a name too long for the host) concerns that line alone: the
// program is not run, and the line ends with error level 1, as a failed
// test does. Only what every upload needs refuses the whole batch: the
// work folder, the answer file, the programs.
//
// Unlike the suite's three programs, runbat tells its outcome by its exit
// code: 0 when the batch ran to its end, 1 when it was refused (nothing was
// run), 2 when it stopped at a line (the lines before it did run).
//
// An interrupt, a hang-up or a termination request is passed on to the
// program running (host/process.h, Stops::kPassOn); when it has ended,
// runbat runs nothing more and ends by that signal itself.
//
// Names in a batch come from uploaders: no message shows a control byte of
// one.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "command/command.h"
#include "host/host.h"
#include "records/records.h"
#include "records/verdicts.h"
#include "runtime/runtime.h"
#include "tools/runbat/batchline.h"

namespace {

using command::kRunbat;
constexpr int kRanToEnd = 0;
constexpr int kRefused = 1;
constexpr int kStopped = 2;

// A program's exit codes that mean it never did its work: 126 (it cannot
// work here, the tool adapters' command::kCannotWork) and 127 (it could not
// be started).
constexpr int kExecFailed = 127;

// How long a program has to end after a stop request is passed on to it.
constexpr unsigned kStopBoundSeconds = 10;

void say(std::string_view text) {
  host::current().out(ascii::printable(text));
  host::current().out("\n");
}

// Messages of runbat itself go to standard error, after what the batch has
// printed so far.
void complain(const std::string& text) {
  host::current().flush_out();
  command::say(kRunbat, text);
}

std::string help() {
  const std::string folder = host::private_folder();
  return "usage: runbat FILE\n"
         "Runs the test batch FILE (as testor writes it) in the current directory.\n"
         "A program it names is taken from the suite's private folder when it is\n"
         "there (PREFIX/lib/filearea for a runbat in PREFIX/bin; here: " +
         (folder.empty() ? std::string("none, this runbat lies in no bin folder")
                         : ascii::printable(folder)) +
         "),\n"
         "otherwise from PATH. Drive letters are mapped through the FILEAREA_DRIVE_X\n"
         "variables. An argument that cannot be reached fails its line alone (error\n"
         "level 1). Every answer file of a del line must begin with Y or y. Each\n"
         "work folder that the del lines name is locked for the whole run:\n"
         "a second batch on a work folder in use is refused, not made to wait.\n"
         "Each program run for a line is given the line's number (from 1) in\n"
         "FILEAREA_BATCH_LINE.\n"
         "Exit code: 0 when the batch ran to its end, 1 when it was refused before\n"
         "its first line (nothing was run), 2 when it stopped at a line (a program\n"
         "that could not be started or work, a work folder that could not be\n"
         "emptied). A stop signal is passed on to the program running; runbat then\n"
         "ends by it.\n";
}

// What an error of the host layer means, in the words the programs'
// failure reports use for it.
std::string failure_text(const host::Error& e) {
  return std::string(rt::failure_text(rt::failure_of(e)));
}

bool answers_yes(int answer) { return answer == 'Y' || answer == 'y'; }

// An installed runbat takes the tool adapters from the suite's private
// folder before PATH, so that they never need to be on PATH, where their
// names would clash with other programs.
bool in_private_folder(const std::string& program, std::string& path) {
  static const std::string folder = host::private_folder();
  if (folder.empty() || program.find('/') != std::string::npos) return false;
  return host::current().find_program(host::join_path(folder, program), path).ok();
}

// One batch, from the check of its first line to the run of its last:
// what the steps share. main owns it.
struct Batch {
  explicit Batch(std::string name) : batch_name(std::move(name)) {}

  const std::string batch_name;  // as given on the command line
  std::string batch_path;        // on the host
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
  // The work folders locked for this run, by identity, and the del line's
  // folder and answer file checked last (a batch names the same ones for
  // every upload).
  std::vector<host::FileInfo> locked;
  std::string last_del_dir;
  std::string last_answer_file;

  std::string at_line() { return batch_name + " line " + std::to_string(line_number) + ": "; }

  [[noreturn]] void refuse(const std::string& text) {
    complain(text);
    complain("the batch was refused; nothing was run");
    reader.close();
    std::exit(kRefused);
  }

  // After a stop request: nothing more runs or changes.
  void check_stop() {
    if (int sig = host::stop_signal()) {
      complain("stopped by signal " + std::to_string(sig) + " after line " +
               std::to_string(line_number) + "; nothing after it was run");
      reader.close();
      host::end_by_signal(sig);
    }
  }

  [[noreturn]] void stop(const std::string& text) {
    complain(at_line() + text);
    complain("the batch stopped at line " + std::to_string(line_number) +
             "; nothing after it was run");
    reader.close();
    std::exit(kStopped);
  }

  // Opens the batch from its beginning; refused when it cannot be read.
  void open(const char* again) {
    host::Error rc = host::current().map_name(batch_name, batch_path);
    if (!rc) rc = reader.open(batch_path);
    if (rc) refuse("cannot open " + batch_name + again + " (" + failure_text(rc) + ")");
    line_number = 0;
  }
  void close() { reader.close(); }

  // Checks a name that a command hands to the host layer.
  void check_name(const std::string& dos, const char* what) {
    if (host::Error rc = host::current().map_name(dos, mapped))
      refuse(at_line() + what + " " + dos + " cannot be reached (" + failure_text(rc) +
             "; is its drive mapped?): " + line);
  }

  // The confirmation answer: the first byte of the answer file `dos`, 0 when
  // it is empty, -1 when it cannot be read.
  int read_answer(const std::string& dos) {
    host::Host& h = host::current();
    host::Error rc = h.map_name(dos, mapped);
    host::Handle handle = host::kNoFile;
    if (!rc) rc = h.open(mapped, host::OpenMode::kReadDenyNone, handle);
    if (rc) return -1;
    unsigned char answer = 0;
    size_t got = 0;
    rc = h.read(handle, reinterpret_cast<char*>(&answer), 1, got);
    h.close(handle);
    if (rc) return -1;
    return got == 1 ? answer : 0;
  }

  // The answer file of a del line must make it delete: without that the work
  // folder is never emptied, and what one upload left there would be tested
  // again with every later one.
  void check_answer_file() {
    if (cmd.file == last_answer_file) return;
    check_name(cmd.file, "the answer file");
    host::FileInfo info;
    if (host::current().stat(mapped, info) || info.is_dir)
      refuse(at_line() + "the answer file " + cmd.file + " does not exist: " + line);
    if (!answers_yes(read_answer(cmd.file)))
      refuse(at_line() + "the answer file " + cmd.file +
             " does not begin with Y or y, so del would delete nothing and what one upload "
             "leaves in the work folder would be tested with the next: " + line);
    last_answer_file = cmd.file;
  }

  // Locks the folder of a del line for the rest of the run, once however many
  // lines or spellings name it.
  void lock_work_folder() {
    if (cmd.dir == last_del_dir) return;
    check_name(runbat::dir_to_map(cmd.dir), "the directory");
    host::Host& h = host::current();
    host::FileInfo info;
    host::Error rc = h.stat(mapped, info);
    if (rc.is(host::Code::kFileNotFound) || rc.is(host::Code::kPathNotFound))
      refuse(at_line() + "the work folder " + cmd.dir + " is " + mapped +
             ", which does not exist; create it: " + line);
    if (!rc && !info.is_dir) rc = host::Error(host::Code::kPathNotFound);
    if (rc)
      refuse(at_line() + "the work folder " + cmd.dir + " (" + mapped + ") cannot be locked (" +
             failure_text(rc) + "): " + line);
    bool held = false;
    for (const host::FileInfo& l : locked) held = held || host::same_file(l, info);
    if (!held) {
      host::Handle handle = host::kNoFile;  // held until the process ends
      rc = h.lock_dir(mapped, handle);
      if (rc.is(host::Code::kSharingViolation))
        refuse(at_line() + "the work folder " + cmd.dir +
               " is in use by another batch (runbat runs one batch on a work folder at a time "
               "and refuses the others): " + line);
      if (rc)
        refuse(at_line() + "the work folder " + cmd.dir + " cannot be locked (" +
               failure_text(rc) + "): " + line);
      locked.push_back(info);
    }
    last_del_dir = cmd.dir;
  }

  // The whole batch, read and checked before anything runs.
  void check_batch() {
    host::Error error;
    while (reader.next(line, error)) {
      ++line_number;
      if (!runbat::parse_line(line, cmd, why)) refuse(at_line() + why + ": " + line);
      switch (cmd.kind) {
        case runbat::Command::Kind::kEchoAppend:
          check_name(cmd.file, "the file");
          break;
        case runbat::Command::Kind::kDeleteAll:
          check_answer_file();
          lock_work_folder();
          break;
        case runbat::Command::Kind::kProgram: {
          if (programs.count(cmd.program)) break;
          std::string path;
          if (!in_private_folder(cmd.program, path) &&
              host::current().find_program(cmd.program, path))
            refuse(at_line() + "the program " + cmd.program + " is not on PATH: " + line);
          programs[cmd.program] = path;
          break;
        }
        default:
          break;
      }
    }
    if (error) refuse("cannot read " + batch_name + " (" + failure_text(error) + ")");
  }

  // A program of the batch, its console this process's own. A program run
  // for a line of the batch is told the line's number (from 1), which the
  // tool adapters write into their verdict lines.
  host::Outcome run(const std::string& path, const std::vector<std::string>& args, long batch_line = 0) {
    host::Launch l;
    l.program = path;
    l.args = args;
    if (batch_line > 0) l.env.emplace_back(records::kBatchLineVariable, std::to_string(batch_line));
    return host::current().run(l);
  }

  // Every program the batch runs must be able to do its work.
  void check_programs() {
    using End = host::Outcome::End;
    for (const auto& [name, path] : programs) {
      host::Outcome ran = run(path, {"--self-check"});
      check_stop();
      if (ran.end == End::kNotStarted)
        refuse(name + " (" + path + ") cannot be started (" + failure_text(ran.error) + ")");
      if (!ran.exited(0))
        refuse(name + " (" + path + ") cannot work here: its self-check ended with " +
               (ran.end == End::kExited ? "exit code " : host::kEndedBy) +
               std::to_string(ran.code));
    }
  }

  void append_line() {
    host::Host& h = host::current();
    host::Error rc = h.map_name(cmd.file, mapped);
    host::Handle handle = host::kNoFile;
    if (!rc) rc = h.open(mapped, host::OpenMode::kAppend, handle);
    if (rc) stop("cannot append to " + cmd.file + " (" + failure_text(rc) + ")");
    cmd.text.append("\r\n");
    size_t put = 0;
    rc = h.write(handle, cmd.text.data(), cmd.text.size(), put);
    host::Error closed = h.close(handle);
    if (!rc) rc = closed;
    if (rc) stop("cannot append to " + cmd.file + " (" + failure_text(rc) + ")");
  }

  // Empties the work folder of its files (its folders stay, as with DOS's
  // del). When it cannot (the answer file gone or changed since the check, a
  // folder that cannot be read, a file that cannot be deleted), the batch
  // stops: the next upload would be tested together with what is left.
  void delete_all() {
    host::Host& h = host::current();
    std::string pattern = cmd.dir + "*.*";
    int answer = read_answer(cmd.file);
    if (answer < 0) {
      say("File not found - " + cmd.file);
      stop("the answer file " + cmd.file + " cannot be read any more, so " + cmd.dir +
           " cannot be emptied");
    }
    say("All files in directory will be deleted!");
    say(std::string("Are you sure (Y/N)?") +
        (answer >= ' ' ? std::string(1, static_cast<char>(answer)) : ""));
    if (!answers_yes(answer))
      stop("the answer file " + cmd.file + " no longer begins with Y or y, so " + cmd.dir +
           " cannot be emptied");
    std::string dir;
    host::Error rc = h.map_name(runbat::dir_to_map(cmd.dir), dir);
    if (!rc) rc = h.list_dir(dir, entries);
    if (rc) {
      say("Path not found - " + pattern);
      stop(cmd.dir + " cannot be read (" + failure_text(rc) + "), so it cannot be emptied");
    }
    bool left = false;
    for (const host::DirEntry& e : entries) {
      if (e.is_dir) continue;
      if (host::Error removed = h.remove(host::join_path(dir, e.name))) {
        say("Cannot delete " + cmd.dir + e.name + " (" + failure_text(removed) + ")");
        left = true;
      }
    }
    if (left) stop(cmd.dir + " could not be emptied");
  }

  void run_program() {
    host::Host& h = host::current();
    host_args.clear();
    for (const std::string& a : cmd.args) {
      if (host::Error rc = h.map_name(a, mapped)) {
        complain(at_line() + "the argument " + a + " cannot be reached (" + host::portable_text(rc) +
                 "): " + cmd.program + " was not run, and the line counts as failed (error "
                 "level 1)");
        error_level = 1;
        return;
      }
      // A name is never taken for an option of the program.
      if (mapped[0] == '-') mapped.insert(0, "./");
      host_args.push_back(mapped);
    }
    const std::string& path = programs[cmd.program];
    host::Outcome ran = run(path, host_args, line_number);
    check_stop();
    using End = host::Outcome::End;
    if (ran.end == End::kNotStarted)
      stop(cmd.program + " (" + path + ") could not be started (" + failure_text(ran.error) + ")");
    if (ran.end == End::kKilled)
      stop(cmd.program + " was killed (" + host::kEndedBy + std::to_string(ran.code) +
           ") before it could give its verdict");
    if (ran.end != End::kExited)
      stop(cmd.program + " was ended by " + host::kEndedBy + std::to_string(ran.code));
    if (ran.code == kExecFailed) stop(cmd.program + " (" + path + ") could not be started");
    if (ran.code == command::kCannotWork) stop(cmd.program + " reported that it cannot work");
    error_level = ran.code;
  }

  void run_batch() {
    host::Error error;
    while (reader.next(line, error)) {
      check_stop();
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
    if (error) stop("cannot read " + batch_name + " (" + failure_text(error) + ")");
  }
};

}  // namespace

int runbat_main(int argc, char** argv) {
  command::answer_info(kRunbat, argc, argv, help());
  if (argc != 2 || argv[1][0] == '\0') {
    host::current().out(help());
    return kRefused;
  }
  host::catch_stops(host::Stops::kPassOn, kStopBoundSeconds);
  // The batch is named as a DOS name, as its lines name their files.
  Batch batch(host::dos_name_of_word(argv[1]));
  batch.open("");
  batch.check_batch();
  batch.check_programs();
  batch.open(" again");
  batch.run_batch();
  batch.close();
  host::current().flush_out();
  return kRanToEnd;
}
