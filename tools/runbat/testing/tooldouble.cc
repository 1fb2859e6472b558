// A stand-in for the two outside tools of the test batch, for the tests
// that run a batch on the same uploads through different command
// processors, and for the batch runner, for the tests of the nightly
// command. It acts by the name it is started under:
//
//   pkunzip ARCHIVE FOLDER  copies ARCHIVE into FOLDER; exit code 1 when the
//                           archive's name holds BAD (a damaged upload) or
//                           it cannot be copied
//   scan FOLDER             exit code 1 when a file in FOLDER has a name that
//                           holds VIR (a virus found)
//   NAME --self-check       exit code 0
//   runbat ...              a stand-in for the batch runner, for the tests
//                           of the nightly command: writes problems.lst from
//                           PROBLEMS (as printf(1) would: \\, \r, \n and %%
//                           read as escapes; none when it is empty), when
//                           WAIT is set makes the file ../started and waits
//                           for a file ../go, and ends with exit code
//                           RUNBAT_EXIT (0 when unset)
//
// Built with the suite's host (TOOLDOUBLE_HOST, as the test builds do), it
// takes its words as every program of the suite does (on Windows marking
// its start and its own end, host/process.h), and an archive whose name
// holds HANG makes it write its process id to the file `hang.pid` in the
// current folder and wait to be killed.
//
// Standard C++ only otherwise, so that the one source builds for every host
// (cmd.exe's tests build it with no more than a compiler).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#ifdef TOOLDOUBLE_HOST
#include "host/console.h"
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif
#endif

namespace fs = std::filesystem;

namespace {

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

bool holds(const fs::path& p, const char* word) {
  return upper(p.filename().string()).find(word) != std::string::npos;
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// PROBLEMS as printf(1) writes its format: \\, \r, \n and %% are escapes,
// any other backslash stands for itself.
std::string printed(const std::string& format) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i], next = i + 1 < format.size() ? format[i + 1] : '\0';
    if (c == '\\' && (next == '\\' || next == 'r' || next == 'n')) {
      out += next == 'r' ? '\r' : next == 'n' ? '\n' : '\\';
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

int runbat() {
  std::error_code ec;
  const std::string problems = printed(env("PROBLEMS"));
  if (!problems.empty()) std::ofstream("problems.lst", std::ios::binary) << problems;
  else fs::remove("problems.lst", ec);
  if (!env("WAIT").empty()) {
    std::ofstream("../started").flush();
    while (!fs::exists("../go", ec)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string code = env("RUNBAT_EXIT");
  return code.empty() ? 0 : std::atoi(code.c_str());
}

}  // namespace

int main(int argc, char** argv) {
#ifdef TOOLDOUBLE_HOST
  argv = host::command_words(argc, argv);
#endif
  const std::string tool = upper(fs::path(argv[0]).stem().string());
  if (tool == "RUNBAT") return runbat();
  if (argc == 2 && std::string(argv[1]) == "--self-check") return 0;
  std::error_code ec;
  if (tool == "PKUNZIP" && argc == 3) {
    const fs::path archive = argv[1];
    if (holds(archive, "BAD")) return 1;
#ifdef TOOLDOUBLE_HOST
    if (holds(archive, "HANG")) {
#ifdef _WIN32
      unsigned long pid = ::GetCurrentProcessId();
#else
      unsigned long pid = static_cast<unsigned long>(::getpid());
#endif
      std::ofstream("hang.pid.new") << pid << "\n";
      fs::rename("hang.pid.new", "hang.pid", ec);
      std::this_thread::sleep_for(std::chrono::seconds(60));
      return 0;
    }
#endif
    fs::copy_file(archive, fs::path(argv[2]) / archive.filename(),
                  fs::copy_options::overwrite_existing, ec);
    return ec ? 1 : 0;
  }
  if (tool == "SCAN" && argc == 2) {
    for (const auto& e : fs::directory_iterator(argv[1], ec))
      if (holds(e.path(), "VIR")) return 1;
    return ec ? 2 : 0;
  }
  std::fprintf(stderr, "usage: pkunzip ARCHIVE FOLDER | scan FOLDER\n");
  return 2;
}
