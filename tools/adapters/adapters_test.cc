// The tool adapters with the real unpacker and scanner.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#endif

#include "host/testing/testing.h"
#include "records/records.h"
#include "tools/adapters/archive/formats.h"
#include "tools/adapters/archive/zipwriter.h"
#include "tools/adapters/clamd/testing/eicar.h"
#include "tools/adapters/clamd/testing/fake_clamd.h"
#include "tools/adapters/clamd/testing/private_clamd.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::Scratch;
using records_fields = std::vector<std::string>;

const std::string kTools = TOOLS_DIR;
const std::string kSignatures = std::string(SAMPLE_DIR) + "/eicar.hdb";

using testing_support::eicar;

// Writes a file, making its folders.
void put(const Scratch& s, const std::string& name, const std::string& bytes) {
  fs::create_directories((s.path() / name).parent_path());
  s.write(name, bytes);
}

// A program of the Linux machine that makes the tests' archives.
std::string linux_installed(const std::string& program, const std::string& package) {
  std::string path = testing_support::linux_program(program);
  if (path.empty())
    ADD_FAILURE() << program << " is not installed (Debian package " << package
                  << "; scripts/test.sh installs it)";
  return path;
}

// An outside tool of the adapters, as they find it: on Windows its Windows
// build along PATH.
std::string installed(const std::string& program, const std::string& package) {
#ifdef _WIN32
  std::string path;
  if (host::current().find_program(program, path))
    ADD_FAILURE() << program << ".exe is not on PATH (bash scripts/windows-tools.sh builds it)";
  (void)package;
  return path;
#else
  return linux_installed(program, package);
#endif
}

// Skips a test of scan with clamscan: on Windows there is no build of it
// here, and scan.exe is tested against clamd over TCP.
#ifdef _WIN32
#define SKIP_WITHOUT_CLAMSCAN() \
  GTEST_SKIP() << "tests clamscan, of which no Windows build is made here (scan.exe is tested " \
                  "against the test run's clamd over TCP)"
#else
#define SKIP_WITHOUT_CLAMSCAN() (void)0
#endif

#ifdef _WIN32
const std::string kExe = ".exe";
// Where a message says each missing tool comes from.
const std::string kFromUnzip = "(Info-ZIP's unzip.exe, along PATH)";
const std::string kFrom7zip = "(7-Zip's 7z.exe or 7zz.exe, along PATH)";
const std::string kFromLhasa = "(lhasa.exe, along PATH)";
#else
const std::string kExe;
const std::string kFromUnzip = "(Debian package unzip)";
const std::string kFrom7zip = "(Debian package 7zip)";
const std::string kFromLhasa = "(Debian package lhasa)";
#endif

RunResult tool(const std::string& name, const std::vector<std::string>& args,
               std::map<std::string, std::string> env = {}) {
  static const Scratch here;  // where the fault records of exit code 126 go
  RunOptions o;
  o.cwd = here.path();
  o.env = std::move(env);
  return testing_support::run(kTools + "/" + name + kExe, args, o);
}

// Packs the files under `from` (names as bsdtar is given them, with -s
// rewriting them) into a zip archive.
void pack(const std::string& archive, const fs::path& from, const std::vector<std::string>& names,
          const std::string& rewrite = "") {
  std::vector<std::string> args = {"-c", "--format", "zip", "-f", archive, "-C", from.string()};
  if (!rewrite.empty()) args.insert(args.end(), {"-P", "-s", rewrite});
  args.insert(args.end(), names.begin(), names.end());
  RunResult r = testing_support::run_linux(linux_installed("bsdtar", "libarchive-tools"), args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    names.push_back(fs::relative(e.path(), dir).string() + (e.is_directory() ? "/" : ""));
  std::sort(names.begin(), names.end());
  return names;
}

bool has_control_byte(const std::string& text) {
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) return true;
  return false;
}

// The archives of make-archives.py, made once for this test program.
const fs::path& corpus() {
  static Scratch s;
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

// What every good archive of the corpus holds.
std::string text_a() {
  std::string a;
  for (int i = 0; i < 300; ++i) a += "line " + std::to_string(i) + " of a text that packs well\r\n";
  return a;
}

// A folder on PATH that holds only the named programs.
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

// Runs pkunzip on an archive of the corpus with an empty work folder, the
// temporary folder its own; the temporary folder must be empty again
// after every run.
RunResult unpack(const Scratch& s, const std::string& archive,
                 std::map<std::string, std::string> env = {}) {
  fs::remove_all(s.path() / "work");
  fs::remove_all(s.path() / "tmp");
  fs::create_directory(s.path() / "work");
  fs::create_directory(s.path() / "tmp");
  env.emplace("TMPDIR", s / "tmp");
#ifdef _WIN32
  env.emplace("TMP", s / "tmp");
  env.emplace("TEMP", s / "tmp");
#endif
  RunResult r = tool("pkunzip", {(corpus() / archive).string(), s / "work"}, env);
  EXPECT_TRUE(fs::is_empty(s.path() / "tmp")) << archive;
  return r;
}

TEST(Pkunzip, UnpacksWithFoldersFlattened) {
  SKIP_WITHOUT_ADAPTERS();
  Scratch s;
  put(s, "src/README.TXT", "readme");
  put(s, "src/DATA/LEVELS/ONE.DAT", "one");
  put(s, "src/DATA/SAME.TXT", "first");
  put(s, "src/OTHER/SAME.TXT", "second");
  pack(s / "a.zip", s.path() / "src", {"README.TXT", "DATA", "OTHER"});
  fs::create_directories(s.path() / "work/new");
  RunResult r = tool("pkunzip", {s / "a.zip", s / "work/new"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Every file directly in the folder; a name taken twice gets .1, so no
  // file hides another from the scanner.
  EXPECT_EQ(listing(s.path() / "work/new"),
            (std::vector<std::string>{"ONE.DAT", "README.TXT", "SAME.TXT", "SAME.TXT.1"}));
  EXPECT_EQ(s.read("work/new/ONE.DAT"), "one");
  std::vector<std::string> same = {s.read("work/new/SAME.TXT"), s.read("work/new/SAME.TXT.1")};
  std::sort(same.begin(), same.end());
  EXPECT_EQ(same, (std::vector<std::string>{"first", "second"}));
}

TEST(Pkunzip, DamagedOrUnreadableArchivesFail) {
  SKIP_WITHOUT_ADAPTERS();
  Scratch s;
  put(s, "src/BIG.TXT", std::string(20000, 'x') + "end");
  put(s, "src/SMALL.TXT", "small");
  pack(s / "good.zip", s.path() / "src", {"BIG.TXT", "SMALL.TXT"});
  std::string good = s.read("good.zip");
  std::string bit_flipped = good;
  // A byte inside BIG.TXT's packed data, after its local header.
  auto le16 = [&](size_t at) { return static_cast<unsigned char>(good[at]) | static_cast<unsigned char>(good[at + 1]) << 8; };
  size_t data = 30 + le16(26) + le16(28);
  bit_flipped[data + 10] = static_cast<char>(bit_flipped[data + 10] ^ 0x55);
  struct Case { std::string name; const char* bytes; std::string content; } cases[] = {
      {"cut off", "", good.substr(0, good.size() / 2)},
      {"bit flipped", "", bit_flipped},
      {"not an archive", "", "just some text\r\n"},
      {"empty", "", ""},
      {"missing", nullptr, ""},
  };
  for (const Case& c : cases) {
    Scratch t;
    if (c.bytes) put(t, "up.zip", c.content);
    fs::create_directory(t.path() / "work");
    RunResult r = tool("pkunzip", {t / "up.zip", t / "work"});
    EXPECT_EQ(r.exit_code, 1) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find("pkunzip: "), std::string::npos) << c.name;
    // Nothing of a damaged archive is left to be scanned as if it were whole.
    EXPECT_TRUE(listing(t.path() / "work").empty()) << c.name;
  }
}

TEST(Pkunzip, NoEntryLandsOutsideTheFolder) {
  SKIP_WITHOUT_ADAPTERS();
  Scratch s;
  put(s, "src/A.TXT", "a");
  pack(s / "up.zip", s.path() / "src", {"A.TXT"}, ",^,../../,");
  pack(s / "abs.zip", s.path() / "src", {"A.TXT"},
       ",^," + testing_support::linux_path(s.path() / "outside") + "/,");
  fs::create_directories(s.path() / "w1/work");
  RunResult r = tool("pkunzip", {s / "up.zip", s / "w1/work"});
  EXPECT_EQ(r.exit_code, 1) << "a name with .. marks the archive as damaged";
  EXPECT_FALSE(s.exists("A.TXT"));
  EXPECT_FALSE(s.exists("w1/A.TXT"));
  EXPECT_EQ(listing(s.path() / "w1"), std::vector<std::string>{"work/"});
  // An absolute name loses its folders like any other.
  fs::create_directory(s.path() / "w2");
  r = tool("pkunzip", {s / "abs.zip", s / "w2"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(s.exists("outside/A.TXT"));
  EXPECT_EQ(listing(s.path() / "w2"), std::vector<std::string>{"A.TXT"});
}

// Every format pkunzip claims, tested as strictly as its tools test it: a
// good archive unpacks, one that no tool unpacks whole is rejected with
// nothing left in the work folder, what cannot be tested is untested (the
// upload kept whole for the scanner), and a file that is no archive is
// passed on as it is.
TEST(Pkunzip, EveryFormatIsTestedAsStrictlyAsItsOwnTool) {
  SKIP_WITHOUT_ADAPTERS();
  const std::vector<std::string> both = {"A.TXT", "B.TXT"};
  // A zip whose end or directory is gone or miscounted: bsdtar reads its
  // members from their local headers, whole; without bsdtar (7zz alone)
  // no tool unpacks it.
  const int by_7zz_damaged = 1;
  struct Case { std::string archive; int code; std::string message; std::vector<std::string> files;
                int code_by_7zz = -1; } cases[] = {
      {"good.zip", 0, "", both},
      {"stored.zip", 0, "", both},
      {"bzip2.zip", 0, "", both},
      {"lzma.zip", 0, "", both},  // a method unzip lacks: 7zz tests it
      {"shrunk.zip", 0, "", both},  // the methods of the first versions
      {"imploded.zip", 0, "", both},
      {"imploded-flipped.zip", 1, "is damaged", {}},  // by the tool: CRC
      // A zip behind a program: the program is written too, to be scanned.
      {"sfx.exe", 0, "", {"A.TXT", "B.TXT", "sfx.exe"}},
      {"zip64.zip", 0, "", both},
      {"zip64-sfx.exe", 0, "", {"A.TXT", "B.TXT", "zip64-sfx.exe"}},
      {"empty.zip", 0, "", {}},
      {"good.7z", 0, "", both},
      {"good.arj", 0, "", both},
      {"good.lzh", 0, "", {"a.txt", "b.txt"}},  // lhasa gives DOS names in lower case
      {"good.cab", 0, "", both},
      {"good.tar", 0, "", both},
      {"good.gz", 0, "", {"good"}},
      {"good.bz2", 0, "", {"good"}},
      {"good.xz", 0, "", {"good"}},
      {"zip-cut-in-half.zip", 1, "is damaged", {}},
      {"zip-cut-in-directory.zip", 0, "", both, by_7zz_damaged},
      {"zip-5-bytes-short.zip", 0, "", both, by_7zz_damaged},
      {"zip-without-end.zip", 0, "", both, by_7zz_damaged},
      {"zip-flipped.zip", 1, "is damaged", {}},
      {"zip-bad-crc.zip", 1, "bad CRC", {}},
      {"zip-miscounted.zip", 0, "", both, by_7zz_damaged},
      {"zip-directory-garbled.zip", 1, "its central directory is broken at entry 2", {}},
      {"zip-local-header-garbled.zip", 1, "is damaged", {}},
      {"7z-flipped.7z", 1, "is damaged", {}},
      {"7z-cut.7z", 1, "is damaged", {}},
      {"arj-flipped.arj", 1, "is damaged", {}},
      {"arj-cut.arj", 1, "is damaged", {}},
      {"lzh-flipped.lzh", 1, "is damaged", {}},
      {"lzh-cut.lzh", 1, "is damaged", {}},
      {"cab-flipped.cab", 1, "is damaged", {}},
      {"cab-cut.cab", 1, "is damaged", {}},
      {"tar-cut.tar", 1, "is damaged", {}},
      {"gz-flipped.gz", 1, "is damaged", {}},
      {"gz-cut.gz", 1, "is damaged", {}},
      {"bz2-flipped.bz2", 1, "is damaged", {}},
      {"bz2-cut.bz2", 1, "is damaged", {}},
      {"xz-flipped.xz", 1, "is damaged", {}},
      {"xz-cut.xz", 1, "is damaged", {}},
      // No tool writes an encrypted member: the archive is kept whole.
      {"encrypted.zip", 0, "holds encrypted members, kept whole", {"encrypted.zip"}},
      {"dots.zip", 1, "leads out of its folder", {}},
      // A file and a folder of one name: folders are flattened, so both
      // files are written.
      {"name-clash.zip", 0, "", {"No space left on device", "output error"}},
      // No installed tool knows the reduce methods of early versions.
      {"reduced.zip", 0, "untested: zip archive: its member A.TXT is packed with reduce (method 2)", {"reduced.zip"}},
      {"stub.rar", 0, "untested: rar archive", {"stub.rar"}},
      // No archive, and neither name nor signature claims one: the
      // scanner judges it as it is.
      {"text.txt", 0, "", {"text.txt"}},
      {"program.exe", 0, "", {"program.exe"}},
  };
#ifdef _WIN32
  // No Windows build of bsdtar is used: what it alone unpacks whole is
  // damaged there, as by 7zz alone.
  for (Case& c : cases)
    if (c.code_by_7zz == by_7zz_damaged) c = {c.archive, 1, "is damaged", {}, by_7zz_damaged};
#endif
  Scratch s;
  // Where unzip is missing, 7zz tests and unpacks zip with the same
  // verdicts (its own words in the messages).
  const std::string only_7zz = only(s, {"7zz"});
  for (const Case& c : cases) {
    bool zip = c.archive.ends_with(".zip") || c.archive.ends_with(".exe");
    for (bool by_7zz : {false, true}) {
      if (by_7zz && (!zip || c.archive == "program.exe")) continue;
      std::map<std::string, std::string> env;
      if (by_7zz) env["PATH"] = only_7zz;
      std::string label = c.archive + (by_7zz ? " by 7zz" : "");
      RunResult r = unpack(s, c.archive, env);
      bool other = by_7zz && c.code_by_7zz >= 0;
      EXPECT_EQ(r.exit_code, other ? c.code_by_7zz : c.code) << label << ": " << r.err;
      if (other) {
        EXPECT_TRUE(listing(s.path() / "work").empty()) << label;
        continue;
      }
      if (!by_7zz || c.code == 0 || c.message.find("is damaged") != std::string::npos) {
        EXPECT_NE(r.err.find(c.message), std::string::npos) << label << ": " << r.err;
      }
      EXPECT_EQ(listing(s.path() / "work"), c.files) << label;
      // The shrunk A.TXT holds the text's first 7900 bytes.
      if (!c.files.empty() && c.files.front() != c.archive) {
        std::string a = s.read("work/" + c.files.front());
        EXPECT_EQ(a, text_a().substr(0, c.archive == "shrunk.zip" ? 7900 : std::string::npos)) << label;
      }
    }
  }
}

// Members of one name: each is unpacked under a name of its own, so the
// scanner sees every one.
TEST(Pkunzip, NoMemberHidesAnotherOfTheSameName) {
  SKIP_WITHOUT_ADAPTERS();
  Scratch s;
  for (std::string archive : {"same-name.zip", "same-name.tar"}) {
    RunResult r = unpack(s, archive);
    EXPECT_EQ(r.exit_code, 0) << archive << ": " << r.err;
    std::vector<std::string> contents;
    for (const auto& e : fs::directory_iterator(s.path() / "work"))
      contents.push_back(testing_support::read_file(e.path()));
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"first", "second", "third"})) << archive;
  }
}

// Uploads that would show one unpacker other members than another, or
// hide members from the scanner (those that hold the antivirus test
// string end in -v): what every tool writes of them is written as plain
// files, the test string among them for the scanner to find (a link as a
// file of its text); what is past a bound is rejected.
TEST(Pkunzip, NoUnpackerFindsWhatTheScannerDoesNotSee) {
  SKIP_WITHOUT_ADAPTERS();
  const std::string clean = "nothing to see here\r\n";
  struct Case {
    std::string archive;
    std::map<std::string, std::string> env;
    int code;
    std::string message;
    std::vector<std::string> contents;  // of the files written, sorted
  } cases[] = {
      {"link-v.zip", {}, 0, "", {eicar(), clean}},
      {"link-v.7z", {}, 0, "", {eicar()}},
      {"appended-v.zip", {}, 0, "", {eicar(), clean}},
      {"second-directory-v.zip", {}, 0, "", {eicar(), clean}},
      {"zip64-in-comment-v.zip", {}, 0, "", {eicar(), clean}},
      {"7z-and-zip-v.zip", {}, 0, "", {eicar()}},
      {"local-method-v.zip", {}, 0, "", {eicar()}},
      // No tool writes the stored test string behind a local header of
      // AES: what they write is scanned, and holds none of it.
      {"local-aes-v.zip", {}, 0, "", {}},
      {"local-size-v.zip", {}, 0, "", {eicar()}},
      {"local-crc-v.zip", {}, 0, "", {eicar()}},
      {"local-name-v.zip", {}, 0, "", {eicar()}},
      // Archives the scanner could not open are unpacked here.
      {"nested-zip-v.zip", {}, 0, "", {clean, eicar()}},
      {"nested-7z-v.zip", {}, 0, "", {clean, eicar()}},
      {"streamed.zip", {}, 0, "", {clean}},
      {"depth-3.zip", {}, 0, "", {clean}},
      {"depth-3.zip", {{"FILEAREA_UNPACK_MAX_DEPTH", "1"}}, 1,
       "DEEPER.ZIP: DEEPER.ZIP is a zip archive 2 archives deep, past the bound of 1 (FILEAREA_UNPACK_MAX_DEPTH)", {}},
      {"depth-7-v.zip", {}, 1, "past the bound of 5 (FILEAREA_UNPACK_MAX_DEPTH)", {}},
      {"same-name-v.zip", {}, 0, "", {"third\r\n", clean, eicar(), ""}},  // an empty file too
      {"same-name-v.lzh", {}, 0, "", {clean, eicar()}},
      {"same-name-v.7z", {}, 0, "", {clean, eicar()}},
  };
#ifdef _WIN32
  // Where Windows differs: no Windows build of bsdtar is used, which alone
  // writes the member behind the local header that disagrees with its
  // directory entry, so that zip is damaged there; and the system refuses
  // 7zz the symbolic link it makes of a link member (Wine always, Windows
  // without the right), so that 7z is untested, kept whole for the scanner.
  for (Case& c : cases) {
    if (c.archive == "local-crc-v.zip") c = {c.archive, {}, 1, "gives other sizes or another CRC", {}};
    if (c.archive == "link-v.7z")
      c = {c.archive, {}, 0, "untested: 7z archive", {testing_support::read_file(corpus() / c.archive)}};
  }
#endif
  Scratch s;
  for (const Case& c : cases) {
    RunResult r = unpack(s, c.archive, c.env);
    EXPECT_EQ(r.exit_code, c.code) << c.archive << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.archive << ": " << r.err;
    std::vector<std::string> contents;
    for (const auto& e : fs::directory_iterator(s.path() / "work"))
      contents.push_back(testing_support::read_file(e.path()));
    std::sort(contents.begin(), contents.end());
    std::vector<std::string> expected = c.contents;
    std::sort(expected.begin(), expected.end());
    // Where the tools read the upload in more than one way, each file
    // expected is among what they wrote.
    if (c.archive.find("-v.") != std::string::npos && c.code == 0 && !c.archive.starts_with("nested") &&
        !c.archive.starts_with("same-name") && !c.archive.starts_with("depth")) {
      for (const std::string& e : expected)
        EXPECT_NE(std::find(contents.begin(), contents.end(), e), contents.end()) << c.archive;
      continue;
    }
    EXPECT_EQ(contents, expected) << c.archive;
  }
}

// An xz of three blocks of 1 GiB of zeros, each declaring its size, which a
// multi-threaded 7zz fills a buffer for before it writes a byte: rejected
// at once by what it declares, and, with the byte bounds raised, by the
// memory bound within seconds, never the machine's memory exhausted.
void expect_bomb_rejected(const std::map<std::string, std::string>& env, const std::string& message) {
  Scratch s;
  auto started = std::chrono::steady_clock::now();
  RunResult r = unpack(s, "memory-bomb.xz", env);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  EXPECT_LT(took, 20.0);
  EXPECT_TRUE(fs::is_empty(s.path() / "work"));
}

TEST(Pkunzip, AMemoryBombIsRejectedByItsDeclaredSize) {
  SKIP_WITHOUT_ADAPTERS();
  expect_bomb_rejected({}, "unpacks to 3221225472 bytes, more than the bound");
}

TEST(Pkunzip, AMemoryBombIsRejectedWithinSecondsByTheMemoryBound) {
  SKIP_WITHOUT_ADAPTERS();
  if (testing_support::under_wine())
    GTEST_SKIP() << "Wine keeps no job's memory limit (JOB_OBJECT_LIMIT_PROCESS_MEMORY: a child "
                    "limited to 256 MiB commits 1 GiB), so 7zz.exe unpacks all 3 GiB";
  expect_bomb_rejected({{"FILEAREA_UNPACK_MAX_BYTES", "8000000000"},
                        {"FILEAREA_UNPACK_MAX_RATIO", "100000"},
                        {"FILEAREA_UNPACK_MAX_MEMORY", "268435456"}},
                       "within the memory bound of 268435456 bytes, FILEAREA_UNPACK_MAX_MEMORY");
}

// A format or method whose tool is not installed is untested (0, the upload
// kept whole for the scanner, naming where the tool comes from), never
// passed as unpacked; only the lack of both zip tools (unzip, or 7zz in its
// place), which nearly every upload needs, is a fault of the machine.
TEST(Pkunzip, AMissingToolRejectsWhatOnlyItCouldTest) {
  SKIP_WITHOUT_ADAPTERS();
  Scratch s;
  std::string no_7zz = only(s, {"unzip"}), no_unzip = only(s, {"7zz"});
  struct Case { std::string archive; std::string path; int code; std::string message; } cases[] = {
      {"lzma.zip", no_7zz, 0, "untested: zip archive: its member A.TXT is packed with lzma, which only 7zz " + kFrom7zip + " unpacks here"},
      {"good.7z", no_7zz, 0, "untested: 7z archive: no tool installed here opens it (package 7zip would test it)"},
      {"good.arj", no_7zz, 0, "untested: arj archive"},
      {"good.lzh", no_7zz, 0, "untested: lzh archive: no tool installed here opens it (package lhasa would test it)"},
      {"good.zip", no_7zz, 0, ""},
      {"bzip2.zip", no_unzip, 0, ""},  // 7zz stands in for unzip
      // Deflated and shrunk members are unpacked here; bzip2 needs a tool.
      {"good.zip", s / "no-tools", 0, ""},
      {"shrunk.zip", s / "no-tools", 0, ""},
      {"bzip2.zip", s / "no-tools", 126,
       "neither unzip " + kFromUnzip + " nor 7zz " + kFrom7zip + " is installed"},
  };
  for (const Case& c : cases) {
    RunResult r = unpack(s, c.archive, {{"PATH", c.path}});
    EXPECT_EQ(r.exit_code, c.code) << c.archive << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.archive << ": " << r.err;
    if (c.message.starts_with("untested")) {
      EXPECT_EQ(listing(s.path() / "work"), std::vector<std::string>{c.archive});
      EXPECT_EQ(s.read("work/" + c.archive), testing_support::read_file(corpus() / c.archive));
    }
  }
}

// A 4 MB zip that unpacks to 4000 MiB is stopped by the default bounds in
// seconds, before anything is written when its directory says so, after
// the bytes it declares when it lies. Each bound can be changed.
TEST(Pkunzip, UnpackBoundsStopABombWithinSeconds) {
  SKIP_WITHOUT_ADAPTERS();
  Scratch s;
  struct Case { std::string archive; std::map<std::string, std::string> env; int code; std::string message; } cases[] = {
      {"bomb.zip", {}, 1, "unpacks to 4194304000 bytes, more than the bound"},
      // Its sizes lie: the tools that open it fail it, and unar, which
      // writes what it finds whatever the sizes say, runs into the bound.
      {"bomb-lying.zip", {}, 1, "unpacks to more than the bound of"},
      {"good.7z", {{"FILEAREA_UNPACK_MAX_BYTES", "1000"}}, 1, "FILEAREA_UNPACK_MAX_BYTES"},
      {"good.zip", {{"FILEAREA_UNPACK_MAX_BYTES", "1000"}}, 1, "FILEAREA_UNPACK_MAX_BYTES"},
      {"good.tar", {{"FILEAREA_UNPACK_MAX_BYTES", "1000"}}, 1, "FILEAREA_UNPACK_MAX_BYTES"},
      {"good.zip", {{"FILEAREA_UNPACK_MAX_MEMBERS", "1"}}, 1, "FILEAREA_UNPACK_MAX_MEMBERS"},
      {"good.tar", {{"FILEAREA_UNPACK_MAX_MEMBERS", "2"}}, 1, "FILEAREA_UNPACK_MAX_MEMBERS"},
      {"good.tar", {{"FILEAREA_UNPACK_MAX_MEMBERS", "3"}}, 0, ""},
      {"bomb.zip", {{"FILEAREA_UNPACK_MAX_RATIO", "1"}, {"FILEAREA_UNPACK_MAX_BYTES", "70000000"}}, 1, "bound of 67108864 bytes"},
      {"good.zip", {{"FILEAREA_UNPACK_MAX_DEPTH", "-1"}}, 126, "FILEAREA_UNPACK_MAX_DEPTH must be a whole number"},
      {"good.zip", {{"FILEAREA_UNPACK_MAX_MEMORY", "1G"}}, 126, "FILEAREA_UNPACK_MAX_MEMORY must be a whole number"},
      {"good.zip", {{"FILEAREA_UNPACK_MAX_RATIO", "many"}}, 126, "FILEAREA_UNPACK_MAX_RATIO must be a whole number"},
      {"good.zip", {{"FILEAREA_UNPACK_MAX_BYTES", "0"}}, 126, "FILEAREA_UNPACK_MAX_BYTES must be a whole number"},
  };
  for (const Case& c : cases) {
    auto start = std::chrono::steady_clock::now();
    RunResult r = unpack(s, c.archive, c.env);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.exit_code, c.code) << c.archive << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.archive << ": " << r.err;
    EXPECT_LT(seconds, 20) << c.archive;
    if (c.code != 0) {
      EXPECT_TRUE(fs::is_empty(s.path() / "work")) << c.archive;
    }
  }
}

// Anything in the work folder would be tested with this upload, so a
// folder that is not empty (or not there) stops the batch (126) and is
// left as it is; the message shows no control byte of a name.
TEST(Pkunzip, AWorkFolderThatIsNotEmptyStopsTheBatch) {
  SKIP_WITHOUT_ADAPTERS();
  struct Case { std::string what; std::string left; bool folder; std::string message; } cases[] = {
      {"a file", "LEFT.TXT", false, "is not empty: it holds LEFT.TXT"},
      {"a folder of a killed run", ".pkunzip.x7Yz", true, "it holds .pkunzip.x7Yz"},
      {"a name with ESC", "A\x1b[2J.TXT", false, "it holds A?[2J.TXT"},
      {"no folder", "", false, "there is no work folder"},
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    if (c.left.find('\x1b') != std::string::npos) continue;  // no Windows name holds ESC
#endif
    Scratch s;
    fs::create_directory(s.path() / "work");
    if (c.left.empty()) fs::remove(s.path() / "work");
    else if (c.folder) put(s, "work/" + c.left + "/UNPACKED.TXT", "old");
    else put(s, "work/" + c.left, "old");
    RunResult r = tool("pkunzip", {(corpus() / "good.zip").string(), s / "work"});
    EXPECT_EQ(r.exit_code, 126) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(has_control_byte(r.err)) << c.what;
    if (!c.left.empty()) {  // left as it was
      EXPECT_EQ(s.read("work/" + c.left + (c.folder ? "/UNPACKED.TXT" : "")), "old") << c.what;
    }
  }
}

// A disk under the work folder or the temporary folder that takes no
// file (full, or read-only) is the machine's fault (126), never the
// upload's; nothing is left behind. (A tool unpacks in the temporary
// folder: a 7z here; zip members are written straight into the work
// folder.)
TEST(Pkunzip, ADiskThatTakesNoFileIsAFaultOfTheMachine) {
  SKIP_WITHOUT_ADAPTERS();
  struct Case { std::string what; bool on_disk_work; bool full; std::string message; } cases[] = {
      {"full work disk", true, true, "No space left on device"},
      {"full temporary disk", false, true, "into the temporary folder"},
      {"read-only work disk", true, false, "Read-only file system"},
      {"read-only temporary disk", false, false, "Read-only file system"},
  };
  for (const Case& c : cases) {
    testing_support::SmallDisk disk(256);
    if (!disk.ready()) GTEST_SKIP() << disk.why_not();
    Scratch s;
    std::string work = c.on_disk_work ? disk / "work" : s / "work";
    std::string tmp = c.on_disk_work ? s / "tmp" : disk / "tmp";
    fs::create_directory(work);
    fs::create_directory(tmp);
    if (c.full) disk.fill(2048);
    else ASSERT_TRUE(disk.make_read_only()) << c.what;
    std::string archive = c.on_disk_work ? "stored.zip" : "good.7z";
    RunResult r = tool("pkunzip", {(corpus() / archive).string(), work}, {{"TMPDIR", tmp}});
    EXPECT_EQ(r.exit_code, 126) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_TRUE(fs::is_empty(work)) << c.what;
    EXPECT_TRUE(fs::is_empty(tmp)) << c.what;
  }
}

// A damaged upload on a small temporary disk that has room is damaged, not
// a fault of the machine: the disk need not hold all the bounds allow.
TEST(Pkunzip, ASmallDiskWithRoomLeavesTheVerdictToTheUpload) {
  SKIP_WITHOUT_ADAPTERS();
  testing_support::SmallDisk disk(2048);
  if (!disk.ready()) GTEST_SKIP() << disk.why_not();
  Scratch s;
  fs::create_directory(s.path() / "work");
  fs::create_directory(disk / "tmp");
  RunResult r = tool("pkunzip", {(corpus() / "7z-flipped.7z").string(), s / "work"}, {{"TMPDIR", disk / "tmp"}});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("is damaged"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(disk / "tmp"));
}

// Ctrl-C, a hang-up or a polite kill while a tool unpacks: the tool is
// ended, the temporary folder removed, the work folder left empty, and
// pkunzip ends by that signal. The unpacker here is a stand-in that
// writes one file and waits.
#ifdef _WIN32
constexpr int kHangUp = 1;  // (Windows has no hang-up; the test is skipped there)
#else
constexpr int kHangUp = SIGHUP;
#endif

// A stand-in for 7zz: its listing names A.TXT of 9 bytes; its unpacking
// writes that file, runs `then`, and ends with 7zz's words for success.
std::string seven_stand_in(const std::string& then = "") {
  return "#!/bin/sh\n"
         "case $1 in l) printf -- '--\\nPath = x\\n\\n----------\\nPath = A.TXT\\nSize = 9\\n\\n'; exit 0;; esac\n"
         "for a; do case $a in -o*) dir=${a#-o};; esac; done\n"
         "echo unpacked >\"$dir/A.TXT\"\n" + then +
         "printf 'Everything is Ok\\n\\nSize:       9\\nCompressed: 30\\n'\n";
}

TEST(Pkunzip, AStopSignalLeavesNothingBehind) {
  SKIP_WITH_SH_STAND_INS();
  SKIP_WITHOUT_ADAPTERS();
  for (int sig : {SIGINT, SIGTERM, kHangUp}) {
    Scratch s;
    put(s, "bin/7zz", seven_stand_in("exec /bin/sleep 30\n"));
    fs::permissions(s.path() / "bin/7zz", fs::perms::owner_all);
    fs::create_directory(s.path() / "work");
    fs::create_directory(s.path() / "tmp");
    RunOptions o;
    o.env = {{"PATH", s / "bin"}, {"TMPDIR", s / "tmp"}};
    testing_support::Child c(kTools + "/pkunzip", {(corpus() / "good.7z").string(), s / "work"}, o);
    bool unpacking = false;
    for (int i = 0; i < 500 && !unpacking; ++i) {
      testing_support::pause_us(10000);
      for (const auto& e : fs::recursive_directory_iterator(s.path() / "tmp"))
        unpacking = unpacking || e.path().filename() == "A.TXT";
    }
    ASSERT_TRUE(unpacking) << "the stand-in never ran";
    c.signal(sig);
    RunResult r = c.wait();
    EXPECT_EQ(r.signal, sig);
    EXPECT_TRUE(fs::is_empty(s.path() / "tmp")) << sig;
    EXPECT_TRUE(fs::is_empty(s.path() / "work")) << sig;
  }
}

// A tool killed part-way by another process (the operator, the system's
// memory killer) said nothing about the upload: whatever the signal, the
// adapter cannot work (126, recorded), and the upload is neither damaged
// nor clean. The stand-ins note their process id and wait to be killed.
#ifndef _WIN32
TEST(Adapters, AToolKilledPartWayIsAFaultOfTheMachine) {
  SKIP_WITHOUT_ADAPTERS();
  const std::string note_and_wait = "echo $$ >\"$PIDFILE.new\"; /bin/mv \"$PIDFILE.new\" \"$PIDFILE\"\n"
                                    "exec /bin/sleep 30\n";
  for (const char* adapter : {"pkunzip", "scan"}) {
    for (int sig : {SIGKILL, SIGTERM}) {
      SCOPED_TRACE(std::string(adapter) + " with signal " + std::to_string(sig));
      Scratch s;
      if (std::string(adapter) == "pkunzip") put(s, "bin/7zz", seven_stand_in(note_and_wait));
      else put(s, "bin/clamscan", "#!/bin/sh\n" + note_and_wait);
      fs::permissions(s.path() / "bin" / (std::string(adapter) == "pkunzip" ? "7zz" : "clamscan"),
                      fs::perms::owner_all);
      fs::create_directories(s.path() / "work");
      fs::create_directories(s.path() / "run");
      fs::create_directories(s.path() / "tmp");
      s.write("work/A.TXT", "unpacked\n");
      RunOptions o;
      o.cwd = s.path() / "run";
      o.env = {{"PATH", s / "bin"}, {"TMPDIR", s / "tmp"}, {"PIDFILE", s / "tool.pid"}};
      std::vector<std::string> args = {s / "work"};
      if (std::string(adapter) == "pkunzip") {
        fs::remove(s.path() / "work/A.TXT");
        args.insert(args.begin(), (corpus() / "good.7z").string());
      }
      RunResult r;
      std::thread adapter_run([&] { r = testing_support::run(kTools + "/" + adapter, args, o); });
      pid_t pid = 0;
      for (int i = 0; i < 500 && pid == 0; ++i) {
        std::ifstream(s.path() / "tool.pid") >> pid;
        if (pid == 0) testing_support::pause_us(10000);
      }
      bool killed = pid > 0 && ::kill(pid, sig) == 0;
      adapter_run.join();
      ASSERT_TRUE(killed) << "the stand-in never ran: " << r.err;
      EXPECT_EQ(r.exit_code, 126) << r.err;
      EXPECT_NE(r.err.find("was killed (signal " + std::to_string(sig) + ")"), std::string::npos)
          << r.err;
      EXPECT_TRUE(s.exists("run/toolfail.lst"));
      EXPECT_TRUE(fs::is_empty(s.path() / "tmp"));
    }
  }
}
#endif

// A tool that hangs on an upload (a stand-in that never ends its listing,
// or its unpacking) must not stop the batch: past the time bound the upload
// is rejected as not testable, and nothing is left behind.
TEST(Pkunzip, AToolThatHangsIsEndedAtTheTimeBound) {
  SKIP_WITH_SH_STAND_INS();
  SKIP_WITHOUT_ADAPTERS();
  struct Case { const char* where; std::string script; } cases[] = {
      {"listing", "#!/bin/sh\nexec /bin/sleep 30\n"},
      {"unpacking", seven_stand_in("exec /bin/sleep 30\n")},
  };
  for (const Case& c : cases) {
    Scratch s;
    put(s, "bin/7zz", c.script);
    fs::permissions(s.path() / "bin/7zz", fs::perms::owner_all);
    auto started = std::chrono::steady_clock::now();
    RunResult r = unpack(s, "good.7z", {{"PATH", s / "bin"}, {"FILEAREA_UNPACK_MAX_SECONDS", "1"}});
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(r.exit_code, 1) << c.where << ": " << r.err;
    EXPECT_NE(r.err.find("took longer than the bound of 1 seconds"), std::string::npos) << r.err;
    EXPECT_LT(took, 10.0) << c.where;
    EXPECT_TRUE(fs::is_empty(s.path() / "work")) << c.where;
  }
}

TEST(Pkunzip, UsageAndSelfCheck) {
  EXPECT_EQ(tool("pkunzip", {}).exit_code, 2);
  EXPECT_EQ(tool("pkunzip", {"only-one"}).exit_code, 2);
  for (std::string name : {"pkunzip", "scan"}) {
    RunResult help = tool(name, {"--help"}), version = tool(name, {"--version"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("usage: " + name), std::string::npos) << help.out;
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out.rfind(name + " (file area tools) ", 0), 0u) << version.out;
  }
  SKIP_WITHOUT_ADAPTERS();
  // The self-check and the probe it unpacks are no uploads: no verdict
  // line for the night.
  Scratch s;
  RunResult r = tool("pkunzip", {"--self-check"}, {{"FILEAREA_VERDICT_FILE", s / "verdict.txt"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(s.exists("verdict.txt"));
  r = tool("pkunzip", {"--self-check"}, {{"PATH", "/nonexistent"}});
  EXPECT_EQ(r.exit_code, 126);
  EXPECT_NE(r.err.find("neither unzip " + kFromUnzip + " nor 7zz " + kFrom7zip + " is installed"),
            std::string::npos)
      << r.err;
}

// The self-checks, which runbat runs once a batch, leave no temporary
// folder behind, and say nothing that reads as a finding in the batch's
// log: scan's own test file found is no virus of the batch.
TEST(SelfChecks, LeaveNothingBehindAndShowNoFinding) {
  Scratch s;
  fs::create_directories(s.path() / "tmp");
  std::map<std::string, std::string> env = {
      {"TMPDIR", s / "tmp"}, {"TMP", s / "tmp"}, {"TEMP", s / "tmp"}};
  std::vector<std::string> programs = {"pkunzip"};
#ifdef _WIN32
  // The Windows builds of the outside tools (scripts/windows-tools.sh);
  // scan's needs clamd over TCP, which this test does not start.
  const std::string windows_tools = WINDOWS_TOOLS_DIR;
  if (!fs::exists(fs::path(windows_tools) / "unzip.exe"))
    GTEST_SKIP() << "no Windows build of unzip in " << windows_tools
                 << " (bash scripts/windows-tools.sh builds it)";
  const char* path = std::getenv("PATH");
  env["PATH"] = windows_tools + ";" + (path ? path : "");
#else
  installed("clamscan", "clamav");
  env["FILEAREA_SCAN_DB"] = kSignatures;
  programs.push_back("scan");
#endif
  for (const std::string& program : programs) {
    for (int round = 0; round < 2; ++round) {
      RunResult r = tool(program, {"--self-check"}, env);
      EXPECT_EQ(r.exit_code, 0) << program << ": " << r.out << r.err;
      EXPECT_EQ(listing(s.path() / "tmp"), std::vector<std::string>{}) << program;
      for (const std::string& said : {r.out, r.err}) {
        EXPECT_EQ(said.find("FOUND"), std::string::npos) << program << ": " << said;
        EXPECT_EQ(said.find("Eicar"), std::string::npos) << program << ": " << said;
      }
    }
  }
}

// The folders the scan tests scan: clean/ (a file and a subfolder),
// infected/ (the test file deep down, beside a clean one) and empty/.
void put_scan_folders(const Scratch& s) {
  put(s, "clean/README.TXT", "nothing to see\r\n");
  put(s, "clean/SUB/DATA.BIN", std::string("\x00\x01\x02", 3));
  put(s, "infected/README.TXT", "nothing to see\r\n");
  put(s, "infected/DEEP/DOWN/COUPON.COM", eicar());
  fs::create_directory(s.path() / "empty");
}

TEST(Scan, FindsTheTestFileAndPassesCleanFolders) {
  SKIP_WITHOUT_CLAMSCAN();
  SKIP_WITHOUT_ADAPTERS();
  installed("clamscan", "clamav");
  Scratch s;
  put_scan_folders(s);
  std::map<std::string, std::string> db = {{"FILEAREA_SCAN_DB", kSignatures}};
  EXPECT_EQ(tool("scan", {s / "clean"}, db).exit_code, 0);
  EXPECT_EQ(tool("scan", {s / "empty"}, db).exit_code, 0);
  RunResult r = tool("scan", {s / "infected"}, db);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.out.find("COUPON.COM: Eicar-Test-Signature"), std::string::npos) << r.out;
  EXPECT_EQ(tool("scan", {"--self-check"}, db).exit_code, 0);
}

// A program whose header says it has no sections: what the scanner's
// broken-executable alert calls broken.
std::string broken_program() {
  std::string broken(0x40, '\0');
  broken[0] = 'M';
  broken[1] = 'Z';
  broken[0x3C] = 0x40;
  broken += std::string("PE\0\0\x4C\x01\0\0", 8) + std::string(12, '\0') +
            std::string("\xE0\0\x02\x01\x0B\x01", 6) + std::string(0x4DE, '\0');
  return broken;
}

// A stand-in for an outside tool in s/bin, a shell script.
void stand_in(const Scratch& s, const std::string& name, const std::string& script) {
  put(s, "bin/" + name, "#!/bin/sh\n" + script);
  fs::permissions(s.path() / "bin" / name, fs::perms::owner_all);
}

// The first line of a file the test's stand-ins write.
std::string first_line(const Scratch& s, const std::string& name) {
  if (!s.exists(name)) return "";
  std::string text = s.read(name);
  return text.substr(0, text.find('\n'));
}

// An exit code alone is no verdict: whatever ended a tool may have left
// any code (on Windows TerminateProcess leaves the one its caller chose, 1
// from taskkill /F, 0 from Wine's). A tool that ends with 0 or 1 without
// its own words for that result did not finish: the adapter cannot work
// (126, recorded), and the upload is neither passed nor rejected. First
// stand-ins that just end so; then stand-ins whose work (a process of
// theirs) another process kills part-way, after which they end with 0 or
// 1 as a killed Windows tool would.
#ifndef _WIN32
TEST(Adapters, AToolThatEndsWithoutItsWordsDidNotFinish) {
  SKIP_WITHOUT_ADAPTERS();
  const std::string summary = "printf '\\n----------- SCAN SUMMARY -----------\\nScanned files: 1\\nInfected files: %s\\n' ";
  const std::string dir = "for a; do dir=$a; done\n";
  const std::string killed = "/bin/sleep 30 & echo $! >\"$PIDFILE.new\"; /bin/mv \"$PIDFILE.new\" \"$PIDFILE\"; wait\n";
  struct Case { std::string what, tool, upload, script, message; bool kill; } cases[] = {
      {"7zz unpacks and ends with 0 without its words", "7zz", "good.7z",
       seven_stand_in("exit 0\n"), "7zz ended with 0 without its \"Everything is Ok\"", false},
      {"7zz unpacks and ends with 1 without a reason", "7zz", "good.7z",
       seven_stand_in("exit 1\n"), "7zz ended with 1 without a word of why it failed", false},
      {"7zz's listing ends part-way", "7zz", "good.7z",
       "case $1 in l) printf -- '--\\nPath = x\\n\\n----------\\nPath = A.T'; exit 0;; esac\n",
       "7zz ended with 0 without its \"Everything is Ok\"", false},
      {"unzip ends with 0 naming no member", "unzip", "bzip2.zip", "exit 0\n",
       "unzip ended with 0 without naming every member it wrote", false},
      {"unzip ends with 1 without a reason", "unzip", "bzip2.zip", "exit 1\n",
       "unzip ended with 1 without a word of why it failed", false},
      {"lhasa ends with 0 saying nothing", "lhasa", "good.lzh", "exit 0\n",
       "lhasa ended with 0 without saying of every member that it was written", false},
      {"lhasa ends with 1 without a reason", "lhasa", "good.lzh", "exit 1\n",
       "lhasa ended with 1 without a word of why it failed", false},
      {"clamscan ends with 0 without its summary", "clamscan", "", "exit 0\n",
       "clamscan ended with 0 without its summary, so it did not finish", false},
      {"clamscan finds, without its summary", "clamscan", "",
       dir + "echo \"$dir/A.TXT: Eicar-Test-Signature FOUND\"\nexit 1\n",
       "clamscan ended with 1 without its summary", false},
      {"clamscan's summary counts no finding", "clamscan", "",
       dir + "echo \"$dir/A.TXT: Eicar-Test-Signature FOUND\"\n" + summary + "0\nexit 1\n",
       "a summary of 1 scanned and 0 infected files, where it reported 1 found in 1 files", false},
      {"clamscan's summary counts too few files", "clamscan", "",
       "printf '\\n----------- SCAN SUMMARY -----------\\nScanned files: 0\\nInfected files: 0\\n'\nexit 0\n",
       "a summary of 0 scanned and 0 infected files, where it reported 0 found in 1 files", false},
      {"7zz killed part-way, left with 0", "7zz", "good.7z", seven_stand_in(killed + "exit 0\n"),
       "7zz ended with 0 without its \"Everything is Ok\"", true},
      {"7zz killed part-way, left with 1", "7zz", "good.7z", seven_stand_in(killed + "exit 1\n"),
       "7zz ended with 1 without a word of why it failed", true},
      {"clamscan killed part-way, left with 0", "clamscan", "", killed + "exit 0\n",
       "clamscan ended with 0 without its summary", true},
      {"clamscan killed part-way, left with 1", "clamscan", "", killed + "exit 1\n",
       "clamscan ended with 1 without its summary", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    stand_in(s, c.tool, c.script.starts_with("#!") ? c.script.substr(10) : c.script);
    fs::create_directories(s.path() / "work");
    fs::create_directories(s.path() / "run");
    fs::create_directories(s.path() / "tmp");
    std::string adapter = c.tool == "clamscan" ? "scan" : "pkunzip";
    std::vector<std::string> args = {s / "work"};
    if (adapter == "pkunzip") args.insert(args.begin(), (corpus() / c.upload).string());
    else s.write("work/A.TXT", "nothing to see\r\n");
    RunOptions o;
    o.cwd = s.path() / "run";
    o.env = {{"PATH", s / "bin"}, {"TMPDIR", s / "tmp"}, {"PIDFILE", s / "work.pid"},
             {"FILEAREA_SCAN_DB", kSignatures}};
    RunResult r;
    std::thread adapter_run([&] { r = testing_support::run(kTools + "/" + adapter, args, o); });
    if (c.kill) {
      pid_t pid = 0;
      for (int i = 0; i < 500 && pid == 0; ++i) {
        std::ifstream(s.path() / "work.pid") >> pid;
        if (pid == 0) testing_support::pause_us(10000);
      }
      EXPECT_TRUE(pid > 0 && ::kill(pid, SIGKILL) == 0) << "the stand-in's work never ran";
    }
    adapter_run.join();
    EXPECT_EQ(r.exit_code, 126) << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(s.exists("run/toolfail.lst"));
    EXPECT_TRUE(fs::is_empty(s.path() / "tmp"));
    if (adapter == "pkunzip") {
      EXPECT_TRUE(fs::is_empty(s.path() / "work"));
    }
  }
}
#endif

// A system may refuse 7zz the symbolic link it makes of a link member
// (Windows without the right, Wine always): a refusal alone says nothing
// of the archive, which is untested and kept whole for the scanner; with
// any other error of 7zz's beside it the archive is damaged.
#ifndef _WIN32
TEST(Pkunzip, A7zzRefusedOnlyItsLinksLeavesTheUploadUntested) {
  SKIP_WITHOUT_ADAPTERS();
  const std::string refused = "echo \"ERROR: Cannot create symbolic link : Operation not permitted : $dir/LINK.COM\" >&2\n";
  struct Case { std::string what, errors; int code; std::string message; std::vector<std::string> files; } cases[] = {
      {"the link refused alone", refused, 0,
       "untested: 7z archive: 7zz could not make its members that are symbolic links here", {"good.7z"}},
      {"a CRC error beside it", refused + "echo 'ERROR: CRC Failed : A.TXT' >&2\n", 1, "is damaged", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    stand_in(s, "7zz", seven_stand_in(c.errors + "exit 2\n").substr(10));
    fs::create_directories(s.path() / "work");
    fs::create_directories(s.path() / "tmp");
    RunOptions o;
    o.env = {{"PATH", s / "bin"}, {"TMPDIR", s / "tmp"}};
    RunResult r = testing_support::run(kTools + "/pkunzip", {(corpus() / "good.7z").string(), s / "work"}, o);
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(listing(s.path() / "work"), c.files);
    EXPECT_TRUE(fs::is_empty(s.path() / "tmp"));
  }
}
#endif

// Every format of the table (tools/adapters/archive/formats.cc) that a tool
// here tests: its good sample unpacks, its damaged ones are rejected as
// damaged. A format added to the table is tested by its samples alone.
TEST(Pkunzip, EveryFormatOfTheTableUnpacksItsSampleAndRejectsItsDamagedOnes) {
  SKIP_WITHOUT_ADAPTERS();
  Scratch s;
  for (const archive::FormatRow& row : archive::formats()) {
    if (row.way == archive::Way::kNone || !row.sample) continue;
    const std::string ext = row.sample;
    RunResult good = unpack(s, "good." + ext);
    EXPECT_EQ(good.exit_code, 0) << row.name << ": " << good.err;
    EXPECT_FALSE(fs::is_empty(s.path() / "work")) << row.name;
    int damaged = 0;
    for (const std::string& name : {ext + "-flipped." + ext, ext + "-cut." + ext}) {
      if (!fs::exists(corpus() / name)) continue;
      ++damaged;
      RunResult r = unpack(s, name);
      EXPECT_EQ(r.exit_code, 1) << name << ": " << r.err;
      EXPECT_NE(r.err.find("is damaged"), std::string::npos) << name << ": " << r.err;
      EXPECT_TRUE(fs::is_empty(s.path() / "work")) << name;
    }
    EXPECT_GT(damaged, 0) << row.name << " has no damaged sample (make-archives.py)";
  }
}

// A fault of the machine is the adapter's to report, never the upload's:
// with one call of the host made to fail (through faultrun, the adapter's
// own code with the tests' host double), each ends with 126, names the
// fault, leaves it in toolfail.lst and nothing in the work folder.
TEST(AdapterFaults, AFaultOfTheMachineEndsWith126AndIsRecorded) {
  SKIP_WITH_SH_STAND_INS();
  SKIP_WITHOUT_ADAPTERS();
  installed("7zz", "7zip");
  Scratch s;
  stand_in(s, "clamscan", "exit 0\n");  // a scanner that can be found
  const std::string zip = (corpus() / "good.zip").string(), seven = (corpus() / "good.7z").string();
  struct Case { std::string what, fault, tool; std::vector<std::string> args; std::string said; } cases[] = {
      {"a full disk while a member is written", "write:1:disk-full", "pkunzip", {zip, s / "work"},
       "cannot write " + host::join_path(s / "work", "A.TXT") + ": Disk full"},
      {"an upload that cannot be read", "read-at:1:read-fault", "pkunzip", {zip, s / "work"},
       "cannot read " + zip + ": Read fault"},
      {"a tool that cannot be started", "run:1:file-not-found", "pkunzip", {seven, s / "work"},
       "cannot start "},
      {"no temporary folder", "make-temp-dir:1:access-denied", "pkunzip", {seven, s / "work"},
       "cannot make a temporary folder: Access denied"},
      {"a scanner that cannot be started", "run:1:file-not-found", "scan", {s / "work"},
       "cannot start " + s / "bin/clamscan: File not found"},
      {"a full disk for the scanner's own files", "write-new:1:disk-full", "scan", {s / "work"},
       "cannot write into the temporary folder "},
  };
  for (const Case& c : cases) {
    fs::remove_all(s.path() / "work");
    fs::remove_all(s.path() / "run");
    fs::create_directories(s.path() / "work");
    fs::create_directories(s.path() / "run");
    RunOptions o;
    o.cwd = s.path() / "run";
    o.env = {{"PATH", s / "bin" + ":/usr/bin:/bin"}, {"FILEAREA_SCAN_DB", kSignatures}};
    std::vector<std::string> args = {c.fault, c.tool};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = testing_support::run(FAULTRUN_EXE, args, o);
    EXPECT_EQ(r.exit_code, 126) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.tool + ": " + c.said), std::string::npos) << c.what << ": " << r.err;
    EXPECT_TRUE(fs::is_empty(s.path() / "work")) << c.what;
    ASSERT_TRUE(s.exists("run/toolfail.lst")) << c.what;
    EXPECT_NE(s.read("run/toolfail.lst").find(" " + c.tool + ": " + c.said), std::string::npos)
        << c.what << ": " << s.read("run/toolfail.lst");
  }
}

// What the scanner could not look at counts as found, with a message why:
// a signature far into a large file (past the scanner's own default
// limits, which scan raises to the unpack bounds), an encrypted archive. A
// name's control bytes are never shown. (A file past the scanner's limits
// is too large to scan, no finding: clamd/scan_test.cc.)
TEST(Scan, WhatTheScannerCannotLookAtCountsAsFound) {
  SKIP_WITHOUT_CLAMSCAN();
  SKIP_WITHOUT_ADAPTERS();
  installed("clamscan", "clamav");
  Scratch s;
  // A body signature of the test string, so that it is found inside any
  // file (the sample database holds the hash of the test file alone).
  std::string hex;
  for (unsigned char c : eicar()) {
    const char* digits = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  put(s, "db/eicar.hdb", testing_support::read_file(kSignatures));
  put(s, "db/body.ndb", "Test-String-Anywhere:0:*:" + hex + "\n");
  struct Case { std::string what; std::string file; std::string bytes; uint64_t zeros; std::map<std::string, std::string> env; std::string out; std::string why; } cases[] = {
      {"after 110 MB of zeros", "BIG.DAT", eicar(), 110u << 20, {}, "BIG.DAT: Test-String-Anywhere", ""},
      {"an encrypted archive", "SECRET.ZIP", testing_support::read_file(corpus() / "encrypted.zip"), 0, {}, "Heuristics.Encrypted", "is encrypted"},
      {"a name with ESC", "X\x1b[31m.COM", eicar(), 0, {}, "X?[31m.COM: ", ""},
      {"20 folders down", "1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17/18/19/20/DEEP.COM", eicar(), 0, {}, "DEEP.COM: ", ""},
      // No DOS or Windows name holds a line end, and the scanner's report,
      // a line per finding, cannot be read for such a name.
      {"a name with a line feed", "A\nB: Eicar-Test-Signature FOUND", "clean", 0, {}, "",
       "A?B: Eicar-Test-Signature FOUND counts as found: its name holds a line end"},
  };
  for (const Case& c : cases) {
    Scratch dir;
    {
      fs::create_directories((dir.path() / c.file).parent_path());
      std::ofstream f(dir.path() / c.file, std::ios::binary);
      f.seekp(static_cast<std::streamoff>(c.zeros));  // a sparse file: no disk spent
      f << c.bytes;
    }
    std::map<std::string, std::string> env = c.env;
    env["FILEAREA_SCAN_DB"] = s / "db";
    RunResult r = tool("scan", {dir.path().string()}, env);
    EXPECT_EQ(r.exit_code, 1) << c.what << ": " << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << c.what << ": " << r.out;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(has_control_byte(r.out + r.err)) << c.what;
  }
}

// A scanner that cannot work answers 126, never 1: a 1 would mark every
// upload as infected and have it deleted.
TEST(Scan, AScannerThatCannotWorkNeverReportsAVirus) {
  SKIP_WITHOUT_CLAMSCAN();
  SKIP_WITHOUT_ADAPTERS();
  installed("clamscan", "clamav");
  Scratch s;
  put(s, "infected/COUPON.COM", eicar());
  fs::create_directory(s.path() / "nodb");
  put(s, "bad.hdb", "this is not a signature\n");
  fs::create_directory(s.path() / "piped");
  ASSERT_EQ(testing_support::run("/usr/bin/mkfifo", {s / "piped/FIFO"}).exit_code, 0);
  struct Case { std::string name; std::vector<std::string> args; std::map<std::string, std::string> env; std::string message; } cases[] = {
      {"no signatures", {s / "infected"}, {{"FILEAREA_SCAN_DB", s / "nodb"}}, "clamscan ended with 2"},
      {"broken database", {s / "infected"}, {{"FILEAREA_SCAN_DB", s / "bad.hdb"}}, "clamscan ended with"},
      {"missing folder", {s / "nothere"}, {{"FILEAREA_SCAN_DB", kSignatures}}, "no folder"},
      {"a pipe in the folder", {s / "piped"}, {{"FILEAREA_SCAN_DB", kSignatures}},
       "piped/FIFO: not a plain file or folder, so it cannot be scanned"},
      {"no clamscan", {s / "infected"}, {{"PATH", "/nonexistent"}, {"FILEAREA_SCAN_DB", kSignatures}}, "clamscan is not installed"},
      {"self-check, no signatures", {"--self-check"}, {{"FILEAREA_SCAN_DB", s / "nodb"}}, "does not work"},
      {"self-check, no clamscan", {"--self-check"}, {{"PATH", "/nonexistent"}, {"FILEAREA_SCAN_DB", kSignatures}}, "clamscan is not installed"},
  };
  for (const Case& c : cases) {
    RunResult r = tool("scan", c.args, c.env);
    EXPECT_EQ(r.exit_code, 126) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
  }
  EXPECT_EQ(tool("scan", {}).exit_code, 2);
}

// A program the scanner calls broken finds no virus: old file areas are
// full of packed programs without the headers it expects. Neither scanner
// reports one.
TEST(Scan, ABrokenExecutableIsNoFinding) {
  SKIP_WITHOUT_CLAMSCAN();
  SKIP_WITHOUT_ADAPTERS();
  installed("clamscan", "clamav");
  Scratch s;
  put(s, "upload/BROKEN.EXE", broken_program());
  RunResult r = tool("scan", {s / "upload"}, {{"FILEAREA_SCAN_DB", kSignatures}});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  testing_support::PrivateClamd daemon(CLAMD_PRIVATE, kSignatures);
  ASSERT_TRUE(daemon.ready()) << daemon.why_not();
  r = tool("scan", {s / "upload"}, {{"FILEAREA_CLAMD_SOCKET", daemon.socket()},
                                    {"FILEAREA_CLAMD_CONF", daemon.config()}});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

// clamscan's temporary files go into a folder of scan's own, made and
// tried under TMPDIR, and gone afterwards. Where none can be made, or it
// takes no file, the scan cannot work (126): clamscan itself would say
// "Can't create temporary directory", skip the inner archive it cannot
// unpack and end with 0, so that this upload would pass as clean.
TEST(Scan, ClamscanWorksInATemporaryFolderOfScansOwn) {
  SKIP_WITHOUT_CLAMSCAN();
  SKIP_WITHOUT_ADAPTERS();
  installed("clamscan", "clamav");
  Scratch s;
  put(s, "src/inner/COUPON.COM", eicar());
  pack(s / "src/INNER.ZIP", s.path() / "src/inner", {"COUPON.COM"});
  fs::create_directory(s.path() / "upload");
  pack(s / "upload/OUTER.ZIP", s.path() / "src", {"INNER.ZIP"});
  fs::create_directory(s.path() / "tmp");
  RunResult r = tool("scan", {s / "upload"}, {{"FILEAREA_SCAN_DB", kSignatures}, {"TMPDIR", s / "tmp"}});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("OUTER.ZIP: Eicar-Test-Signature"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_empty(s.path() / "tmp"));

  testing_support::SmallDisk disk(256);
  struct Case { std::string what, tmpdir, message; } cases[] = {
      {"no such folder", s / "nothere", "cannot make a temporary folder (TMPDIR)"},
      {"a full disk", disk / "tmp", "cannot write into the temporary folder"},  // last: may be skipped
  };
  for (const Case& c : cases) {
    if (c.what == "a full disk") {
      if (!disk.ready()) GTEST_SKIP() << disk.why_not();
      fs::create_directory(c.tmpdir);
      disk.fill(1024);
    }
    r = tool("scan", {s / "upload"}, {{"FILEAREA_SCAN_DB", kSignatures}, {"TMPDIR", c.tmpdir}});
    EXPECT_EQ(r.exit_code, 126) << c.what << ": " << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
  }
}

// Whatever its exit code, a clamscan that says something went wrong has
// not scanned everything: 126, never 0 (clean) nor 1 (deleted). The
// stand-ins are what clamscan writes when it fails part-way; a warning is
// no error.
TEST(Scan, AnErrorOfClamscansIsAFaultWhateverItsExitCode) {
  SKIP_WITH_SH_STAND_INS();
  SKIP_WITHOUT_ADAPTERS();
  const std::string dir = "for a; do dir=$a; done\n";
  struct Case { std::string what, script; int code; std::string message; } cases[] = {
      {"no temporary folder",
       "echo \"LibClamAV Error: Can't create temporary directory for scan: /tmp/x\" >&2\nexit 0\n",
       126, "clamscan ended with 0 and said: LibClamAV Error: Can't create temporary directory"},
      {"its own error", "echo \"ERROR: Can't open file or directory\" >&2\nexit 0\n", 126,
       "and said: ERROR: Can't open file or directory"},
      {"a file's error", dir + "echo \"$dir/A.TXT: Can't read file ERROR\"\nexit 0\n", 126,
       "A.TXT: Can't read file ERROR"},
      {"an error beside a finding",
       dir + "echo \"$dir/A.TXT: Eicar-Test-Signature FOUND\"\n"
             "echo 'LibClamAV Error: cli_scanzip: Zip entry could not be read' >&2\nexit 1\n",
       126, "clamscan ended with 1 and said: LibClamAV Error: cli_scanzip"},
      {"a line it never writes", "echo 'Scanning is done'\nexit 0\n", 126, "and said: Scanning is done"},
      {"a warning",
       "echo 'LibClamAV Warning: This version of the ClamAV engine is outdated.' >&2\n"
       "printf '\\n----------- SCAN SUMMARY -----------\\nScanned files: 1\\nInfected files: 0\\n'\nexit 0\n",
       0, "LibClamAV Warning"},
  };
  for (const Case& c : cases) {
    Scratch s;
    put(s, "upload/A.TXT", "nothing to see\r\n");
    stand_in(s, "clamscan", c.script);
    RunResult r = tool("scan", {s / "upload"}, {{"PATH", s / "bin"}, {"FILEAREA_SCAN_DB", kSignatures}});
    EXPECT_EQ(r.exit_code, c.code) << c.what << ": " << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
  }
}

// A scanner that never ends holds no batch: past the time for one scan
// (FILEAREA_SCAN_MAX_SECONDS, here 1) scan stops it and ends with 126,
// and nothing of it is left, neither the process nor its temporary
// folder. A clamd that never answers is given up on at the same time.
TEST(Scan, AScannerThatHangsIsStoppedAtTheDeadline) {
  SKIP_WITH_SH_STAND_INS();
  SKIP_WITHOUT_ADAPTERS();
  for (std::string arg : {"upload", "--self-check"}) {
    for (bool daemon : {false, true}) {
      std::string label = arg + (daemon ? ", clamd" : ", clamscan");
      Scratch s;
      put(s, "upload/A.TXT", "nothing to see\r\n");
      fs::create_directory(s.path() / "tmp");
      stand_in(s, "clamscan",
               "echo $$ >" + (s / "pid") + "\nfor a; do case $a in --tempdir=*) echo \"${a#--tempdir=}\" >" +
                   (s / "tempdir") + ";; esac; done\nexec /bin/sleep 60\n");
      put(s, "clamd.conf", testing_support::kFitClamdConfig);
      std::map<std::string, std::string> env = {{"PATH", s / "bin"}, {"TMPDIR", s / "tmp"},
                                                {"FILEAREA_SCAN_DB", kSignatures},
                                                {"FILEAREA_SCAN_MAX_SECONDS", "1"}};
      std::unique_ptr<testing_support::FakeClamd> fake;
      if (daemon) {
        fake = std::make_unique<testing_support::FakeClamd>(s / "clamd.sock", std::vector<std::string>{""}, 9, 30000);
        env["FILEAREA_CLAMD_SOCKET"] = s / "clamd.sock";
        env["FILEAREA_CLAMD_CONF"] = s / "clamd.conf";
      }
      auto started = std::chrono::steady_clock::now();
      RunResult r = tool("scan", {arg == "upload" ? s / "upload" : arg}, env);
      double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      EXPECT_EQ(r.exit_code, 126) << label << ": " << r.err;
      EXPECT_NE(r.err.find("did not end within 1 seconds (FILEAREA_SCAN_MAX_SECONDS); the scanner was stopped"),
                std::string::npos) << label << ": " << r.err;
      EXPECT_LT(took, 10.0) << label;
      EXPECT_TRUE(fs::is_empty(s.path() / "tmp")) << label;
      if (!daemon) {
        std::string pid = first_line(s, "pid");
        ASSERT_FALSE(pid.empty()) << label << ": the stand-in never ran";
        EXPECT_FALSE(fs::exists("/proc/" + pid)) << label << ": the stand-in still runs";
        EXPECT_EQ(first_line(s, "tempdir").rfind(s / "tmp/scan.", 0), 0u) << first_line(s, "tempdir");
      }
    }
  }
  RunResult r = tool("scan", {"/"}, {{"FILEAREA_SCAN_MAX_SECONDS", "soon"}});
  EXPECT_EQ(r.exit_code, 126);
  EXPECT_NE(r.err.find("FILEAREA_SCAN_MAX_SECONDS must be a whole number"), std::string::npos) << r.err;
}

// Ctrl-C, a hang-up or a polite kill end scan at once, also while it waits
// for clamd's verdict: what it started is ended, its temporary folder
// removed, and it ends by that signal.
TEST(Scan, AStopSignalEndsItAtOnce) {
  SKIP_WITH_SH_STAND_INS();
  SKIP_WITHOUT_ADAPTERS();
  for (int sig : {SIGINT, SIGTERM, kHangUp}) {
    for (bool daemon : {false, true}) {
      std::string label = std::to_string(sig) + (daemon ? ", waiting for clamd" : ", clamscan running");
      Scratch s;
      put(s, "upload/A.TXT", "nothing to see\r\n");
      fs::create_directory(s.path() / "tmp");
      stand_in(s, "clamscan", "echo $$ >" + (s / "pid") + "\nexec /bin/sleep 60\n");
      put(s, "clamd.conf", testing_support::kFitClamdConfig);
      RunOptions o;
      o.env = {{"PATH", s / "bin"}, {"TMPDIR", s / "tmp"}, {"FILEAREA_SCAN_DB", kSignatures}};
      std::unique_ptr<testing_support::FakeClamd> fake;
      if (daemon) {
        fake = std::make_unique<testing_support::FakeClamd>(s / "clamd.sock", std::vector<std::string>{""}, 9, 30000);
        o.env["FILEAREA_CLAMD_SOCKET"] = s / "clamd.sock";
        o.env["FILEAREA_CLAMD_CONF"] = s / "clamd.conf";
      }
      testing_support::Child c(kTools + "/scan", {s / "upload"}, o);
      bool waiting = false;
      for (int i = 0; i < 500 && !waiting; ++i) {
        testing_support::pause_us(10000);
        waiting = daemon ? fake->scans() > 0 : !first_line(s, "pid").empty();
      }
      ASSERT_TRUE(waiting) << label << ": the scan never began";
      auto signalled = std::chrono::steady_clock::now();
      c.signal(sig);
      RunResult r = c.wait();
      double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
      EXPECT_EQ(r.signal, sig) << label;
      EXPECT_LT(took, 5.0) << label;
      EXPECT_TRUE(fs::is_empty(s.path() / "tmp")) << label;
      if (!daemon) {
        EXPECT_FALSE(fs::exists("/proc/" + first_line(s, "pid"))) << label << ": the stand-in still runs";
      }
    }
  }
}

// A clamd's answer is one reply, ended by its NUL, and then the end of the
// connection. Anything else, a clean reply followed by a finding too, is
// the daemon's fault (126): never clean, never infected.
TEST(Scan, AClamdReplyOutOfFormStopsTheBatch) {
#ifdef _WIN32
  GTEST_SKIP() << "its stand-in clamd listens on a Unix domain socket, which Windows has not";
#endif
  SKIP_WITHOUT_ADAPTERS();
  const std::string nul(1, '\0');
  struct Case { std::string what, reply, message; } cases[] = {
      {"two replies", "fd[5]: OK" + nul + "fd[5]: Eicar-Test-Signature FOUND" + nul, "more than the one reply"},
      {"a finding, then more", "fd[5]: Eicar-Test-Signature FOUND" + nul + "fd[5]: OK" + nul, "more than the one reply"},
      {"bytes after the end", "fd[5]: OK" + nul + "\r\n", "more than the one reply"},
      {"a NUL inside", "fd[5]: O" + nul + "K" + nul, "more than the one reply"},
      {"no end", "fd[5]: OK", "the reply was cut short"},
  };
  for (const Case& c : cases) {
    Scratch s;
    put(s, "upload/A.TXT", "nothing to see\r\n");
    put(s, "clamd.conf", testing_support::kFitClamdConfig);
    testing_support::FakeClamd fake(s / "clamd.sock", {c.reply}, 9);
    RunResult r = tool("scan", {s / "upload"}, {{"FILEAREA_CLAMD_SOCKET", s / "clamd.sock"},
                                                {"FILEAREA_CLAMD_CONF", s / "clamd.conf"}});
    EXPECT_EQ(r.exit_code, 126) << c.what << ": " << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(fake.scans(), 1) << c.what;
  }
}

// What the adapters decide before any outside tool runs, the same on every
// host: with no tool on PATH an upload that needs one is untested (0, the
// upload kept whole for the scanner, naming the package), a plain file is
// passed on whole, and a scan cannot work (126).
TEST(Adapters, WithoutTheirToolsTheySayWhatIsMissing) {
  Scratch s;
  fs::create_directories(s.path() / "empty-bin");
  put(s, "full/LEFT.TXT", "old");
  fs::create_directory(s.path() / "work");
  put(s, "plain.txt", "no archive");
  put(s, "a.gz", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + std::string(20, '\0'));
  put(s, "a.lzh", std::string("\x20\x00-lh5-", 7) + std::string(40, '\0'));
  put(s, "infected/COUPON.COM", eicar());
  std::map<std::string, std::string> no_tools = {{"PATH", s / "empty-bin"}};
  struct Case { std::string name; std::vector<std::string> args; int code; std::string message;
               std::vector<std::string> files; } cases[] = {
      {"pkunzip", {s / "a.gz", s / "full"}, 126, "is not empty: it holds LEFT.TXT", {}},
      {"pkunzip", {s / "missing.zip", s / "work"}, 1, "missing.zip does not exist", {}},
      {"pkunzip", {s / "plain.txt", s / "work"}, 0, "", {"plain.txt"}},
      {"pkunzip", {s / "a.gz", s / "work"}, 0, "untested: gzip archive: no tool installed here opens it (package 7zip", {"a.gz"}},
      {"pkunzip", {s / "a.lzh", s / "work"}, 0, "untested: lzh archive: no tool installed here opens it (package lhasa", {"a.lzh"}},
      {"scan", {s / "infected"}, 126, "clamscan is not installed", {}},
  };
  for (const Case& c : cases) {
    fs::remove_all(s.path() / "work");
    fs::create_directory(s.path() / "work");
    RunResult r = tool(c.name, c.args, no_tools);
    EXPECT_EQ(r.exit_code, c.code) << c.message << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(listing(s.path() / "work"), c.files) << c.message;
  }
  EXPECT_EQ(s.read("full/LEFT.TXT"), "old");
}

#ifdef _WIN32
// A stand-in for 7zz.exe, a batch file: its listing names A.TXT; its
// unpacking writes that file (10 bytes), runs `then`, and ends with 7zz's
// words for success.
std::string seven_cmd_stand_in(const std::string& then = "") {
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

// The children of process `parent`.
std::vector<DWORD> children_of(DWORD parent) {
  std::vector<DWORD> ids;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return ids;
  PROCESSENTRY32W e;
  e.dwSize = sizeof e;
  for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e))
    if (e.th32ParentProcessID == parent) ids.push_back(e.th32ProcessID);
  CloseHandle(snap);
  return ids;
}

// On Windows a tool killed from outside (TerminateProcess, taskkill /F) is
// left with the exit code its killer chose, here 0 and 1: the stand-in
// (through its cmd.exe) is ended part-way, after it wrote its file, and
// pkunzip, which has no word of 7zz's for the result, ends with 126.
TEST(Adapters, AToolTerminatedPartWayIsAFaultOfTheMachine) {
  for (UINT code : {0u, 1u}) {
    SCOPED_TRACE("exit code " + std::to_string(code));
    Scratch s;
    put(s, "bin/7zz.cmd", seven_cmd_stand_in("echo waiting>\"" + (s / "waiting") + "\"\r\n"
                                             "%SystemRoot%\\system32\\ping.exe -n 60 127.0.0.1 >nul\r\n"));
    put(s, "a.gz", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + std::string(20, '\0'));
    fs::create_directories(s.path() / "work");
    fs::create_directories(s.path() / "tmp");
    fs::create_directories(s.path() / "run");
    RunOptions o;
    o.cwd = s.path() / "run";
    o.env = {{"PATH", s / "bin"}, {"TMP", s / "tmp"}, {"TMPDIR", s / "tmp"}};
    RunResult r;
    std::thread adapter_run([&] { r = testing_support::run(kTools + "/pkunzip.exe", {s / "a.gz", s / "work"}, o); });
    for (int i = 0; i < 5000 && !fs::exists(s.path() / "waiting"); ++i) testing_support::pause_us(10000);
    EXPECT_TRUE(fs::exists(s.path() / "waiting")) << "the stand-in never ran";
    // The cmd.exe that pkunzip.exe (the one child of this test) started.
    int ended = 0;
    for (DWORD adapter : children_of(GetCurrentProcessId()))
      for (DWORD tool : children_of(adapter)) {
        HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, tool);
        if (h && TerminateProcess(h, code)) ++ended;
        if (h) CloseHandle(h);
      }
    EXPECT_EQ(ended, 1);
    adapter_run.join();
    EXPECT_EQ(r.exit_code, 126) << r.err;
    EXPECT_NE(r.err.find(code == 0 ? "7zz ended with 0 without its \"Everything is Ok\""
                                   : "7zz ended with 1 without a word of why it failed"),
              std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(s.path() / "work"));
    EXPECT_TRUE(fs::is_empty(s.path() / "tmp"));
    EXPECT_TRUE(s.exists("run/toolfail.lst"));
  }
}
#endif

// The whole way through an unpacker, here a stand-in script of the host's
// own for 7zz: its listing names one file, its unpacking writes it into the
// private folder, from where it lands in the work folder, and the private
// folder goes.
TEST(Adapters, UnpackThroughAStandInUnpacker) {
  Scratch s;
#ifdef _WIN32
  const std::string name = "7zz.cmd";
  const std::string stand_in = seven_cmd_stand_in();
#else
  const std::string name = "7zz";
  const std::string stand_in = seven_stand_in();
#endif
  put(s, "bin/" + name, stand_in);
  fs::permissions(s.path() / "bin" / name, fs::perms::owner_all);
  put(s, "a.gz", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + std::string(20, '\0'));
  fs::create_directory(s.path() / "work");
  fs::create_directory(s.path() / "tmp");
  RunResult r = tool("pkunzip", {s / "a.gz", s / "work"},
                     {{"PATH", s / "bin"}, {"TMPDIR", s / "tmp"}, {"TMP", s / "tmp"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(listing(s.path() / "work"), std::vector<std::string>{"A.TXT"});
  EXPECT_EQ(s.read("work/A.TXT").substr(0, 8), "unpacked");
  EXPECT_TRUE(fs::is_empty(s.path() / "tmp"));
}

// With a clamd named, scan uses it and nothing else (here no clamscan is
// on PATH), and the daemon reads the files it is handed, not the folder.
TEST(Scan, ThroughTheNamedClamd) {
  SKIP_WITHOUT_ADAPTERS();
  testing_support::PrivateClamd daemon(CLAMD_PRIVATE, kSignatures);
  ASSERT_TRUE(daemon.ready()) << daemon.why_not();
  Scratch s;
  put_scan_folders(s);
  fs::permissions(s.path() / "infected", fs::perms::owner_all);
  std::map<std::string, std::string> env = {{"FILEAREA_CLAMD_SOCKET", daemon.socket()},
                                            {"FILEAREA_CLAMD_CONF", daemon.config()},
                                            {"PATH", "/nonexistent"}};
  RunResult r = tool("scan", {s / "clean"}, env);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(tool("scan", {s / "empty"}, env).exit_code, 0);
  r = tool("scan", {s / "infected"}, env);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out, (s.path() / "infected" / "DEEP" / "DOWN" / "COUPON.COM").string() +
                       ": Eicar-Test-Signature.UNOFFICIAL FOUND\n");
  r = tool("scan", {"--self-check"}, env);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// A clamd that is named but not there, or goes away part-way through a
// batch, ends scan with 126: never a verdict, never clamscan instead.
TEST(Scan, AClamdThatFailsStopsTheBatch) {
  SKIP_WITHOUT_ADAPTERS();
  Scratch s;
  put(s, "first/README.TXT", "nothing to see\r\n");
  put(s, "second/COUPON.COM", eicar());
#ifdef _WIN32
  const std::string none = "127.0.0.1:1";  // no sockets by path here: a port nothing listens on
#else
  const std::string none = s / "none.sock";
#endif
  std::map<std::string, std::string> env = {{"FILEAREA_CLAMD_SOCKET", none},
                                            {"FILEAREA_SCAN_DB", kSignatures}};
  for (const std::string& arg : {s / "second", std::string("--self-check")}) {
    RunResult r = tool("scan", {arg}, env);
    EXPECT_EQ(r.exit_code, 126) << arg << ": " << r.out << r.err;
    EXPECT_NE(r.err.find("clamd at " + none + ": cannot connect"), std::string::npos) << r.err;
  }

  testing_support::PrivateClamd daemon(CLAMD_PRIVATE, kSignatures);
  ASSERT_TRUE(daemon.ready()) << daemon.why_not();
  env["FILEAREA_CLAMD_SOCKET"] = daemon.socket();
  env["FILEAREA_CLAMD_CONF"] = daemon.config();
  EXPECT_EQ(tool("scan", {"--self-check"}, env).exit_code, 0);
  EXPECT_EQ(tool("scan", {s / "first"}, env).exit_code, 0);
  daemon.kill();
  for (const std::string& arg : {s / "second", std::string("--self-check")}) {
    RunResult r = tool("scan", {arg}, env);
    EXPECT_EQ(r.exit_code, 126) << arg << ": " << r.out << r.err;
    EXPECT_NE(r.err.find("clamd at " + daemon.socket()), std::string::npos) << r.err;
  }
}

// A clamd whose configuration would pass what it has not looked at (no
// alert on limits, limits below the unpack bounds), or whose configuration
// cannot be read, is no scanner for uploads: 126, saying what to change.
TEST(Scan, AClamdThatWouldPassUnscannedFilesStopsTheBatch) {
  SKIP_WITHOUT_ADAPTERS();
  testing_support::PrivateClamd daemon(CLAMD_PRIVATE, kSignatures);
  ASSERT_TRUE(daemon.ready()) << daemon.why_not();
  Scratch s;
  put(s, "upload/COUPON.COM", eicar());
  std::string own = testing_support::read_file(daemon.config());
  // The daemon's own configuration with every line of `key` replaced by one.
  auto with = [&](const std::string& key, const std::string& value) {
    std::string out;
    for (size_t at = 0; at < own.size();) {
      size_t end = own.find('\n', at);
      std::string line = own.substr(at, end - at);
      if (line.rfind(key + " ", 0) != 0) out += line + "\n";
      at = end == std::string::npos ? own.size() : end + 1;
    }
    return out + key + " " + value + "\n";
  };
  struct Case { std::string what, conf, said; } cases[] = {
      {"no alert on limits", with("AlertExceedsMax", "no"), "AlertExceedsMax must be yes"},
      {"Debian's file size limit", with("MaxFileSize", "25M"), "MaxFileSize must be at least"},
      // Appended below the daemon's own line, a raised limit does not count.
      {"a limit set twice", own + "MaxFileSize 4000M\n", "MaxFileSize is set more than once, on lines "},
      {"the broken-executable alert", with("AlertBrokenExecutables", "yes"),
       "AlertBrokenExecutables must be no"},
      {"no such file", "", "cannot read clamd's configuration"},
  };
  for (const Case& c : cases) {
    std::string conf = s / "clamd.conf";
    fs::remove(conf);
    if (!c.conf.empty()) put(s, "clamd.conf", c.conf);
    RunResult r = tool("scan", {s / "upload"}, {{"FILEAREA_CLAMD_SOCKET", daemon.socket()},
                                                {"FILEAREA_CLAMD_CONF", conf}});
    EXPECT_EQ(r.exit_code, 126) << c.what << ": " << r.out << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(conf), std::string::npos) << c.what << ": " << r.err;
  }
}


// --- Verdicts ---------------------------------------------------------------

void le(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A stored zip member as a DOS-era zipper writes it.
struct Stored {
  std::string name, data;
  unsigned made_by = 20;        // version 2.0 on MS-DOS
  uint32_t attributes = 0x20;   // the archive bit
  bool encrypted = false;       // 12 bytes of an encryption header in front
};

// A zip of stored members behind `front` (a program), its offsets counted
// from the start of the file, then `after`.
std::string stored_zip(const std::vector<Stored>& members, const std::string& front = "",
                       const std::string& after = "") {
  archive::ZipBuilder z;
  z.bytes(front);
  for (const Stored& m : members) {
    std::string packed = (m.encrypted ? std::string(12, '\x5A') : "") + m.data;
    archive::ZipFields f = archive::stored_fields(m.name, m.data);
    f.version = 10;
    f.made_by = m.made_by;
    f.flags = m.encrypted ? 1 : 0;
    f.packed = static_cast<uint32_t>(packed.size());
    f.attributes = m.attributes;
    z.member(f, packed);
  }
  return z.finish() + after;
}

// A tar member: its header and its data padded to 512 bytes.
std::string tar_member(const std::string& name, char type, const std::string& data) {
  std::string h(512, '\0');
  h.replace(0, name.size(), name);
  h.replace(100, 7, "0000644");
  char size[12];
  std::snprintf(size, sizeof size, "%011o", static_cast<unsigned>(data.size()));
  h.replace(124, 11, size);
  h.replace(136, 11, "00000000000");
  h[156] = type;
  h.replace(257, 6, std::string("ustar\0", 6));
  h.replace(263, 2, "00");
  unsigned sum = 0;
  for (size_t i = 0; i < 512; ++i) sum += i >= 148 && i < 156 ? ' ' : static_cast<unsigned char>(h[i]);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%06o", sum);
  h.replace(148, 7, std::string(digits, 6) + '\0');
  return h + data + std::string((512 - data.size() % 512) % 512, '\0');
}
std::string tar_end() { return std::string(1024, '\0'); }

// The fields of the verdict line pkunzip appended to `file`.
records_fields verdict_of(const Scratch& s, const std::string& file) {
  records_fields f;
  std::string line = s.exists(file) ? s.read(file) : "";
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

// pkunzip on `upload` (a file of the scratch folder) into an empty work
// folder, its verdict line in verdict.txt; the temporary folder must be
// empty again.
RunResult judge(const Scratch& s, const std::string& upload, std::map<std::string, std::string> env = {}) {
  fs::remove_all(s.path() / "work");
  fs::remove_all(s.path() / "tmp");
  fs::remove(s.path() / "verdict.txt");
  fs::create_directory(s.path() / "work");
  fs::create_directory(s.path() / "tmp");
  env.emplace("TMPDIR", s / "tmp");
  env.emplace("FILEAREA_VERDICT_FILE", s / "verdict.txt");
  RunResult r = tool("pkunzip", {s / upload, s / "work"}, env);
  EXPECT_TRUE(fs::is_empty(s.path() / "tmp")) << upload;
  return r;
}

// What DOS-era uploads hold that a strict reading took for damage: each is
// unpacked, on the fast path where every tool reads it alike.
TEST(Pkunzip, WhatDosEraUploadsHoldIsNoFault) {
  SKIP_WITHOUT_ADAPTERS();
  Scratch s;
  const std::string a = "a text\r\n", b = "another text\r\n";
  const std::string small_zip = stored_zip({{"A.TXT", a}});
  const std::string advert = std::string(300, '-') + "\r\nCall our board at 1-800-555-0199!\r\n";
  struct Case { std::string what, upload; int code; std::vector<std::string> files; std::string way; } cases[] = {
      // A text member that holds the bytes of a zip is no archive to open.
      {"text member holding a zip", stored_zip({{"FILE_ID.DIZ", b}, {"VENDINFO.DIZ", "header\r\n" + small_zip}}),
       0, {"FILE_ID.DIZ", "VENDINFO.DIZ"}, "fast"},
      // The high half of a DOS zipper's attributes is junk, here a link's
      // and a device's mode.
      {"DOS attribute junk", stored_zip({{"A.TXT", a, 20, 0xA1B20020}, {"B.TXT", b, 0, 0x21A40020}}),
       0, {"A.TXT", "B.TXT"}, "fast"},
      {"DOS attribute junk inside", stored_zip({{"INNER.ZIP", stored_zip({{"A.TXT", a, 20, 0x7EA24C20}})}}),
       0, {"A.TXT"}, "fast"},
      // A board's advertisement after an inner zip's end record: unzip
      // finds the zip, and what every tool writes is scanned.
      {"inner zip with trailing text", stored_zip({{"INNER.ZIP", stored_zip({{"A.TXT", a}}, "", advert)}}),
       0, {"A.TXT"}, "slow"},
      {"XMODEM padding", stored_zip({{"A.TXT", a}}, "", std::string(100, '\x1A')), 0, {"A.TXT"}, "fast"},
      {"a sector's NULs", stored_zip({{"A.TXT", a}}, "", std::string(300, '\0')), 0, {"A.TXT"}, "fast"},
      // A self-extractor inside whose encrypted member no tool can write:
      // kept whole for the scanner, its other member unpacked.
      {"inner encrypted self-extractor",
       stored_zip({{"COMP.EXE", stored_zip({{"ALL.BAT", "@echo off\r\n", 20, 0x20, true}, {"B.TXT", b}},
                                           "MZ" + std::string(200, '\x90'))}}),
       0, {"B.TXT", "COMP.EXE"}, "fast"},
  };
  for (const Case& c : cases) {
    s.write("up.zip", c.upload);
    RunResult r = judge(s, "up.zip");
    EXPECT_EQ(r.exit_code, c.code) << c.what << ": " << r.err;
    EXPECT_EQ(listing(s.path() / "work"), c.files) << c.what;
    records_fields v = verdict_of(s, "verdict.txt");
    ASSERT_GE(v.size(), 6u) << c.what;
    EXPECT_EQ(v[3], "unpacked") << c.what;
    EXPECT_EQ(v[4], "zip") << c.what;
    EXPECT_EQ(v[5], c.way) << c.what << ": " << (v.size() > 7 ? v[7] : "");
  }
  // The text member is written as it is, the zip bytes in it too.
  s.write("up.zip", cases[0].upload);
  judge(s, "up.zip");
  EXPECT_EQ(s.read("work/VENDINFO.DIZ"), "header\r\n" + small_zip);
}

// Where the real area of the DOS years is there: its uploads with inner
// rars, one that unar unpacks (tcap30.zip), one of which unar fails
// members that are whole (VBX104C.ZIP: untested, the upload kept whole).
TEST(Pkunzip, InnerRarsOfARealArea) {
  SKIP_WITHOUT_ADAPTERS();
  fs::path area;
  for (const char* at : {REAL_AREA_IN_TREE, REAL_AREA_BESIDE_TREE})
    if (fs::exists(fs::path(at) / "tcap30.zip")) area = at;
  if (area.empty()) GTEST_SKIP() << "no real area at " << REAL_AREA_IN_TREE << " or " << REAL_AREA_BESIDE_TREE;
  Scratch s;
  fs::copy_file(area / "tcap30.zip", s.path() / "tcap30.zip");
  fs::copy_file(area / "VBX104C.ZIP", s.path() / "VBX104C.ZIP");
#ifdef _WIN32
  // No Windows build of unar is used: an inner rar is untested there.
  RunResult w = judge(s, "tcap30.zip");
  EXPECT_EQ(w.exit_code, 0) << w.err;
  EXPECT_NE(w.err.find("API.RAR untested: rar archive: no tool installed here opens it (package unar"),
            std::string::npos) << w.err;
  EXPECT_EQ(s.read("work/tcap30.zip"), s.read("tcap30.zip"));
  return;
#endif
  installed("unar", "unar");
  RunResult r = judge(s, "tcap30.zip");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  records_fields v = verdict_of(s, "verdict.txt");
  ASSERT_GE(v.size(), 6u);
  EXPECT_EQ(v[3], "unpacked");
  EXPECT_EQ(v[5], "slow");
  std::vector<std::string> files = listing(s.path() / "work");
  // TCAP.COM and READ.ME, and what API.RAR held in its place.
  EXPECT_EQ(std::find(files.begin(), files.end(), "API.RAR"), files.end());
  EXPECT_NE(std::find(files.begin(), files.end(), "TCAP.COM"), files.end()) << r.err;
  EXPECT_GT(files.size(), 2u) << r.err;

  r = judge(s, "VBX104C.ZIP");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("COLOR.RAR untested: rar archive"), std::string::npos) << r.err;
  v = verdict_of(s, "verdict.txt");
  ASSERT_GE(v.size(), 7u);
  EXPECT_EQ(v[3], "untested");
  EXPECT_EQ(v[4], "rar");  // the format no tool here tested
  EXPECT_EQ(v[6], "unar");
  EXPECT_EQ(s.read("work/VBX104C.ZIP"), s.read("VBX104C.ZIP"));
}

// An upload that no tool opens as an archive, and whose name and first
// bytes claim none, is passed on as it is for the scanner: the test file
// uploaded as VIRUS.COM is found infected. A name that claims a format the
// file is not is damaged.
TEST(Pkunzip, AnUploadThatIsNoArchiveIsScannedAsItIs) {
  SKIP_WITHOUT_ADAPTERS();
  Scratch s;
  s.write("README.TXT", "Read me first.\r\n");
  s.write("VIRUS.COM", eicar());
  s.write("PROGRAM.EXE", "MZ" + std::string(1000, '\x90') + "PK\3\4 no member");
  s.write("FAKE.ZIP", "Read me first.\r\n");
  s.write("FAKE.LZH", "Read me first.\r\n");
  s.write("FAKE.GZ", "Read me first.\r\n");
  struct Case { std::string upload; int code; std::string outcome; } cases[] = {
      {"README.TXT", 0, "plain"},
      {"VIRUS.COM", 0, "plain"},
      {"PROGRAM.EXE", 0, "plain"},
      {"FAKE.ZIP", 1, "damaged"},
      // (lhasa ends with 0 and no word on a file that is no lzh.)
      {"FAKE.LZH", 1, "damaged"},
      {"FAKE.GZ", 1, "damaged"},
  };
  for (const Case& c : cases) {
    RunResult r = judge(s, c.upload);
    EXPECT_EQ(r.exit_code, c.code) << c.upload << ": " << r.err;
    records_fields v = verdict_of(s, "verdict.txt");
    ASSERT_GE(v.size(), 4u) << c.upload;
    EXPECT_EQ(v[3], c.outcome) << c.upload;
    if (c.code == 0) {
      EXPECT_EQ(listing(s.path() / "work"), std::vector<std::string>{c.upload});
      EXPECT_EQ(s.read("work/" + c.upload), s.read(c.upload)) << c.upload;
    } else {
      EXPECT_TRUE(listing(s.path() / "work").empty()) << c.upload;
      EXPECT_NE(r.err.find("no tool opens it"), std::string::npos) << r.err;
    }
  }
  // Inside an archive, a member whose name claims a format it is not stays
  // as it is, for the scanner.
  s.write("outer.zip", stored_zip({{"VIRUS.LZH", eicar()}, {"VIRUS.GZ", eicar()}, {"VIRUS.ZIP", eicar()}}));
  RunResult r = judge(s, "outer.zip");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(listing(s.path() / "work"), (std::vector<std::string>{"VIRUS.GZ", "VIRUS.LZH", "VIRUS.ZIP"}));
  for (const char* name : {"VIRUS.GZ", "VIRUS.LZH", "VIRUS.ZIP"}) EXPECT_EQ(s.read(std::string("work/") + name), eicar());
#ifndef _WIN32
  installed("clamscan", "clamav");
  judge(s, "VIRUS.COM");
  RunResult scanned = tool("scan", {s / "work"}, {{"FILEAREA_SCAN_DB", kSignatures}});
  EXPECT_EQ(scanned.exit_code, 1) << scanned.err;
  EXPECT_NE(scanned.out.find("VIRUS.COM: Eicar-Test-Signature"), std::string::npos) << scanned.out;
#endif
}

// A format told by its signature that no tool here opens is untested: the
// upload written whole, exit 0, the verdict line naming it and the batch
// line it was tested for.
TEST(Pkunzip, AFormatNoToolOpensIsUntested) {
  SKIP_WITHOUT_ADAPTERS();
  Scratch s;
  std::string ace(7, '\0');
  ace += "**ACE**" + std::string(40, '\x01');
  s.write("NEW.ACE", ace);
  RunResult r = judge(s, "NEW.ACE", {{"FILEAREA_BATCH_LINE", "12"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("untested: ace archive"), std::string::npos) << r.err;
  EXPECT_EQ(listing(s.path() / "work"), std::vector<std::string>{"NEW.ACE"});
  EXPECT_EQ(s.read("work/NEW.ACE"), ace);
  records_fields v = verdict_of(s, "verdict.txt");
  ASSERT_EQ(v.size(), 8u);
  EXPECT_EQ(v[0], "verdict");
  EXPECT_EQ(v[1], "12");
  EXPECT_EQ(v[2], s / "NEW.ACE");
  EXPECT_EQ(v[3], "untested");
  EXPECT_EQ(v[4], "ace");
}

// What once made 7zz's summary disagree with what it wrote, and stopped
// the batch as a fault of the machine, is a verdict on the upload.
TEST(Pkunzip, WhatAToolMakesOfAnUploadIsAVerdictOnIt) {
  SKIP_WITHOUT_ADAPTERS();
  Scratch s;
  const std::string a = "a text\r\n";
  struct Case { std::string what, bytes; } cases[] = {
      {"a folder entry with data", tar_member("DIR/", '5', "hidden data\r\n") + tar_member("A.TXT", '0', a) + tar_end()},
      {"a dumpdir member", tar_member("DIR/", 'D', std::string("AFILE\0\0", 7)) + tar_member("A.TXT", '0', a) + tar_end()},
      {"a pax global header alone", tar_member("pax_global_header", 'g', "20 comment=nothing\n") + tar_end()},
  };
  for (const Case& c : cases) {
    s.write("up.tar", c.bytes);
    RunResult r = judge(s, "up.tar");
    EXPECT_NE(r.exit_code, 126) << c.what << ": " << r.err;
    records_fields v = verdict_of(s, "verdict.txt");
    ASSERT_GE(v.size(), 4u) << c.what << ": " << r.err;
    EXPECT_TRUE(v[3] == "unpacked" || v[3] == "damaged") << c.what << ": " << v[3];
    if (r.exit_code == 0 && c.bytes.find("A.TXT") != std::string::npos) {
      std::vector<std::string> files = listing(s.path() / "work");
      EXPECT_NE(std::find(files.begin(), files.end(), "A.TXT"), files.end()) << c.what;
    }
  }
  // The 7z that 7-Zip leaves when its last file is deleted.
  std::string seven = linux_installed("7zz", "7zip");
  put(s, "src/A.TXT", a);
  testing_support::run_linux(seven, {"a", "-bd", (s / "empty.7z"), (s / "src/A.TXT")});
  testing_support::run_linux(seven, {"d", "-bd", (s / "empty.7z"), "A.TXT"});
  ASSERT_TRUE(s.exists("empty.7z"));
  RunResult r = judge(s, "empty.7z");
  EXPECT_NE(r.exit_code, 126) << r.err;
  EXPECT_GE(verdict_of(s, "verdict.txt").size(), 4u) << r.err;
}

// The formats of a DOS-era area beside zip, each made here by its own
// tool: unpacked when sound, at the top and inside a zip; damaged when a
// packed byte is changed. (On Windows their tools are not used: untested.)
TEST(Pkunzip, EveryFormatOfTheEraIsTestedByItsTools) {
  SKIP_WITHOUT_ADAPTERS();
#ifdef _WIN32
  GTEST_SKIP() << "the tools of these formats have no Windows builds here: their uploads are untested";
#endif
  Scratch s;
  const std::string a = text_a();
  put(s, "src/A.TXT", a);
  auto make = [&](const std::string& program, const std::string& package, std::vector<std::string> args,
                  const std::string& out = "") {
    testing_support::RunOptions o;
    o.cwd = s.path() / "src";
    RunResult r = testing_support::run(linux_installed(program, package), args, o);
    EXPECT_EQ(r.exit_code, 0) << program << ": " << r.err;
    if (!out.empty()) testing_support::write_file(s.path() / out, r.out);
  };
  make("arc", "arc", {"a", (s.path() / "up.arc").string(), "A.TXT"});
  make("gzip", "gzip", {"-c", "A.TXT"}, "up.gz");
  make("bzip2", "bzip2", {"-c", "A.TXT"}, "up.bz2");
  make("xz", "xz-utils", {"-c", "A.TXT"}, "up.xz");
  make("xz", "xz-utils", {"--format=lzma", "-c", "A.TXT"}, "up.lzma");
  make("zstd", "zstd", {"-q", "-c", "A.TXT"}, "up.zst");
  make("compress", "ncompress", {"-c", "A.TXT"}, "up.Z");
  make("arj", "arj", {"a", (s.path() / "up.arj").string(), "A.TXT"});
  struct Case { std::string upload, format; } cases[] = {
      {"up.arc", "arc"}, {"up.gz", "gzip"}, {"up.bz2", "bzip2"}, {"up.xz", "xz"},
      {"up.lzma", "lzma"}, {"up.zst", "zstd"}, {"up.Z", "compress"}, {"up.arj", "arj"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(s.exists(c.upload)) << c.upload;
    std::string bytes = s.read(c.upload);
    RunResult r = judge(s, c.upload);
    EXPECT_EQ(r.exit_code, 0) << c.upload << ": " << r.err;
    records_fields v = verdict_of(s, "verdict.txt");
    ASSERT_GE(v.size(), 6u) << c.upload;
    EXPECT_EQ(v[3], "unpacked") << c.upload;
    EXPECT_EQ(v[4], c.format) << c.upload;
    bool found = false;
    for (const auto& e : fs::directory_iterator(s.path() / "work"))
      found = found || testing_support::read_file(e.path()) == a;
    EXPECT_TRUE(found) << c.upload << ": " << testing::PrintToString(listing(s.path() / "work"));
    // Inside a zip, found by its name.
    s.write("outer.zip", stored_zip({{"INNER" + c.upload.substr(2), bytes}}));
    r = judge(s, "outer.zip");
    EXPECT_EQ(r.exit_code, 0) << c.upload << " inside: " << r.err;
    found = false;
    for (const auto& e : fs::directory_iterator(s.path() / "work"))
      found = found || testing_support::read_file(e.path()) == a;
    EXPECT_TRUE(found) << c.upload << " inside: " << testing::PrintToString(listing(s.path() / "work"));
    // A packed byte changed, past the headers.
    std::string flipped = bytes;
    size_t at = bytes.size() * 2 / 3;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x55);
    s.write("flipped" + c.upload.substr(2), flipped);
    r = judge(s, "flipped" + c.upload.substr(2));
    EXPECT_EQ(r.exit_code, 1) << c.upload << " flipped: " << r.err;
    EXPECT_NE(r.err.find("no tool unpacked it whole"), std::string::npos) << c.upload << " flipped: " << r.err;
    EXPECT_TRUE(listing(s.path() / "work").empty()) << c.upload << " flipped";
  }
}

// Bytes that one extractor writes and another does not: each upload
// holds the test string where only some tool finds it, and what that tool
// writes is among the files for the scanner; or no tool unpacks it whole
// and it is damaged, nothing passed on.
TEST(Pkunzip, NoBytesThatAnyToolWritesPassUnseen) {
  SKIP_WITHOUT_ADAPTERS();
#ifdef _WIN32
  GTEST_SKIP() << "built with the Linux machine's 7zz, gzip and bsdtar's behaviour";
#endif
  Scratch s;
  const std::string clean = "nothing to see here\r\n";
  struct Case { std::string what, upload; int code; };
  std::vector<Case> cases;
  // A shrunk member whose packed data runs past its declared size.
  {
    std::string packed = archive::zip_shrunk(clean + eicar());
    // The member as shrunk: method 1, the packed bytes, the size of `clean`.
    archive::ZipFields f = archive::stored_fields("A.TXT", clean);
    f.version = 10;
    f.method = 1;
    f.packed = static_cast<uint32_t>(packed.size());
    f.attributes = 0x20;
    std::string up = archive::ZipBuilder().member(f, packed).finish();
    // Its CRC is of the declared bytes: unzip, which writes the rest, and
    // 7zz fail it.
    cases.push_back({"shrunk data past the size", up, 1});
  }
  // An lzh stored member longer than its size (7zz writes all of it).
  {
    std::string data = clean + eicar(), h = "-lh0-";
    le(h, static_cast<uint32_t>(data.size()), 4);
    le(h, static_cast<uint32_t>(clean.size()), 4);
    le(h, 0x21210000, 4);
    h += std::string("\x20\x00\x05", 3) + "A.TXT";
    unsigned crc = 0;
    for (unsigned char c : data) {
      crc ^= c;
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1) ? 0xA001u : 0u);
    }
    le(h, crc, 2);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    cases.push_back({"an lzh stored member longer than its size",
                     std::string(1, static_cast<char>(h.size())) + static_cast<char>(sum & 0xFF) + h + data + '\0', 0});
  }
  // A tar in the extra field of a zip's first local header: the first 512
  // bytes are both headers (bsdtar writes the tar's member).
  {
    std::string readme = "read me\r\n";
    std::string tar = tar_member("X", '0', eicar());
    archive::ZipPiece p{archive::stored_fields("README.TXT", readme), readme};
    p.fields.version = 10;
    p.fields.attributes = 0x20;
    // Behind the local header and its name (40 bytes), an extra field
    // (id 5A5Ah) of the rest of the tar header, its member and its end.
    std::string rest = tar.substr(44) + tar_end();
    p.local = p.fields;
    p.local->extra = "\x5A\x5A";
    le(p.local->extra, static_cast<uint32_t>(rest.size()), 2);
    p.local->extra += rest;
    std::string up = archive::ZipBuilder().member(p).finish();
    up.replace(148, 8, "        ");
    unsigned sum = 0;
    for (unsigned char c : up.substr(0, 512)) sum += c;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06o", sum);
    up.replace(148, 7, std::string(digits, 6) + '\0');
    cases.push_back({"a tar in a zip's extra field", up, 0});
  }
  // A gzip whose header's extra field holds a whole zip (unzip finds it).
  {
    put(s, "src/CLEAN.TXT", clean);
    testing_support::RunOptions o;
    o.cwd = s.path() / "src";
    RunResult gz = testing_support::run(linux_installed("gzip", "gzip"), {"-c", "CLEAN.TXT"}, o);
    ASSERT_EQ(gz.exit_code, 0);
    std::string inner = stored_zip({{"EICAR.COM", eicar()}});
    std::string field = "ZZ";
    le(field, static_cast<uint32_t>(inner.size()), 2);
    field += inner;
    std::string up = gz.out.substr(0, 10);
    up[3] = static_cast<char>(up[3] | 4);
    le(up, static_cast<uint32_t>(field.size()), 2);
    up += field + gz.out.substr(10);
    // (gzip names the member in the header: the name follows FEXTRA.)
    cases.push_back({"a gzip holding a zip in its header", up, 0});
  }
  // A 7z in a self-extractor's program part, a zip after it.
  {
    put(s, "src/EICAR.COM", eicar());
    RunResult made = testing_support::run_linux(linux_installed("7zz", "7zip"),
                                                {"a", "-bd", s / "inner.7z", s / "src/EICAR.COM"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    std::string front = "MZ" + std::string(200, '\x90') + s.read("inner.7z");
    cases.push_back({"a 7z in a self-extractor's program", stored_zip({{"README.TXT", clean}}, front), 0});
  }
  for (const Case& c : cases) {
    s.write("up.bin", c.upload);
    RunResult r = judge(s, "up.bin");
    EXPECT_EQ(r.exit_code, c.code) << c.what << ": " << r.err;
    if (c.code != 0) {
      EXPECT_NE(r.err.find("is damaged"), std::string::npos) << c.what << ": " << r.err;
      EXPECT_TRUE(listing(s.path() / "work").empty()) << c.what;
      continue;
    }
    bool seen = false;
    for (const auto& e : fs::directory_iterator(s.path() / "work"))
      seen = seen || testing_support::read_file(e.path()).find(eicar()) != std::string::npos;
    EXPECT_TRUE(seen) << c.what << ": " << testing::PrintToString(listing(s.path() / "work")) << r.err;
  }
}

#ifndef _WIN32
// A tool that crashes on the upload's bytes is run once more before it is
// believed; an upload whose only tool crashes is untested, never damaged
// and never a fault of the machine.
TEST(Adapters, AnUploadWhoseOnlyToolCrashesIsUntested) {
  SKIP_WITHOUT_ADAPTERS();
  Scratch s;
  stand_in(s, "7zz", "case $1 in l) exit 0;; esac\necho run >>\"$RUNS\"\nkill -SEGV $$\n");
  fs::copy_file(corpus() / "good.7z", s.path() / "good.7z");
  RunResult r = judge(s, "good.7z", {{"PATH", s / "bin"}, {"RUNS", s / "runs.txt"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("untested: 7z archive: 7zz crashed (signal 11)"), std::string::npos) << r.err;
  EXPECT_EQ(s.read("runs.txt"), "run\nrun\n");
  EXPECT_EQ(listing(s.path() / "work"), std::vector<std::string>{"good.7z"});
  records_fields v = verdict_of(s, "verdict.txt");
  ASSERT_GE(v.size(), 4u);
  EXPECT_EQ(v[3], "untested");
}
#endif

// The samples of the old formats (archive/testing/make-old-formats.py):
// the sound ones unpacked, the damaged ones damaged, the formats no tool
// here opens untested, a `..` name refused in every format, and each
// crafted file's test string among what pkunzip writes, whichever tool
// alone finds it.
TEST(Pkunzip, TheOldFormatsGetTheirToolsVerdicts) {
  SKIP_WITHOUT_ADAPTERS();
#ifdef _WIN32
  GTEST_SKIP() << "the tools of these formats have no Windows builds here";
#endif
  static Scratch made;
  RunResult r = testing_support::run_linux(linux_installed("python3", "python3"),
                                           {MAKE_OLD_FORMATS, made.path().string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  struct Case { std::string sample; int code; std::string outcome; } cases[] = {
      {"good.arc", 0, "unpacked"}, {"good.zoo", 0, "unpacked"}, {"good.Z", 0, "unpacked"},
      {"good.lzma", 0, "unpacked"}, {"good.zst", 0, "unpacked"},
      {"lzh-sfx.exe", 0, "unpacked"}, {"arj-sfx.exe", 0, "unpacked"},
      {"arc-cut.arc", 1, "damaged"}, {"arc-flipped.arc", 1, "damaged"}, {"zoo-cut.zoo", 1, "damaged"},
      {"zoo-flipped.zoo", 1, "damaged"}, {"Z-flipped.Z", 1, "damaged"}, {"lzma-cut.lzma", 1, "damaged"},
      {"lzma-flipped.lzma", 1, "damaged"}, {"zst-cut.zst", 1, "damaged"}, {"zst-flipped.zst", 1, "damaged"},
      {"lzh-sfx-flipped.exe", 1, "damaged"}, {"arj-sfx-cut.exe", 1, "damaged"},
      // compress has no length or CRC: what its tools write of a cut file
      // is what there is, and it is scanned.
      {"Z-cut.Z", 0, "unpacked"},
      {"sig-ace2.ace", 0, "untested"}, {"ace1-headers.ace", 0, "untested"}, {"sig-ha.ha", 0, "untested"},
      {"sig-sqz.sqz", 0, "untested"}, {"sig-uc2.uc2", 0, "untested"},
      {"names-dots.zip", 1, "damaged"}, {"names-dots.tar", 1, "damaged"}, {"names-dots.lzh", 1, "damaged"},
      {"names-dots.arc", 1, "damaged"}, {"names-dots.zoo", 1, "damaged"},
      {"names-absolute.tar", 0, "unpacked"}, {"names-same.arc", 0, "unpacked"},
      {"7z-in-stub-v.exe", 0, "unpacked"}, {"arj-and-tar-v.arj", 0, "unpacked"},
      {"gzip-holds-zip-v.gz", 0, "unpacked"}, {"lzh-stored-longer-v.lzh", 0, "unpacked"},
      {"lzh2-long-header-v.lzh", 0, "unpacked"}, {"pax-sparse-v.tar", 0, "unpacked"},
      {"tar-in-zip-extra-v.zip", 0, "unpacked"}, {"folder-data-v.zip", 0, "unpacked"},
      {"names-kinds-v.tar", 1, "damaged"},
  };
  Scratch s;
  for (const Case& c : cases) {
    ASSERT_TRUE(fs::exists(made.path() / c.sample)) << c.sample;
    fs::copy_file(made.path() / c.sample, s.path() / c.sample, fs::copy_options::overwrite_existing);
    RunResult u = judge(s, c.sample);
    EXPECT_EQ(u.exit_code, c.code) << c.sample << ": " << u.err;
    records_fields v = verdict_of(s, "verdict.txt");
    ASSERT_GE(v.size(), 4u) << c.sample;
    EXPECT_EQ(v[3], c.outcome) << c.sample << ": " << u.err;
    if (c.sample.starts_with("names-dots")) {
      EXPECT_NE(u.err.find("whose name leads out of its folder"), std::string::npos) << c.sample << ": " << u.err;
    }
    if (c.outcome == "untested") {
      EXPECT_EQ(listing(s.path() / "work"), std::vector<std::string>{c.sample});
    }
    if (c.code == 0 && c.sample.find("-v.") != std::string::npos) {
      bool seen = false;
      for (const auto& e : fs::directory_iterator(s.path() / "work"))
        seen = seen || testing_support::read_file(e.path()).find(eicar()) != std::string::npos;
      EXPECT_TRUE(seen) << c.sample << ": " << testing::PrintToString(listing(s.path() / "work"));
    }
  }
}

// What a tool says is read where only its own words stand: a member's name
// that holds a tool's words for a missing password or a file that is no
// archive speaks for no tool.
TEST(Pkunzip, NamesNeverSpeakForATool) {
  SKIP_WITHOUT_ADAPTERS();
  Scratch s;
  // A stored member whose CRC is wrong: damaged, whatever its name says.
  auto bad_crc = [](std::string z) {
    for (size_t at : {size_t{14}, z.find(std::string("PK\1\2", 4)) + 16}) z[at] = static_cast<char>(z[at] ^ 1);
    return z;
  };
  struct Case { std::string what, upload; } cases[] = {
      {"a name with a password's words",
       bad_crc(stored_zip({{"A Wrong password Incorrect passphrase incorrect password", "some text\r\n"}}))},
      {"an inner zip named as no archive",
       stored_zip({{"Cannot open the file as is not an archive.zip",
                    bad_crc(stored_zip({{"A.TXT", "some text\r\n"}}))}})},
  };
  for (const Case& c : cases) {
    s.write("up.zip", c.upload);
    RunResult r = judge(s, "up.zip");
    EXPECT_EQ(r.exit_code, 1) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find("no tool unpacked it whole"), std::string::npos) << c.what << ": " << r.err;
    EXPECT_TRUE(listing(s.path() / "work").empty()) << c.what;
  }
}

// A member whose name leads out of its folder is refused in every format,
// and nothing lands outside the work folder.
TEST(Pkunzip, NoNameLeadsOutOfItsFolderInAnyFormat) {
  SKIP_WITHOUT_ADAPTERS();
  Scratch s;
  const std::string a = "a text\r\n";
  s.write("dots.tar", tar_member("../../OUT.TXT", '0', a) + tar_end());
  put(s, "src/OUT.TXT", a);
  std::string bsdtar = linux_installed("bsdtar", "libarchive-tools");
  RunResult made = testing_support::run_linux(
      bsdtar, {"-c", "--format", "7zip", "-f", s / "dots.7z", "-C", s / "src", "-P", "-s", ",^,../../,", "OUT.TXT"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  for (std::string upload : {"dots.tar", "dots.7z"}) {
    RunResult r = judge(s, upload);
    EXPECT_EQ(r.exit_code, 1) << upload << ": " << r.err;
    EXPECT_NE(r.err.find("leads out of its folder"), std::string::npos) << upload << ": " << r.err;
    EXPECT_TRUE(listing(s.path() / "work").empty()) << upload;
    EXPECT_FALSE(s.exists("OUT.TXT")) << upload;
    EXPECT_FALSE(fs::exists(s.path().parent_path() / "OUT.TXT")) << upload;
  }
}

}  // namespace
