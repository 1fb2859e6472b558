// pkunzip FILE DIR: tests the upload FILE and unpacks it into the work
// folder DIR, every file directly in DIR (folders flattened), for the test
// batch that runbat runs.
//
// The rule: the upload passes only when every byte that any common
// unpacker would write from it has been written into DIR as a plain file,
// for the scanner to see.
//   - The formats it may be (unpack/candidates.cc): every row of the
//     formats table (tools/adapters/archive/formats.h) whose signature
//     stands at its first or last bytes, zip where an end record stands
//     in its last 64 KiB, every archive whose header stands inside a
//     program (a self-extractor), and the one its name claims.
//   - The fast path (unpack/zipfast.cc, unpack/lzhfast.cc): one format
//     alone, zip or lzh, whose structure the reader here vouches for
//     (archive/zipreader.h, archive/lzhreader.h) and whose members unpack
//     here or by one tool without a fault: that one unpacking stands for
//     every unpacker's.
//   - The slow path (unpack/slow.cc, unpack/drivers.cc), for anything
//     else: each installed tool of each candidate unpacks it into a
//     folder of its own, and all they wrote is moved into DIR as plain
//     files (a link as a file of its text, identical files once).
//   - The outcome, which the verdict line tells (FILEAREA_VERDICT_FILE):
//     unpacked, when a tool that opens the format wrote its members whole
//     in its own words; damaged, when tools that open it ran and none did,
//     or its name or signature claims a format no tool opens it as; plain,
//     when no tool opens it and nothing claims a format (written whole);
//     untested, when no installed tool opens a format it may be, or its
//     only tools crashed (twice) or have a known gap for it (written
//     whole). An archive with encrypted members is kept whole beside
//     what was unpacked of it. A name with a `..` part is refused.
//   - An archive among the members (unpack/nested.cc) is opened where an
//     unpacker would be used on it (its extension, a signature at its first
//     byte, a program), by the same rules, down to the depth bound.
// The bounds (tools/adapters/bounds.h) hold for the upload and all it holds
// together: bytes, members, depth, time; an outside tool runs with one
// thread where threads multiply memory, and within the memory bound.
// Tools unpack into a private folder under the temporary folder (TMPDIR);
// it goes on every way out, Ctrl-C and SIGTERM included, and an upload
// that is damaged leaves DIR as empty as it was.
//
// Exit codes: 0 unpacked, plain or untested; 1 damaged, a name that leads
// out of its folder, or past an unpack bound; 2 wrong usage; 126 the
// machine is at fault (DIR missing or not empty, a tool that cannot start,
// is killed or ends without its words for its result, no space, no
// permission, an I/O error, neither unzip nor 7zz installed), which runbat
// takes as "the test never ran" and stops the batch. A fault of the
// machine never ends with 1, and an upload never with 126.
//
// pkunzip --self-check: 0 when a small zip made here unpacks as it should,
// and the zip tool unpacks a member as it should.
//
// This file is the command's entry; the run's state and each way of
// unpacking are in tools/adapters/unpack/ (ways.h lists them).

#include <chrono>
#include <cstring>
#include <string>
#include <string_view>

#include "area/faultrecord.h"
#include "command/command.h"
#include "host/host.h"
#include "tools/adapters/adapter.h"
#include "tools/adapters/bounds.h"
#include "tools/adapters/settings.h"
#include "tools/adapters/unpack/ways.h"

namespace {

using command::kPkunzip;

std::string help() {
  return "usage: pkunzip ARCHIVE DIR   test ARCHIVE and unpack its files into the empty folder DIR\n"
         "       pkunzip --self-check  check that this machine can test and unpack\n"
         "Exit codes: 0 unpacked, plain (no archive) or untested, 1 damaged, 2 wrong usage, 126\n"
         "a fault of the machine. Archives inside ARCHIVE are unpacked too. Bounds, for ARCHIVE\n"
         "(the upload) and all it holds together:\n" +
         adapters::settings_help(adapters::kPkunzip) +
         "  FILEAREA_VERDICT_FILE        where to append the upload's verdict line\n"
         "  FILEAREA_BATCH_LINE          the batch line it runs for, in that line (runbat\n"
         "                               sets it)\n"
         "Exit code 126 is also recorded in toolfail.lst in the current folder (not by a\n"
         "self-check, which sets FILEAREA_SELF_CHECK for itself and what it runs).\n";
}

}  // namespace

int pkunzip_main(int argc, char** argv) {
  command::answer_info(kPkunzip, argc, argv, help());
  adapter::start(kPkunzip, unpack::tidy);
  std::string why;
  if (argc == 2 && std::strcmp(argv[1], "--self-check") == 0) faultrecord::self_check();
  if (!adapters::read_bounds(unpack::ctx().bounds, why)) adapter::cannot_work(why);
  unpack::ctx().deadline = std::chrono::steady_clock::now() +
             std::chrono::seconds(unpack::ctx().bounds.max_seconds > 100000000 ? 100000000 : unpack::ctx().bounds.max_seconds);
  host::catch_stops(host::Stops::kEndProgram);
  if (argc == 2 && std::strcmp(argv[1], "--self-check") == 0) unpack::self_check(argv[0]);
  if (argc != 3 || argv[1][0] == '\0' || argv[2][0] == '\0') {
    host::current().err(help());
    return command::kUsage;
  }
  unpack::ctx().upload = argv[1];
  unpack::ctx().work = argv[2];
  unpack::unpack();
}

