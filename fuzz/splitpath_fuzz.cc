// Path splitting: the outputs keep their lengths, nothing is written beyond
// the part a count announces, what is written is the path's own text, and
// the file name is the tail of the path.
#include <string>

#include "flagor/splitpath.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  size_t drive_len = data[0] % 3, dir_len = data[1] % 80, fname_len = data[2] % 20;
  std::string path(reinterpret_cast<const char*>(data + 3), size - 3);
  std::string drive(drive_len, '#'), dir(dir_len, '#'), fname(fname_len, '#');
  int16_t hasdrive = 7, dirlen = 7, fnamelen = 7;
  flagor::splitpath(path, drive, hasdrive, dir, dirlen, fname, fnamelen);

  FUZZ_CHECK(drive.size() == drive_len && dir.size() == dir_len && fname.size() == fname_len);
  FUZZ_CHECK(hasdrive == 0 || hasdrive == 1);
  FUZZ_CHECK(dirlen >= 0 && fnamelen >= 0);
  FUZZ_CHECK(static_cast<size_t>(fnamelen) <= path.size());
  FUZZ_CHECK(static_cast<size_t>(dirlen) <= path.size());

  size_t fn = std::min<size_t>(fnamelen, fname_len);
  FUZZ_CHECK(fname.compare(0, fn, path, path.size() - fnamelen, fn) == 0);
  FUZZ_CHECK(fname.find_first_not_of('#', fn) == std::string::npos);
  for (size_t i = path.size() - fnamelen; i < path.size(); ++i)
    FUZZ_CHECK(path[i] != '\\' && path[i] != '/' && path[i] != ':');

  size_t dn = std::min<size_t>(dirlen, dir_len);
  FUZZ_CHECK(dir.find_first_not_of('#', dn) == std::string::npos);
  if (dirlen > 0) FUZZ_CHECK(path.find(dir.substr(0, dn)) != std::string::npos);
  if (hasdrive == 0 && drive_len > 0) FUZZ_CHECK(drive[0] == '#');
  if (hasdrive == 1 && drive_len > 0) {
    size_t colon = path.find(std::string(1, drive[0]) + ":");
    FUZZ_CHECK(colon != std::string::npos);
  }
  if (path.empty()) FUZZ_CHECK(hasdrive == 0 && dirlen == 0 && fnamelen == 0);
  return 0;
}
