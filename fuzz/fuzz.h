// Shared by the fuzz targets: a property that does not hold stops the run
// with a message and an abort, which both libFuzzer and the replay runner
// report as a failure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#define FUZZ_CHECK(cond)                                                      \
  do {                                                                        \
    if (!(cond)) {                                                            \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, \
                   #cond);                                                    \
      std::abort();                                                           \
    }                                                                         \
  } while (0)

// A folder of this process's own under the temporary folder, made at the
// first call and removed when the process ends: fuzz runs of several
// checkouts at once never share a file.
inline const std::filesystem::path& fuzz_folder() {
  struct Folder {
    std::filesystem::path path;
    Folder() {
      std::random_device random;
      path = std::filesystem::temp_directory_path() /
             ("filearea-fuzz-" + std::to_string(random()) + std::to_string(random()));
      std::filesystem::create_directories(path);
    }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Folder folder;
  return folder.path;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
