// For tests: the bundled sample as a file area in a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/testing/testing.h"

namespace testing_support {

// Drive c holds UPLOADS (the sample's uploads and FILES.BBS) and the answer
// file y, drive d the work folder WORK, and run/ the upload list; `sample`
// is the sample folder of the source tree.
inline void make_sample_area(const Scratch& s, const std::string& sample) {
  namespace fs = std::filesystem;
  const fs::path uploads = s.path() / "c/UPLOADS";
  fs::create_directories(uploads);
  fs::create_directories(s.path() / "d/WORK");
  fs::create_directories(s.path() / "run");
  RunResult made = run_linux("/bin/bash", {sample + "/make-uploads.sh", uploads.string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  fs::copy_file(sample + "/FILES.BBS", uploads / "FILES.BBS");
  fs::copy_file(sample + "/y", s.path() / "c/y");
  fs::copy_file(sample + "/testfils.lst", s.path() / "run/testfils.lst");
}

}  // namespace testing_support
