// pkunzip FILE DIR: tests the upload FILE and unpacks it into the work
// folder DIR, every file directly in DIR (folders flattened), for the test
// batch that runbat runs.
//
// The rule: the upload passes only when every byte that any common
// unpacker would write from it has been written into DIR as a plain file,
// for the scanner to see. So the upload is unpacked once, every CRC checked
// while its bytes are written, and rejected whenever what it holds is not
// plain:
//   - its format is found from its first and last bytes, never from its
//     name (tools/adapters/archive/formats.h: one row a format, with its tool);
//   - a zip's structure is read here (tools/adapters/archive/zipreader.h), and must be the
//     one that every unpacker finds; its stored, deflated, shrunk and
//     imploded members are unpacked here (tools/adapters/archive/inflate.h), the others (and
//     a shrunk or imploded one that fails here) by unzip or 7zz from an
//     archive of those members alone that this program writes;
//   - an lzh's headers are read here (tools/adapters/archive/lzhreader.h), and lhasa
//     unpacks the members, those of one name each in a run of its own;
//   - the other formats of the table are listed by 7zz
//     (tools/adapters/archive/listing.h), then unpacked by it; an archive
//     with bytes in front of it or after it, or that 7zz warns of, is
//     rejected;
//   - a member that is a link, device, fifo or socket, encrypted, or whose
//     name leads out of its folder rejects the upload; the files a tool
//     wrote must be the members it was handed, with their sizes;
//   - a tool's result counts only with its own words for it (its exit
//     code may be whatever killed it left), else it did not finish (126);
//   - every member is kept: members of one name get .1, .2... appended;
//   - an archive among the members, of any format tested here, is unpacked
//     in its place by the same rules, down to the depth bound, so that the
//     scanner never has to open one;
//   - a program in front of a zip (a self-extractor) is written too, under
//     the archive's name.
// The bounds (tools/adapters/bounds.h) hold for the upload and all it holds
// together: bytes, members, depth, time; an outside tool runs with one
// thread where threads multiply memory, and within the memory bound.
// Tools unpack into a private folder under the temporary folder (TMPDIR);
// it goes on every way out, Ctrl-C and SIGTERM included, and an upload
// that is rejected leaves DIR as empty as it was.
//
// Which formats it may be: every row whose signature stands at its first
// or last bytes, every archive whose header stands inside a program (a
// self-extractor), and the one its name claims. When one format alone
// fits, zip or lzh, and the reader here vouches for it (the rules below),
// that one unpacking is the fast path; anything else is the slow path:
// each installed tool of each format unpacks it into a folder of its own,
// and all they wrote is moved into DIR as plain files (links as files of
// their text, identical files once). Outcomes (the verdict line, when
// FILEAREA_VERDICT_FILE is set, says which): unpacked (a tool wrote its
// members whole), plain (no archive, nor claimed to be one: written
// whole), untested (no installed tool opens it, or its only tools crashed
// or have a known gap: written whole, exit 0), damaged. An archive with
// encrypted members is kept whole beside what was unpacked of it.
//
// Exit codes: 0 unpacked, plain or untested; 1 the upload is damaged (no
// tool that opens its format unpacked it whole, or its name or signature
// claims a format no tool opens it as), holds a name that leads out of its
// folder, or is past an unpack bound; 2 wrong usage; 126 the machine is at fault (DIR missing or not
// empty, a tool killed or ended without its words for its result, no space, no permission, an I/O error, neither unzip nor 7zz
// installed), which runbat takes as "the test never ran" and stops the
// batch. A fault of the machine never ends with 1, and an upload never
// with 126.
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

#include "common/command.h"
#include "common/faultrecord.h"
#include "host/host.h"
#include "tools/adapters/adapter.h"
#include "tools/adapters/bounds.h"
#include "tools/adapters/unpack/ways.h"

namespace {

using command::kPkunzip;

constexpr std::string_view kHelp =
      "usage: pkunzip ARCHIVE DIR   test ARCHIVE and unpack its files into the empty folder DIR\n"
      "       pkunzip --self-check  check that this machine can test and unpack\n"
      "Exit codes: 0 unpacked, plain (no archive) or untested, 1 damaged, 2 wrong usage, 126\n"
      "a fault of the machine. Archives inside ARCHIVE are unpacked too. Bounds, for ARCHIVE\n"
      "and all it holds together:\n"
      "  FILEAREA_UNPACK_MAX_BYTES    bytes unpacked in all (2147483648)\n"
      "  FILEAREA_UNPACK_MAX_MEMBERS  files and folders (20000)\n"
      "  FILEAREA_UNPACK_MAX_RATIO    unpacked bytes per byte of ARCHIVE, past 64 MiB (100)\n"
      "  FILEAREA_UNPACK_MAX_SECONDS  seconds to test and unpack (600)\n"
      "  FILEAREA_UNPACK_MAX_DEPTH    how deep an archive may lie inside ARCHIVE (5)\n"
      "  FILEAREA_UNPACK_MAX_MEMORY   memory of an outside tool, in bytes (1073741824)\n"
      "  FILEAREA_VERDICT_FILE        where to append the upload's verdict line\n"
      "  FILEAREA_BATCH_LINE          the batch line it runs for, in that line (runbat sets it)\n"
      "Exit code 126 is also recorded in toolfail.lst in the current folder (not by a\n"
      "self-check, which sets FILEAREA_SELF_CHECK for itself and what it runs).\n";

}  // namespace

int pkunzip_main(int argc, char** argv) {
  command::answer_info(kPkunzip, argc, argv, kHelp);
  adapter::start(kPkunzip, unpack::tidy);
  std::string why;
  if (argc == 2 && std::strcmp(argv[1], "--self-check") == 0) faultrecord::self_check();
  if (!adapters::read_bounds(unpack::ctx().bounds, why)) adapter::cannot_work(why);
  unpack::ctx().deadline = std::chrono::steady_clock::now() +
             std::chrono::seconds(unpack::ctx().bounds.max_seconds > 100000000 ? 100000000 : unpack::ctx().bounds.max_seconds);
  host::catch_stops(host::Stops::kEndProgram);
  if (argc == 2 && std::strcmp(argv[1], "--self-check") == 0) unpack::self_check(argv[0]);
  if (argc != 3 || argv[1][0] == '\0' || argv[2][0] == '\0') {
    host::current().err(kHelp);
    return command::kUsage;
  }
  unpack::ctx().upload = argv[1];
  unpack::ctx().work = argv[2];
  unpack::unpack();
}

