// runbat's reading of a test batch: whatever the bytes, the reader ends,
// no line holds a CR, a NUL or a 1Ah, and every line runbat accepts means
// the same again when written back in the form TESTOR writes.
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz.h"
#include "tools/runbat/batchline.h"

namespace {

// A batch file reads %% as one percent sign, so 50% has to be written 50%% to come back as 50%.
std::string doubled(const std::string& s) {
  std::string out;
  for (char c : s) {
    out.push_back(c);
    if (c == '%') out.push_back('%');
  }
  return out;
}

std::string render(const runbat::Command& c) {
  using K = runbat::Command::Kind;
  std::string line = c.min_level > 0 ? "if errorlevel " + std::to_string(c.min_level) + " " : "";
  switch (c.kind) {
    case K::kNothing: return line;
    case K::kEchoOff: return line + "echo off";
    case K::kEchoOn: return line + "echo on";
    case K::kEchoAppend: return line + "echo " + doubled(c.text) + ">>" + doubled(c.file);
    // Nothing is put between dir and *.*, so dir must bring its own closing separator.
    case K::kDeleteAll: return line + "del " + doubled(c.dir) + "*.* <" + doubled(c.file);
    case K::kProgram:
      line += doubled(c.program);
      for (const std::string& a : c.args) line.append(" ").append(doubled(a));
      return line;
  }
  return line;
}

// Fields are compared whatever the kind, so two parses must also agree on those the kind does not
// use.
bool same(const runbat::Command& a, const runbat::Command& b) {
  return a.kind == b.kind && a.min_level == b.min_level && a.text == b.text && a.file == b.file &&
         a.dir == b.dir && a.program == b.program && a.args == b.args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path =
      (fuzz_folder() / "batch.bat").string();
  {
    // The inner block closes the stream, so the bytes are on disk before the reader opens the
    // file.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  runbat::BatchReader reader;
  FUZZ_CHECK(reader.open(path).ok());
  std::string line, why;
  host::Error error;
  size_t lines = 0;
  while (reader.next(line, error)) {
    // Three bytes hold at most three line ends and one unended line, so a fifth line means the
    // reader is not advancing.
    FUZZ_CHECK(++lines <= size + 1);
    // The length 3 is needed: without it the string would stop at the NUL and only CR would be
    // looked for.
    FUZZ_CHECK(line.find_first_of(std::string("\r\0\x1a", 3)) == std::string::npos);
    runbat::Command cmd, again;
    if (!runbat::parse_line(line, cmd, why)) continue;
    std::string written = render(cmd);
    FUZZ_CHECK(runbat::parse_line(written, again, why));
    FUZZ_CHECK(same(cmd, again));
  }
  // The loop stops on false alone; this tells a plain end from a failed read.
  FUZZ_CHECK(error.ok());
  reader.close();
  return 0;
}
