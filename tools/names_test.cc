// Names in the PC character set through the whole check: every byte from
// 80h to FFh in the names of uploads, from the list of new uploads through
// TESTOR, the batch, runbat, pkunzip and FLAGOR. On Windows the list's
// bytes name the files whose wide names are those bytes in the OEM code
// page (437 here, Wine's for an English locale), as the command processor
// reads a batch; elsewhere the files' names are the bytes themselves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dirlist/dirline.h"
#include "host/testing/testing.h"
#include "tools/adapters/archive/zipwriter.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::Scratch;

#ifdef _WIN32
const std::string kExe = ".exe";
#else
const std::string kExe;
#endif

// Code page 437 from 80h to FFh.
const char16_t kPc[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The file of the DOS name `dos` (bytes) in the folder `dir`.
fs::path named(const fs::path& dir, const std::string& dos) {
#ifdef _WIN32
  std::u16string w;
  for (unsigned char c : dos) w.push_back(c < 0x80 ? char16_t(c) : kPc[c - 0x80]);
  return dir / w;
#else
  return dir / dos;
#endif
}

void put(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A zip archive of one stored member.
std::string stored_zip(const std::string& name, const std::string& data) {
  return archive::ZipBuilder().member(archive::stored_fields(name, data), data).finish();
}

TEST(PcNames, EveryByteFrom80hToFFhNamesItsUploadThroughTheWholeCheck) {
#ifdef _WIN32
  if (::GetOEMCP() != 437) GTEST_SKIP() << "the OEM code page here is " << ::GetOEMCP() << ", not 437";
  const fs::path zip_tools = WINDOWS_TOOLS_DIR;
  if (!fs::exists(zip_tools / "unzip.exe"))
    GTEST_SKIP() << "no Windows build of unzip in " << zip_tools
                 << " for pkunzip's self-check (scripts/windows-tools.sh builds it)";
  const std::string path_sep = ";";
#else
  const fs::path zip_tools = "/usr/bin";
  if (!fs::exists(zip_tools / "unzip")) GTEST_SKIP() << "unzip is not installed (Debian unzip)";
  const std::string path_sep = ":";
#endif
  Scratch s;
  const fs::path up = s.path() / "e" / "UP";
  fs::create_directories(up);
  fs::create_directories(s.path() / "d" / "WORK");
  fs::create_directories(s.path() / "c");
  fs::create_directories(s.path() / "run");
  fs::create_directories(s.path() / "bin");
  s.write("c/y", "y\r\n");
  // The real pkunzip; the tool stand-in for scan, which is given the work
  // folder only.
  fs::copy_file(fs::path(TOOLS_DIR) / ("pkunzip" + kExe), s.path() / "bin" / ("pkunzip" + kExe));
  fs::copy_file(fs::path(DOUBLES_DIR) / ("scan" + kExe), s.path() / "bin" / ("scan" + kExe));

  // Sixteen uploads of eight bytes each, every fourth damaged.
  std::vector<std::string> names;
  std::string list, files_bbs, problems;
  for (int i = 0; i < 16; ++i) {
    std::string name;
    for (int k = 0; k < 8; ++k) name.push_back(static_cast<char>(0x80 + 8 * i + k));
    name += ".ZIP";
    names.push_back(name);
    const bool damaged = i % 4 == 1;
    put(named(up, name), damaged ? std::string("not an archive") : stored_zip("A.TXT", "upload\r\n"));
    list += "E:\\UP\\" + name + "\r\n";
    files_bbs += name + "        100 01-01-94  one of the sixteen uploads of the week, number " +
                 std::to_string(i) + "\r\n";
    if (damaged) problems += "E:\\UP\\" + name + " Z \r\n";
  }
  put(up / "FILES.BBS", files_bbs);
  s.write("run/testfils.lst", list);

  RunOptions o;
  o.cwd = s.path() / "run";
  o.env = {{"FILEAREA_DRIVE_C", s / "c"},
           {"FILEAREA_DRIVE_D", s / "d"},
           {"FILEAREA_DRIVE_E", s / "e"},
           {"TMPDIR", s / "run"},
           {"PATH", (s.path() / "bin").string() + path_sep + zip_tools.string()}};
  RunResult r = testing_support::run(TESTOR_EXE, {"D:\\WORK"}, o);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  r = testing_support::run(RUNBAT_EXE, {"testfils.bat"}, o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(s.read("run/problems.lst"), problems) << r.err;
  r = testing_support::run(FLAGOR_EXE, {"E:\\UP\\FILES.BBS", "E:\\UP", "E:\\UP\\FILES.TMP"}, o);
  ASSERT_EQ(r.exit_code, 0) << r.out;

  const std::string after = read(up / "FILES.BBS");
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE("upload " + std::to_string(i));
    const bool damaged = i % 4 == 1;
    EXPECT_EQ(fs::exists(named(up, names[i])), !damaged);
    size_t line = after.find(names[i]);
    ASSERT_NE(line, std::string::npos) << after;
    std::string text = after.substr(line, after.find('\n', line) - line);
    EXPECT_EQ(text.find(dirlist::kDamagedNotice) != std::string::npos, damaged) << text;
  }
}

}  // namespace
