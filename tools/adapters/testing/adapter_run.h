// What the tests of the adapters share: where the built adapters, their
// outside tools and the archives of make-archives.py are, and AdapterRun,
// the scratch area of one adapter's runs (its work folder, the run folder
// where fault records land, a temporary folder of its own) with what the
// tests ask of a run.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/testing/testing.h"

namespace adapter_testing {

namespace fs = std::filesystem;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::Scratch;
using Env = std::map<std::string, std::string>;
using Fields = std::vector<std::string>;

// The folder of the built adapters, the sample's signatures (eicar.hdb),
// and the suffix of a program here.
extern const std::string kTools;
extern const std::string kSignatures;
extern const std::string kExe;
// Where a message says each missing tool comes from.
extern const std::string kFromUnzip;
extern const std::string kFrom7zip;
extern const std::string kFromLhasa;
// The signal of a hang-up (Windows has none: its tests are skipped there).
extern const int kHangUp;

// Skips a test of scan with clamscan: on Windows there is no build of it
// here, and scan.exe is tested against clamd over TCP.
#ifdef _WIN32
#define SKIP_WITHOUT_CLAMSCAN() \
  GTEST_SKIP() << "tests clamscan, of which no Windows build is made here (scan.exe is tested " \
                  "against the test run's clamd over TCP)"
#else
#define SKIP_WITHOUT_CLAMSCAN() (void)0
#endif

// A program of the Linux machine that makes the tests' archives; a failure
// of the test, naming its package, where it is missing.
std::string linux_installed(const std::string& program, const std::string& package);
// An outside tool of the adapters, as they find it: on Windows its Windows
// build along PATH.
std::string installed(const std::string& program, const std::string& package);

// Writes a file of a scratch folder, making its folders.
void put(const Scratch& s, const std::string& name, const std::string& bytes);
// The names under `dir`, sorted, a folder's with a / behind it.
std::vector<std::string> listing(const fs::path& dir);
// Whether a message holds a control byte (other than a line end or a tab).
bool has_control_byte(const std::string& text);

// An adapter run plainly, its current folder one shared by such runs.
RunResult tool(const std::string& name, const std::vector<std::string>& args, const Env& env = {});

// Packs the files under `from` (names as bsdtar is given them, with -s
// rewriting them) into a zip archive.
void pack(const std::string& archive, const fs::path& from, const std::vector<std::string>& names,
          const std::string& rewrite = "");
// The archives of make-archives.py, made once for this test program.
const fs::path& corpus();
// What every good archive of the corpus holds.
std::string text_a();
// A folder on PATH that holds only the named programs.
std::string only(const Scratch& s, const std::vector<std::string>& programs);

// A stand-in for 7zz, a shell script: its listing names A.TXT of 9 bytes;
// its unpacking writes that file, runs `then`, and ends with 7zz's words
// for success.
std::string seven_stand_in(const std::string& then = "");
#ifdef _WIN32
// The same for 7zz.exe, a batch file (A.TXT of 10 bytes).
std::string seven_cmd_stand_in(const std::string& then = "");
#endif

// Waits, for `bound` at most, until `ready` holds; whether it did.
bool wait_until(const std::function<bool()>& ready,
                std::chrono::milliseconds bound = std::chrono::seconds(5));
// Waits, for `bound` at most, for the file `p` (a stand-in's pid file, a
// marker) to hold a line; that line, or "" when the bound passed first.
std::string wait_for_file(const fs::path& p, std::chrono::milliseconds bound = std::chrono::seconds(5));

// The scratch area of one adapter's runs: work/ (the work folder), run/
// (the current folder, where fault records land) and tmp/ (TMPDIR), made
// empty, beside whatever the test puts there (stand-ins in bin/).
class AdapterRun {
 public:
  AdapterRun();
  AdapterRun(const AdapterRun&) = delete;
  AdapterRun& operator=(const AdapterRun&) = delete;

  const Scratch& scratch() const { return s_; }
  const fs::path& path() const { return s_.path(); }
  std::string operator/(const std::string& name) const { return s_ / name; }
  std::string work() const { return s_ / "work"; }
  std::string tmp() const { return s_ / "tmp"; }
  std::string bin() const { return s_ / "bin"; }
  void put(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const { return s_.read(name); }
  bool exists(const std::string& name) const { return s_.exists(name); }
  // A stand-in for an outside tool in bin/: a shell script, a #! line put
  // in front of `script` where it has none.
  void stand_in(const std::string& name, const std::string& script) const;

  // Empties work/, run/ and tmp/ and removes the verdict file, for the
  // next run.
  void reset() const;
  // `extra`, and TMPDIR (on Windows TMP and TEMP too) the temporary
  // folder where `extra` names none.
  Env env(Env extra = {}) const;
  // The current folder run/, the environment env(extra).
  RunOptions options(const Env& extra = {}) const;
  // An adapter of the build (its name: pkunzip, scan), or another program
  // (a path), run with `args` under options(extra).
  RunResult run(const std::string& adapter, const std::vector<std::string>& args,
                const Env& extra = {}) const;
  // The same, while `meanwhile` runs on this thread (to kill a stand-in
  // part-way); the adapter's result once both are done.
  RunResult run_while(const std::string& adapter, const std::vector<std::string>& args,
                      const Env& extra, const std::function<void()>& meanwhile) const;
  // pkunzip on `upload` (an archive of the corpus, or any path) into the
  // emptied work folder, its verdict line in verdict.txt; the temporary
  // folder must be empty again afterwards.
  RunResult pkunzip(const std::string& upload, const Env& extra = {}) const;

  // What is in the work folder: its names (listing()), the bytes of its
  // files sorted, and whether any file holds `bytes`.
  std::vector<std::string> files() const { return listing(s_.path() / "work"); }
  std::vector<std::string> contents() const;
  bool work_holds(const std::string& bytes) const;
  bool work_empty() const { return fs::is_empty(s_.path() / "work"); }
  bool tmp_empty() const { return fs::is_empty(s_.path() / "tmp"); }
  // The fault record of the runs (run/toolfail.lst), "" where there is none.
  bool recorded() const { return s_.exists("run/toolfail.lst"); }
  std::string fault_record() const;
  // The fields of the verdict line pkunzip wrote; none where it wrote no
  // whole line.
  Fields verdict() const;

 private:
  Scratch s_;
};

}  // namespace adapter_testing
