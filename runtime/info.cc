/*
 * Recognises a help or version request in the first word of the command tail, prints the answer
 * and exits. Without a request, control returns to the caller with nothing printed.
 */
#include "runtime/info.h"

#include <cstdlib>

#include "base/ascii.h"
#include "host/host.h"
#include "runtime/version.h"

namespace rt {

InfoRequest info_request(std::string_view tail) {
  size_t start = tail.find_first_not_of(' ');
  if (start == std::string_view::npos) return InfoRequest::kNone;
  tail.remove_prefix(start);
  // The whole word is compared, so `--helpme` is no request. With no blank after it, the word runs
  // to the end.
  std::string_view word = tail.substr(0, tail.find(' '));
  for (std::string_view help : {"--help", "-h", "/?"})
    if (ascii::equal_ignoring_case(word, help)) return InfoRequest::kHelp;
  if (ascii::equal_ignoring_case(word, "--version")) return InfoRequest::kVersion;
  return InfoRequest::kNone;
}

void answer_info(int argc, char** argv, std::string_view name, std::string_view help) {
  InfoRequest request = info_request(host::command_tail(argc, argv));
  if (request == InfoRequest::kNone) return;
  host::Host& h = host::current();
  if (request == InfoRequest::kHelp) {
    h.out(help);
  } else {
    h.out(name);
    h.out(" (file area tools) ");
    h.out(kVersion);
    h.out("\n");
  }
  // Flushed here because this exit bypasses the ending step in end().
  h.flush_out();
  std::exit(0);
}

}  // namespace rt
