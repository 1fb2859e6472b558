#include "tools/adapters/testing/adapter_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>

namespace adapter_testing {

const std::string kTools = TOOLS_DIR;
const std::string kSignatures = std::string(SAMPLE_DIR) + "/eicar.hdb";
#ifdef _WIN32
const std::string kExe = ".exe";
const std::string kFromUnzip = "(Info-ZIP's unzip.exe, along PATH)";
const std::string kFrom7zip = "(7-Zip's 7z.exe or 7zz.exe, along PATH)";
const std::string kFromLhasa = "(lhasa.exe, along PATH)";
const int kHangUp = 1;
#else
const std::string kExe;
const std::string kFromUnzip = "(Debian package unzip)";
const std::string kFrom7zip = "(Debian package 7zip)";
const std::string kFromLhasa = "(Debian package lhasa)";
const int kHangUp = SIGHUP;
#endif

// ADD_FAILURE does not return, so a caller goes on with an empty path and the test fails with the
// package's name in its output.
std::string linux_installed(const std::string& program, const std::string& package) {
  std::string path = testing_support::linux_program(program);
  if (path.empty())
    ADD_FAILURE() << program << " is not installed (Debian package " << package
                  << "; scripts/test.sh installs it)";
  return path;
}

std::string installed(const std::string& program, const std::string& package) {
#ifdef _WIN32
  std::string path;
  // find_program gives a true value when it fails, so the failure is recorded on true.
  if (host::current().find_program(program, path))
    ADD_FAILURE() << program << ".exe is not on PATH (bash scripts/windows-tools.sh builds it)";
  (void)package;
  return path;
#else
  return linux_installed(program, package);
#endif
}

void put(const Scratch& s, const std::string& name, const std::string& bytes) {
  fs::create_directories((s.path() / name).parent_path());
  s.write(name, bytes);
}

// The sort is needed because a directory iterator promises no order. A folder d holding f gives
// "d/" and "d/f".
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    names.push_back(fs::relative(e.path(), dir).string() + (e.is_directory() ? "/" : ""));
  std::sort(names.begin(), names.end());
  return names;
}

// The loop takes unsigned char because a plain char may be signed: a byte such as 0xE4 would then
// be negative, fall below 0x20 and count as a control byte.
bool has_control_byte(const std::string& text) {
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) return true;
  return false;
}

RunResult tool(const std::string& name, const std::vector<std::string>& args, const Env& env) {
  // Static, so runs through tool() share one current folder and a record left by one is still
  // there for the next.
  static const Scratch here;  // where the fault records of exit code 126 go
  RunOptions o;
  o.cwd = here.path();
  o.env = env;
  return testing_support::run(kTools + "/" + name + kExe, args, o);
}

// A void function, as ASSERT_EQ requires; its failure leaves pack() but not the calling test,
// which goes on without a good archive.
void pack(const std::string& archive, const fs::path& from, const std::vector<std::string>& names,
          const std::string& rewrite) {
  std::vector<std::string> args = {"-c", "--format", "zip", "-f", archive, "-C", from.string()};
  // -P keeps bsdtar from stripping a leading slash, so a rewritten name can be an absolute path in
  // the archive.
  if (!rewrite.empty()) args.insert(args.end(), {"-P", "-s", rewrite});
  args.insert(args.end(), names.begin(), names.end());
  RunResult r = testing_support::run_linux(linux_installed("bsdtar", "libarchive-tools"), args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

const fs::path& corpus() {
  static Scratch s;
  // The initializer of a static runs once, so the script is not run again after a failure; later
  // calls return the same folder. The three lookups before it discard their paths and serve to
  // name a missing package.
  static bool made = [&] {
    linux_installed("7zz", "7zip");
    linux_installed("arj", "arj");
    linux_installed("gcab", "gcab");
    RunResult r = testing_support::run_linux(linux_installed("python3", "python3"),
                                             {MAKE_ARCHIVES, s.path().string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return true;
  }();
  (void)made;
  return s.path();
}

std::string text_a() {
  std::string a;
  for (int i = 0; i < 300; ++i) a += "line " + std::to_string(i) + " of a text that packs well\r\n";
  return a;
}

// The folder is named after the count and the first program: {"unzip", "7zz"} gives bin-2unzip.
// The list must not be empty, and one Scratch can't take two lists that agree in both, since
// linking or copying onto an existing name throws.
std::string only(const Scratch& s, const std::vector<std::string>& programs) {
  fs::path bin = s.path() / ("bin-" + std::to_string(programs.size()) + programs.front());
  fs::create_directories(bin);
  for (const std::string& p : programs) {
#ifdef _WIN32
    fs::copy_file(installed(p, p), bin / (p + ".exe"));
#else
    fs::create_symlink(installed(p, p), bin / p);
#endif
  }
  return bin.string();
}

// `then` is spliced in before the success words, so a script that exits there never prints them.
// It has to end with its own newline, or it would run into the printf. The 9 bytes are "unpacked"
// and the newline echo adds.
std::string seven_stand_in(const std::string& then) {
  return "#!/bin/sh\n"
         "case $1 in l) printf -- '--\\nPath = x\\n\\n----------\\nPath = A.TXT\\nSize = 9\\n\\n'; exit 0;; esac\n"
         "for a; do case $a in -o*) dir=${a#-o};; esac; done\n"
         "echo unpacked >\"$dir/A.TXT\"\n" + then +
         "printf 'Everything is Ok\\n\\nSize:       9\\nCompressed: 30\\n'\n";
}

#ifdef _WIN32
// Here echo ends the line with CR LF, which makes "unpacked" 10 bytes. The arguments are walked
// with shift and goto, so that %a% is expanded anew for each one; no blank stands before the >
// because echo would write it to the file.
std::string seven_cmd_stand_in(const std::string& then) {
  return "@echo off\r\n"
         "if not \"%~1\"==\"l\" goto next\r\n"
         "echo --\r\n"
         "echo Path = x\r\n"
         "echo.\r\n"
         "echo ----------\r\n"
         "echo Path = A.TXT\r\n"
         "echo.\r\n"
         "exit /b 0\r\n"
         ":next\r\n"
         "if \"%~1\"==\"\" goto done\r\n"
         "set a=%~1\r\n"
         "if \"%a:~0,2%\"==\"-o\" set dir=%a:~2%\r\n"
         "shift\r\n"
         "goto next\r\n"
         ":done\r\n"
         "echo unpacked>\"%dir%\\A.TXT\"\r\n" +
         then +
         "echo Everything is Ok\r\n"
         "echo Size:       10\r\n";
}
#endif

// The condition is tested before the clock, so it is asked at least once even with a bound of
// zero. Between tries the thread pauses 10 ms.
bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds bound) {
  auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    testing_support::pause_us(10000);
  }
}

std::string wait_for_file(const fs::path& p, std::chrono::milliseconds bound) {
  std::string line;
  wait_until(
      [&] {
        std::error_code e;
        if (!fs::exists(p, e)) return false;
        std::string text = testing_support::read_file(p);
        line = text.substr(0, text.find('\n'));
        // A file that exists but is still empty does not count, since its writer may have created
        // it and not yet written.
        return !line.empty();
      },
      bound);
  return line;
}

AdapterRun::AdapterRun() {
  for (const char* d : {"work", "run", "tmp"}) fs::create_directories(s_.path() / d);
}

void AdapterRun::put(const std::string& name, const std::string& bytes) const {
  adapter_testing::put(s_, name, bytes);
}

// The mode is set after writing because the script has to be executable to be started as a
// program.
void AdapterRun::stand_in(const std::string& name, const std::string& script) const {
  put("bin/" + name, script.starts_with("#!") ? script : "#!/bin/sh\n" + script);
  fs::permissions(s_.path() / "bin" / name, fs::perms::owner_all);
}

// bin/ and whatever else the test put in the area survive; the fault record goes with run/.
void AdapterRun::reset() const {
  for (const char* d : {"work", "run", "tmp"}) {
    fs::remove_all(s_.path() / d);
    fs::create_directory(s_.path() / d);
  }
  fs::remove(s_.path() / "verdict.txt");
}

// emplace does not replace an existing key, so a value the test passes in `extra` wins over the
// default.
Env AdapterRun::env(Env extra) const {
  extra.emplace("TMPDIR", tmp());
#ifdef _WIN32
  extra.emplace("TMP", tmp());
  extra.emplace("TEMP", tmp());
#endif
  return extra;
}

RunOptions AdapterRun::options(const Env& extra) const {
  RunOptions o;
  o.cwd = s_.path() / "run";
  o.env = env(extra);
  return o;
}

RunResult AdapterRun::run(const std::string& adapter, const std::vector<std::string>& args,
                          const Env& extra) const {
  std::string exe = adapter.find('/') == std::string::npos ? kTools + "/" + adapter + kExe : adapter;
  return testing_support::run(exe, args, options(extra));
}

// r is written on the other thread and may be read only after join(). `meanwhile` must not throw:
// destroying a thread that is still joinable ends the program.
RunResult AdapterRun::run_while(const std::string& adapter, const std::vector<std::string>& args,
                                const Env& extra, const std::function<void()>& meanwhile) const {
  RunResult r;
  std::thread running([&] { r = run(adapter, args, extra); });
  meanwhile();
  running.join();
  return r;
}

// The reset comes first, so a verdict or fault record found afterwards is from this run. If
// `extra` names its own FILEAREA_VERDICT_FILE, that one is used and verdict() finds nothing.
RunResult AdapterRun::pkunzip(const std::string& upload, const Env& extra) const {
  reset();
  Env e = extra;
  e.emplace("FILEAREA_VERDICT_FILE", s_ / "verdict.txt");
  // corpus() is reached only for a relative name, so a test with an absolute path does not cause
  // the archives to be made.
  fs::path from = fs::path(upload).is_absolute() ? fs::path(upload) : corpus() / upload;
  RunResult r = run("pkunzip", {from.string(), work()}, e);
  EXPECT_TRUE(tmp_empty()) << upload;
  return r;
}

// Sorted by content, so a test can compare the bytes without depending on file names or iteration
// order.
std::vector<std::string> AdapterRun::contents() const {
  std::vector<std::string> bytes;
  for (const auto& e : fs::directory_iterator(s_.path() / "work"))
    bytes.push_back(testing_support::read_file(e.path()));
  std::sort(bytes.begin(), bytes.end());
  return bytes;
}

bool AdapterRun::work_holds(const std::string& bytes) const {
  for (const auto& e : fs::directory_iterator(s_.path() / "work"))
    if (testing_support::read_file(e.path()).find(bytes) != std::string::npos) return true;
  return false;
}

std::string AdapterRun::fault_record() const {
  return recorded() ? s_.read("run/toolfail.lst") : "";
}

// Without a newline at the end the line counts as cut short and yields no fields. Empty fields are
// kept: "a\t\tb\n" loses its newline, then splits at the tabs into "a", "" and "b".
Fields AdapterRun::verdict() const {
  Fields f;
  std::string line = s_.exists("verdict.txt") ? s_.read("verdict.txt") : "";
  if (line.empty() || line.back() != '\n') return f;
  line.pop_back();
  for (size_t at = 0;;) {
    size_t tab = line.find('\t', at);
    f.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) break;
    at = tab + 1;
  }
  return f;
}

}  // namespace adapter_testing
