// The tool adapters with the real unpacker and scanner.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::Scratch;

// Both folders come in as string-literal macros from the build. tool() starts the adapters by
// their path here, so a test can replace PATH and still start the adapter itself.
const std::string kTools = TOOLS_DIR;
const std::string kSignatures = std::string(SAMPLE_DIR) + "/eicar.hdb";

// The standard antivirus test string, put together at run time.
std::string eicar() {
  return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
}

// Writes a file, making its folders.
void put(const Scratch& s, const std::string& name, const std::string& bytes) {
  // create_directories accepts folders that are already there, so several files can share one.
  fs::create_directories((s.path() / name).parent_path());
  s.write(name, bytes);
}

// Asks the shell where a program is along PATH. A missing one is recorded as a failure and gives
// "", but the caller goes on; the Scan tests call this for that check alone and drop the path.
std::string installed(const std::string& program, const std::string& package) {
  RunResult r = testing_support::run("/bin/sh", {"-c", "command -v " + program});
  // With no newline, find gives npos and substr takes all the output; no output gives "".
  std::string path = r.out.substr(0, r.out.find('\n'));
  if (path.empty())
    ADD_FAILURE() << program << " is not installed (Debian package " << package
                  << "; scripts/test.sh installs it)";
  return path;
}

RunResult tool(const std::string& name, const std::vector<std::string>& args,
               std::map<std::string, std::string> env = {}) {
  RunOptions o;
  o.env = std::move(env);
  return testing_support::run(kTools + "/" + name, args, o);
}

// Packs the files under `from` (names as bsdtar is given them, with -s
// rewriting them) into a zip archive.
void pack(const std::string& archive, const fs::path& from, const std::vector<std::string>& names,
          const std::string& rewrite = "") {
  // With -C the names are looked up, and stored, relative to `from`.
  std::vector<std::string> args = {"-c", "--format", "zip", "-f", archive, "-C", from.string()};
  // -P keeps the absolute and .. names that bsdtar would otherwise alter or refuse. The first
  // character of `rewrite` is its delimiter: ",^,../../," turns A.TXT into ../../A.TXT.
  if (!rewrite.empty()) args.insert(args.end(), {"-P", "-s", rewrite});
  args.insert(args.end(), names.begin(), names.end());
  RunResult r = testing_support::run(installed("bsdtar", "libarchive-tools"), args);
  // A fatal assertion returns from pack() only; the calling test still runs on.
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

// Names everything below `dir`, relative to it, folders with a / at the end. Links are listed but
// not entered, so a link left behind would show. Sorted, because the iteration order is
// unspecified.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    names.push_back(fs::relative(e.path(), dir).string() + (e.is_directory() ? "/" : ""));
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Pkunzip, UnpacksWithFoldersFlattened) {
  Scratch s;
  put(s, "src/README.TXT", "readme");
  put(s, "src/DATA/LEVELS/ONE.DAT", "one");
  put(s, "src/DATA/SAME.TXT", "first");
  put(s, "src/OTHER/SAME.TXT", "second");
  // Without -L, bsdtar stores this as a link, not as the contents of /etc.
  fs::create_directory_symlink("/etc", s.path() / "src/LINK");
  pack(s / "a.zip", s.path() / "src", {"README.TXT", "DATA", "OTHER", "LINK"});
  fs::create_directories(s.path() / "work/new");
  RunResult r = tool("pkunzip", {s / "a.zip", s / "work/new"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Every file directly in the folder; a name taken twice gets .1, so no
  // file hides another from the scanner; links are left out.
  EXPECT_EQ(listing(s.path() / "work/new"),
            (std::vector<std::string>{"ONE.DAT", "README.TXT", "SAME.TXT", "SAME.TXT.1"}));
  EXPECT_EQ(s.read("work/new/ONE.DAT"), "one");
  // Which SAME.TXT comes first depends on the order in the archive, so the contents are compared
  // sorted: either may hold the .1 name.
  std::vector<std::string> same = {s.read("work/new/SAME.TXT"), s.read("work/new/SAME.TXT.1")};
  std::sort(same.begin(), same.end());
  EXPECT_EQ(same, (std::vector<std::string>{"first", "second"}));
}

TEST(Pkunzip, DamagedOrUnreadableArchivesFail) {
  Scratch s;
  put(s, "src/BIG.TXT", std::string(20000, 'x') + "end");
  put(s, "src/SMALL.TXT", "small");
  pack(s / "good.zip", s.path() / "src", {"BIG.TXT", "SMALL.TXT"});
  std::string good = s.read("good.zip");
  std::string bit_flipped = good;
  // A byte inside BIG.TXT's packed data, after its local header.
  auto le16 = [&](size_t at) { return static_cast<unsigned char>(good[at]) | static_cast<unsigned char>(good[at + 1]) << 8; };
  // A zip local header has 30 fixed bytes, with the name's length at 26 and the extra field's at
  // 28; both follow it. BIG.TXT is packed first, so its header starts at 0: its 7-byte name and,
  // say, no extra field would put the data at 37.
  size_t data = 30 + le16(26) + le16(28);
  // XOR with a nonzero value is sure to change the byte, whatever it was.
  bit_flipped[data + 10] = static_cast<char>(bit_flipped[data + 10] ^ 0x55);
  // `bytes` only tells whether up.zip is made at all: null leaves it missing, "" writes `content`,
  // which may itself be empty.
  struct Case { std::string name; const char* bytes; std::string content; } cases[] = {
      {"cut off", "", good.substr(0, good.size() / 2)},
      {"bit flipped", "", bit_flipped},
      {"not an archive", "", "just some text\r\n"},
      {"empty", "", ""},
      {"missing", nullptr, ""},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so nothing left by one can count against the next.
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
  Scratch s;
  put(s, "src/A.TXT", "a");
  // Stored as ../../A.TXT. Unpacked from w1/work that would land in the scratch folder itself, two
  // levels up, where the checks below can see it.
  pack(s / "up.zip", s.path() / "src", {"A.TXT"}, ",^,../../,");
  // Commas as delimiters let the path's slashes stand unescaped.
  pack(s / "abs.zip", s.path() / "src", {"A.TXT"}, ",^," + (s.path() / "outside").string() + "/,");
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

TEST(Pkunzip, UsageAndSelfCheck) {
  EXPECT_EQ(tool("pkunzip", {}).exit_code, 2);
  EXPECT_EQ(tool("pkunzip", {"only-one"}).exit_code, 2);
  RunResult r = tool("pkunzip", {"--self-check"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The adapter starts but finds no unzip, which must give 126, apart from 1 for a bad archive and
  // 2 for wrong usage.
  r = tool("pkunzip", {"--self-check"}, {{"PATH", "/nonexistent"}});
  EXPECT_EQ(r.exit_code, 126);
  EXPECT_NE(r.err.find("unzip is not installed (Debian package unzip)"), std::string::npos)
      << r.err;
}

TEST(Scan, FindsTheTestFileAndPassesCleanFolders) {
  installed("clamscan", "clamav");
  Scratch s;
  put(s, "clean/README.TXT", "nothing to see\r\n");
  // The length is needed: the first byte is NUL, so without it the string would be empty.
  put(s, "clean/SUB/DATA.BIN", std::string("\x00\x01\x02", 3));
  put(s, "infected/README.TXT", "nothing to see\r\n");
  // Two folders down, so the scan must go into subfolders to find it.
  put(s, "infected/DEEP/DOWN/COUPON.COM", eicar());
  fs::create_directory(s.path() / "empty");
  std::map<std::string, std::string> db = {{"FILEAREA_SCAN_DB", kSignatures}};
  EXPECT_EQ(tool("scan", {s / "clean"}, db).exit_code, 0);
  EXPECT_EQ(tool("scan", {s / "empty"}, db).exit_code, 0);
  RunResult r = tool("scan", {s / "infected"}, db);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.out.find("COUPON.COM: Eicar-Test-Signature"), std::string::npos) << r.out;
  EXPECT_EQ(tool("scan", {"--self-check"}, db).exit_code, 0);
}

// A scanner that cannot work answers 126, never 1: a 1 would mark every
// upload as infected and have it deleted.
TEST(Scan, AScannerThatCannotWorkNeverReportsAVirus) {
  installed("clamscan", "clamav");
  Scratch s;
  put(s, "infected/COUPON.COM", eicar());
  fs::create_directory(s.path() / "nodb");
  put(s, "bad.hdb", "this is not a signature\n");
  // `message` is only a part of the error output. The scans of the infected folder would answer 1
  // if the scanner worked after all, so 126 there shows that no verdict was given.
  struct Case { std::string name; std::vector<std::string> args; std::map<std::string, std::string> env; std::string message; } cases[] = {
      {"no signatures", {s / "infected"}, {{"FILEAREA_SCAN_DB", s / "nodb"}}, "clamscan ended with 2"},
      {"broken database", {s / "infected"}, {{"FILEAREA_SCAN_DB", s / "bad.hdb"}}, "clamscan ended with"},
      {"missing folder", {s / "nothere"}, {{"FILEAREA_SCAN_DB", kSignatures}}, "no folder"},
      {"no clamscan", {s / "infected"}, {{"PATH", "/nonexistent"}}, "clamscan is not installed"},
      {"self-check, no signatures", {"--self-check"}, {{"FILEAREA_SCAN_DB", s / "nodb"}}, "does not work"},
      {"self-check, no clamscan", {"--self-check"}, {{"PATH", "/nonexistent"}}, "clamscan is not installed"},
  };
  for (const Case& c : cases) {
    RunResult r = tool("scan", c.args, c.env);
    EXPECT_EQ(r.exit_code, 126) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
  }
  // A missing argument is wrong usage, not a scanner that cannot work, so it has its own code.
  EXPECT_EQ(tool("scan", {}).exit_code, 2);
}

}  // namespace
