/*
 * Recognises a request for help or version, answers it and ends the process, and gives messages
 * one form that can be recognised again. answer_info leads the first part: info_request picks the
 * parsing by Kind, and the answer goes out through the current host. It returns only when nothing
 * was asked, so it belongs before a command's own work.
 */
#include "command/command.h"

#include <cstdlib>

#include "base/ascii.h"
#include "host/host.h"
#include "runtime/version.h"

namespace command {

InfoRequest info_request(std::string_view tail) {
  size_t start = tail.find_first_not_of(' ');
  if (start == std::string_view::npos) return InfoRequest::kNone;
  tail.remove_prefix(start);
  std::string_view word = tail.substr(0, tail.find(' '));
  for (std::string_view help : {"--help", "-h", "/?"})
    if (ascii::equal_ignoring_case(word, help)) return InfoRequest::kHelp;
  if (ascii::equal_ignoring_case(word, "--version")) return InfoRequest::kVersion;
  return InfoRequest::kNone;
}

InfoRequest info_request(Kind kind, int argc, char** argv) {
  if (kind == Kind::kDos) return info_request(host::command_tail(argc, argv));
  // argc counts the program name, so an adapter needs exactly one argument: "pkunzip --help x"
  // asks for nothing here.
  if (argc < 2 || (kind == Kind::kAdapter && argc != 2)) return InfoRequest::kNone;
  std::string_view first = argv[1];
  if (first == "--help" || (kind == Kind::kCommand && first == "-h")) return InfoRequest::kHelp;
  if (first == "--version") return InfoRequest::kVersion;
  return InfoRequest::kNone;
}

std::string version_line(std::string_view name) {
  return std::string(name) + " (file area tools) " + rt::kVersion;
}

std::string wrap(std::string_view text, std::string_view first, std::string_view rest, size_t width) {
  std::string out, line(first);
  bool bare = true;  // no word on the line yet
  size_t start = 0;
  // With <= an empty text still makes one pass and gives one line holding just the prefix.
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(start, end - start);
    // The 1 is the blank between words: at width 10, "abcd" takes "efghi" (4 + 1 + 5) but not a
    // word of six letters. While bare is set the word goes on whatever its length, so an overlong
    // one leaves no empty line before it.
    if (!bare && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line = rest;
      bare = true;
    }
    if (!bare) line += ' ';
    line += word;
    bare = false;
    start = end + 1;
  }
  return out + line + "\n";
}

void answer_info(const Identity& who, int argc, char** argv, std::string_view help) {
  InfoRequest request = info_request(who.kind, argc, argv);
  if (request == InfoRequest::kNone) return;
  host::Host& h = host::current();
  if (request == InfoRequest::kHelp) h.out(help);
  else h.out(version_line(who.name) + "\n");
  h.flush_out();
  std::exit(0);
}

void say(const Identity& who, std::string_view text) {
  host::current().err(std::string(who.name) + ": " + ascii::printable(text) + "\n");
}

bool said_by(const Identity& who, std::string_view line, std::string_view* text) {
  std::string_view name = who.name;
  // The length is tested first because substr throws when its start lies past the end. "scan: "
  // with no text after it is accepted, and the text handed back is a view into line.
  if (line.size() < name.size() + 2 || line.substr(0, name.size()) != name ||
      line.substr(name.size(), 2) != ": ")
    return false;
  if (text) *text = line.substr(name.size() + 2);
  return true;
}

}  // namespace command
