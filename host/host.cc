// The part of the host layer that is the same on every host.

#include "host/host.h"

#include "host/native.h"

namespace host {
namespace {

Host* g_current = nullptr;

}  // namespace

Host& current() { return g_current ? *g_current : native_host(); }

void set_current(Host* h) { g_current = h; }

std::string_view tail_of_command_line(std::string_view line) {
  size_t i = 0;
  bool quoted = false;
  for (; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') quoted = !quoted;
    else if (!quoted && (c == ' ' || c == '\t')) break;
  }
  return line.substr(i);
}

std::string command_tail(int argc, char** argv) {
  if (std::optional<std::string> line = native_command_line())
    return std::string(tail_of_command_line(*line));
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

}  // namespace host
