// What reconciling file dates costs without a directory list and without
// finding names: for each file, by its exact name, read its time of last
// change, move it to another date in local time keeping the time of day,
// and set it. Two ways:
//
//   plain  one stat and one set-time call by name (std::filesystem): the
//          least work the machine can do for it;
//   host   the file operations STAMPOR makes, through the host layer with
//          the exact host path: one open to stamp, a look at the handle,
//          set the time, close.
//
// stamp_baseline plain|host DIR COUNT

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "host/host.h"

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// The date the benchmark list gives file i, its time of day kept.
std::time_t moved(std::time_t t, long i) {
  std::tm tm = *std::localtime(&t);
  tm.tm_year = 93 + static_cast<int>(i % 20);
  tm.tm_mon = static_cast<int>(i % 12);
  tm.tm_mday = 1 + static_cast<int>(i % 28);
  tm.tm_sec &= ~1;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

bool plain(const std::string& p, long i) {
  std::error_code ec;
  auto ft = fs::last_write_time(p, ec);
  if (ec) return false;
  std::time_t t = moved(system_clock::to_time_t(file_clock::to_sys(ft)), i);
  fs::last_write_time(p, file_clock::from_sys(system_clock::from_time_t(t)), ec);
  return !ec;
}

bool through_host(const std::string& p, long i) {
  host::Host& h = host::current();
  host::Handle fd;
  host::FileInfo info;
  if (h.open(p, host::OpenMode::kStamp, fd)) return false;
  host::Error rc = h.stat(fd, info);
  if (!rc) rc = h.set_time(fd, host::FileTime{moved(static_cast<std::time_t>(info.mtime.sec), i), 0});
  h.close(fd);
  return rc.ok();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "plain") != 0 && std::strcmp(argv[1], "host") != 0)) {
    std::fprintf(stderr, "usage: stamp_baseline plain|host DIR COUNT\n");
    return 2;
  }
  const bool use_host = std::strcmp(argv[1], "host") == 0;
  // The look STAMPOR's open takes serves its stat, as there.
  if (use_host) host::current().allow_caches({.open_look = true});
  const std::string dir = argv[2];
  const long count = std::stol(argv[3]);
  char name[32];
  std::string p;
  long failed = 0;
  for (long i = 1; i <= count; ++i) {
    std::snprintf(name, sizeof name, "/f%07ld.zip", i);
    p.assign(dir).append(name);
    if (!(use_host ? through_host(p, i) : plain(p, i))) ++failed;
  }
  if (failed) std::fprintf(stderr, "%ld files not stamped\n", failed);
  return failed ? 1 : 0;
}
