// The least work that reconciling file dates can cost: for each file, by
// its exact name, read its time of last change, move it to another date in
// local time keeping the time of day, and set it. No list is read or
// written, no name is looked up.
//
// stamp_baseline DIR COUNT

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: stamp_baseline DIR COUNT\n");
    return 2;
  }
  const fs::path dir = argv[1];
  const long count = std::stol(argv[2]);
  char name[32];
  long failed = 0;
  for (long i = 1; i <= count; ++i) {
    std::snprintf(name, sizeof name, "f%06ld.zip", i);
    fs::path p = dir / name;
    std::error_code ec;
    auto ft = fs::last_write_time(p, ec);
    if (ec) { ++failed; continue; }
    std::time_t t = system_clock::to_time_t(file_clock::to_sys(ft));
    std::tm tm = *std::localtime(&t);
    tm.tm_year = 93 + static_cast<int>(i % 20);  // the dates the benchmark list holds
    tm.tm_mon = static_cast<int>(i % 12);
    tm.tm_mday = 1 + static_cast<int>(i % 28);
    tm.tm_sec &= ~1;
    tm.tm_isdst = -1;
    std::time_t nt = std::mktime(&tm);
    fs::last_write_time(p, file_clock::from_sys(system_clock::from_time_t(nt)), ec);
    if (ec) ++failed;
  }
  if (failed) std::fprintf(stderr, "%ld files not stamped\n", failed);
  return failed ? 1 : 0;
}
