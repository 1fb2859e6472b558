// A stand-in for the batch runner, for the tests of the nightly command.
// Started as runbat in the run folder, it acts by its environment:
//
//   PROBLEMS     writes problems.lst (as printf(1) would: \\, \r, \n and %%
//                read as escapes; none when it is empty)
//   VERDICTS     appended to the file FILEAREA_VERDICT_FILE names, escapes
//                as PROBLEMS, plus \t for a tab
//   APPEND       appended to testfils.lst, as a board does with its next
//                upload while the night runs (escapes as PROBLEMS)
//   FAULT_ONCE   the first time (while no file ../faulted is there):
//                writes toolfail.lst with this text and ends with exit code
//                2, as a batch stopped by a tool that cannot work
//   WAIT         makes the file ../started and waits for a file ../go
//   RUNBAT_EXIT  its exit code (0 when unset)
//
// Standard C++ only, so that it builds for every host.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string printed(const std::string& format) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i], next = i + 1 < format.size() ? format[i + 1] : '\0';
    if (c == '\\' && (next == '\\' || next == 'r' || next == 'n' || next == 't')) {
      out += next == 'r' ? '\r' : next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
      ++i;
    } else if (c == '%' && next == '%') {
      out += '%';
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

void append(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

}  // namespace

int main() {
  std::error_code ec;
  const std::string fault = env("FAULT_ONCE");
  if (!fault.empty() && !fs::exists("../faulted", ec)) {
    std::ofstream("../faulted").flush();
    append("toolfail.lst", "2026-03-04 03:31:02 scan: " + fault + "\r\n");
    return 2;
  }
  const std::string problems = printed(env("PROBLEMS"));
  if (!problems.empty()) std::ofstream("problems.lst", std::ios::binary) << problems;
  else fs::remove("problems.lst", ec);
  const std::string verdicts = printed(env("VERDICTS"));
  if (!verdicts.empty() && !env("FILEAREA_VERDICT_FILE").empty())
    append(env("FILEAREA_VERDICT_FILE"), verdicts);
  const std::string late = printed(env("APPEND"));
  if (!late.empty()) append("testfils.lst", late);
  if (!env("WAIT").empty()) {
    std::ofstream("../started").flush();
    while (!fs::exists("../go", ec)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string code = env("RUNBAT_EXIT");
  return code.empty() ? 0 : std::atoi(code.c_str());
}
