// faultrun FAULT COMMAND ARGS...: runs the command COMMAND (pkunzip, scan,
// runbat, filearea-check, flagor) on ARGS, the same code as its program, with the
// tests' host double in the real host's place failing the call FAULT
// names: OP:N:CODE fails the N-th call of OP (counting from 1) with CODE,
// OP:N:CODE:on that one and every later one ("write:1:disk-full",
// "run:1:file-not-found"; host/testing/testing.h names them all).
// OP:N:hold holds the N-th call of OP until the test lets it go
// (FaultHost::hold).
//
// Built into bin/ beside the commands, so that a command that looks for
// its programs beside itself (filearea-check) finds them there.

#include <cstdio>
#include <string>
#include <string_view>

#include "host/testing/testing.h"

int pkunzip_main(int argc, char** argv);
int scan_main(int argc, char** argv);
int runbat_main(int argc, char** argv);
int filearea_check_main(int argc, char** argv);
int flagor_main(int argc, char** argv);

namespace {

int usage(const char* why) {
  std::fprintf(stderr,
               "faultrun: %s\nusage: faultrun OP:N:CODE[:on] COMMAND ARGS...\n"
               "       faultrun OP:N:hold COMMAND ARGS...\n",
               why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  argv = host::command_words(argc, argv);
  if (argc < 3) return usage("too few words");
  std::string fault = argv[1];
  std::vector<std::string> parts;
  for (size_t at = 0; at <= fault.size();) {
    size_t colon = std::min(fault.find(':', at), fault.size());
    parts.push_back(fault.substr(at, colon - at));
    at = colon + 1;
  }
  testing_support::FaultHost::Op op;
  host::Code code = host::Code::kOk;
  const bool hold = parts.size() == 3 && parts[2] == "hold";
  if (parts.size() < 3 || parts.size() > 4 || !testing_support::fault_op(parts[0], op) ||
      (!hold && !testing_support::fault_code(parts[2], code)) || parts[1].empty() ||
      parts[1].find_first_not_of("0123456789") != std::string::npos ||
      (parts.size() == 4 && parts[3] != "on"))
    return usage(("no such fault: " + fault).c_str());
  // It lives until the command ends the process.
  auto* faults = new testing_support::FaultHost;
  if (hold)
    faults->hold(op, std::stoi(parts[1]));
  else
    faults->fail(op, std::stoi(parts[1]), code, parts.size() == 4);
  std::string_view command = argv[2];
  // A DOS program (flagor) reads its command tail from the command line
  // whole: it begins after the fault and the command's name.
  host::skip_command_words(2);
  if (command == "pkunzip") return pkunzip_main(argc - 2, argv + 2);
  if (command == "scan") return scan_main(argc - 2, argv + 2);
  if (command == "runbat") return runbat_main(argc - 2, argv + 2);
  if (command == "filearea-check") return filearea_check_main(argc - 2, argv + 2);
  if (command == "flagor") return flagor_main(argc - 2, argv + 2);
  return usage("no such command");
}
