// The part of the host layer that is the same on every host.

#include "host/host.h"

#include "base/ascii.h"
#include "host/native.h"

namespace host {
namespace {

Host* g_current = nullptr;

}  // namespace

Host& current() { return g_current ? *g_current : native_host(); }

void set_current(Host* h) { g_current = h; }

int Host::copy_rest(Handle in, Handle out, std::vector<char>& block) {
  for (;;) {
    size_t got = 0;
    if (int rc = read(in, block.data(), block.size(), got); rc != kOk) return rc;
    if (got == 0) return kOk;
    size_t put = 0;
    if (int rc = write(out, block.data(), got, put); rc != kOk) return rc;
    if (put != got) return kWriteFault;
    if (got < block.size()) return kOk;  // a short read is the end of a file
  }
}

namespace {

bool names_utf8(std::string_view locale) {
  for (size_t i = 0; i < locale.size(); ++i) {
    std::string_view rest = locale.substr(i);
    if (ascii::starts_ignoring_case(rest, "utf-8") || ascii::starts_ignoring_case(rest, "utf8"))
      return true;
  }
  return false;
}

}  // namespace

bool utf8_locale(const std::optional<std::string>& lc_all,
                 const std::optional<std::string>& lc_ctype,
                 const std::optional<std::string>& lang) {
  for (const std::optional<std::string>* v : {&lc_all, &lc_ctype, &lang})
    if (*v && !(*v)->empty()) return names_utf8(**v);
  return false;
}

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
