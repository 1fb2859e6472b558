// Drives the runtime from the outside for its tests: each command does one
// thing that may fail, so that the failure report, the ending step and the
// exit code can be seen as a user sees them.
//
//   rtprobe read NAME             print every line of NAME, one per line
//   rtprobe copy IN OUT           copy IN to OUT line by line
//   rtprobe write NAME LINES      write LINES numbered lines to NAME
//   rtprobe read-past-end NAME    read one line more than NAME has
//   rtprobe read-fault NAME       the host fails the first read
//   rtprobe write-fault NAME      the host reports a full disk on a write
//   rtprobe write-then-fail NAME  write lines, then open a missing file
//   rtprobe join N                join texts to N characters

#include <string>

#include "host/host.h"
#include "host/testing/testing.h"
#include "runtime/runtime.h"
#include "runtime/textfile.h"

namespace {

rt::InputFile in;
rt::OutputFile out;
std::string line;

}  // namespace

int main(int argc, char** argv) {
  rt::start("RTPROBE");
  std::string cmd = argc > 1 ? argv[1] : "";
  std::string a = argc > 2 ? argv[2] : "";
  std::string b = argc > 3 ? argv[3] : "";
  testing_support::FaultHost* faults = nullptr;  // lives until the end
  if (cmd == "read") {
    in.open(a);
    while (!in.at_end()) {
      in.read_line(line);
      rt::print(line);
    }
  } else if (cmd == "copy") {
    in.open(a);
    out.open(b);
    while (!in.at_end()) {
      in.read_line(line);
      out.write_line(line);
    }
  } else if (cmd == "write") {
    out.open(a);
    for (int i = 0, n = std::stoi(b); i < n; ++i) out.write_line("line " + std::to_string(i));
  } else if (cmd == "write-pieces") {
    // Lines joined from pieces, of lengths that put line ends and pieces
    // across the block boundaries of the file.
    out.open(a);
    std::string dots;
    for (int i = 0, n = std::stoi(b); i < n; ++i) {
      dots.assign(static_cast<size_t>(i % 997), '.');
      out.write_line({"p", std::to_string(i), dots, ""});
    }
  } else if (cmd == "read-past-end") {
    in.open(a);
    while (true) in.read_line(line);
  } else if (cmd == "read-fault") {
    faults = new testing_support::FaultHost;
    faults->fail(testing_support::FaultHost::Op::kRead, 1, host::Code::kReadFault);
    in.open(a);
    in.at_end();
  } else if (cmd == "write-fault") {
    faults = new testing_support::FaultHost;
    faults->fail(testing_support::FaultHost::Op::kWrite, 1, host::Code::kDiskFull);
    out.open(a);
    for (int i = 0; i < 100000; ++i) out.write_line("line " + std::to_string(i));
  } else if (cmd == "write-then-fail") {
    out.open(a);
    for (int i = 0; i < 3; ++i) out.write_line("line " + std::to_string(i));
    in.open("does-not-exist.txt");
  } else if (cmd == "join") {
    rt::check_join(std::stoul(a));
    rt::print("joined");
  }
  rt::end();
}
