// pkunzip's verdicts on uploads made to mislead: names that lead out or
// clash, members that one tool sees and another does not, what DOS-era
// uploads hold, files that are no archive; what it unpacks, rejects as
// damaged or leaves untested, and the verdict line of each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "host/testing/testing.h"
#include "tools/adapters/testing/adapter_run.h"
#include "tools/adapters/testing/uploads.h"
#include "tools/adapters/archive/zipwriter.h"
#include "tools/adapters/clamd/testing/eicar.h"

namespace {

using namespace adapter_testing;
using testing_support::eicar;

TEST(Pkunzip, UnpacksWithFoldersFlattened) {
  SKIP_WITHOUT_ADAPTERS();
  AdapterRun s;
  s.put("src/README.TXT", "readme");
  s.put("src/DATA/LEVELS/ONE.DAT", "one");
  s.put("src/DATA/SAME.TXT", "first");
  s.put("src/OTHER/SAME.TXT", "second");
  pack(s / "a.zip", s.path() / "src", {"README.TXT", "DATA", "OTHER"});
  fs::create_directories(s.path() / "work/new");
  RunResult r = s.run("pkunzip", {s / "a.zip", s / "work/new"});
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
  AdapterRun s;
  s.put("src/BIG.TXT", std::string(20000, 'x') + "end");
  s.put("src/SMALL.TXT", "small");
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
    AdapterRun t;
    if (c.bytes) t.put("up.zip", c.content);
    RunResult r = t.run("pkunzip", {t / "up.zip", t.work()});
    EXPECT_EQ(r.exit_code, 1) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find("pkunzip: "), std::string::npos) << c.name;
    // Nothing of a damaged archive is left to be scanned as if it were whole.
    EXPECT_TRUE(t.files().empty()) << c.name;
  }
}

TEST(Pkunzip, NoEntryLandsOutsideTheFolder) {
  SKIP_WITHOUT_ADAPTERS();
  AdapterRun s;
  s.put("src/A.TXT", "a");
  pack(s / "up.zip", s.path() / "src", {"A.TXT"}, ",^,../../,");
  pack(s / "abs.zip", s.path() / "src", {"A.TXT"},
       ",^," + testing_support::linux_path(s.path() / "outside") + "/,");
  fs::create_directories(s.path() / "w1/work");
  RunResult r = s.run("pkunzip", {s / "up.zip", s / "w1/work"});
  EXPECT_EQ(r.exit_code, 1) << "a name with .. marks the archive as damaged";
  EXPECT_FALSE(s.exists("A.TXT"));
  EXPECT_FALSE(s.exists("w1/A.TXT"));
  EXPECT_EQ(listing(s.path() / "w1"), std::vector<std::string>{"work/"});
  // An absolute name loses its folders like any other.
  fs::create_directory(s.path() / "w2");
  r = s.run("pkunzip", {s / "abs.zip", s / "w2"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(s.exists("outside/A.TXT"));
  EXPECT_EQ(listing(s.path() / "w2"), std::vector<std::string>{"A.TXT"});
}

// Members of one name: each is unpacked under a name of its own, so the
// scanner sees every one.
TEST(Pkunzip, NoMemberHidesAnotherOfTheSameName) {
  SKIP_WITHOUT_ADAPTERS();
  AdapterRun s;
  for (std::string archive : {"same-name.zip", "same-name.tar"}) {
    RunResult r = s.pkunzip(archive);
    EXPECT_EQ(r.exit_code, 0) << archive << ": " << r.err;
    EXPECT_EQ(s.contents(), (std::vector<std::string>{"first", "second", "third"})) << archive;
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
    Env env;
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
  AdapterRun s;
  for (const Case& c : cases) {
    RunResult r = s.pkunzip(c.archive, c.env);
    EXPECT_EQ(r.exit_code, c.code) << c.archive << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.archive << ": " << r.err;
    std::vector<std::string> contents = s.contents();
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

// What DOS-era uploads hold that a strict reading took for damage: each is
// unpacked, on the fast path where every tool reads it alike.
TEST(Pkunzip, WhatDosEraUploadsHoldIsNoFault) {
  SKIP_WITHOUT_ADAPTERS();
  AdapterRun s;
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
    s.put("up.zip", c.upload);
    RunResult r = s.pkunzip(s / "up.zip");
    EXPECT_EQ(r.exit_code, c.code) << c.what << ": " << r.err;
    EXPECT_EQ(s.files(), c.files) << c.what;
    Fields v = s.verdict();
    ASSERT_GE(v.size(), 6u) << c.what;
    EXPECT_EQ(v[3], "unpacked") << c.what;
    EXPECT_EQ(v[4], "zip") << c.what;
    EXPECT_EQ(v[5], c.way) << c.what << ": " << (v.size() > 7 ? v[7] : "");
  }
  // The text member is written as it is, the zip bytes in it too.
  s.put("up.zip", cases[0].upload);
  s.pkunzip(s / "up.zip");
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
  AdapterRun s;
  fs::copy_file(area / "tcap30.zip", s.path() / "tcap30.zip");
  fs::copy_file(area / "VBX104C.ZIP", s.path() / "VBX104C.ZIP");
#ifdef _WIN32
  // No Windows build of unar is used: an inner rar is untested there.
  RunResult w = s.pkunzip(s / "tcap30.zip");
  EXPECT_EQ(w.exit_code, 0) << w.err;
  EXPECT_NE(w.err.find("API.RAR untested: rar archive: no tool installed here opens it (package unar"),
            std::string::npos) << w.err;
  EXPECT_EQ(s.read("work/tcap30.zip"), s.read("tcap30.zip"));
  return;
#endif
  installed("unar", "unar");
  RunResult r = s.pkunzip(s / "tcap30.zip");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  Fields v = s.verdict();
  ASSERT_GE(v.size(), 6u);
  EXPECT_EQ(v[3], "unpacked");
  EXPECT_EQ(v[5], "slow");
  std::vector<std::string> files = s.files();
  // TCAP.COM and READ.ME, and what API.RAR held in its place.
  EXPECT_EQ(std::find(files.begin(), files.end(), "API.RAR"), files.end());
  EXPECT_NE(std::find(files.begin(), files.end(), "TCAP.COM"), files.end()) << r.err;
  EXPECT_GT(files.size(), 2u) << r.err;

  r = s.pkunzip(s / "VBX104C.ZIP");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("COLOR.RAR untested: rar archive"), std::string::npos) << r.err;
  v = s.verdict();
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
  AdapterRun s;
  s.put("README.TXT", "Read me first.\r\n");
  s.put("VIRUS.COM", eicar());
  s.put("PROGRAM.EXE", "MZ" + std::string(1000, '\x90') + "PK\3\4 no member");
  s.put("FAKE.ZIP", "Read me first.\r\n");
  s.put("FAKE.LZH", "Read me first.\r\n");
  s.put("FAKE.GZ", "Read me first.\r\n");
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
    RunResult r = s.pkunzip(s / c.upload);
    EXPECT_EQ(r.exit_code, c.code) << c.upload << ": " << r.err;
    Fields v = s.verdict();
    ASSERT_GE(v.size(), 4u) << c.upload;
    EXPECT_EQ(v[3], c.outcome) << c.upload;
    if (c.code == 0) {
      EXPECT_EQ(s.files(), std::vector<std::string>{c.upload});
      EXPECT_EQ(s.read("work/" + c.upload), s.read(c.upload)) << c.upload;
    } else {
      EXPECT_TRUE(s.files().empty()) << c.upload;
      EXPECT_NE(r.err.find("no tool opens it"), std::string::npos) << r.err;
    }
  }
  // Inside an archive, a member whose name claims a format it is not stays
  // as it is, for the scanner.
  s.put("outer.zip", stored_zip({{"VIRUS.LZH", eicar()}, {"VIRUS.GZ", eicar()}, {"VIRUS.ZIP", eicar()}}));
  RunResult r = s.pkunzip(s / "outer.zip");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(s.files(), (std::vector<std::string>{"VIRUS.GZ", "VIRUS.LZH", "VIRUS.ZIP"}));
  for (const char* name : {"VIRUS.GZ", "VIRUS.LZH", "VIRUS.ZIP"}) EXPECT_EQ(s.read(std::string("work/") + name), eicar());
#ifndef _WIN32
  installed("clamscan", "clamav");
  s.pkunzip(s / "VIRUS.COM");
  RunResult scanned = s.run("scan", {s.work()}, {{"FILEAREA_SCAN_DB", kSignatures}});
  EXPECT_EQ(scanned.exit_code, 1) << scanned.err;
  EXPECT_NE(scanned.out.find("VIRUS.COM: Eicar-Test-Signature"), std::string::npos) << scanned.out;
#endif
}

// What once made 7zz's summary disagree with what it wrote, and stopped
// the batch as a fault of the machine, is a verdict on the upload.
TEST(Pkunzip, WhatAToolMakesOfAnUploadIsAVerdictOnIt) {
  SKIP_WITHOUT_ADAPTERS();
  AdapterRun s;
  const std::string a = "a text\r\n";
  struct Case { std::string what, bytes; } cases[] = {
      {"a folder entry with data", tar_member("DIR/", '5', "hidden data\r\n") + tar_member("A.TXT", '0', a) + tar_end()},
      {"a dumpdir member", tar_member("DIR/", 'D', std::string("AFILE\0\0", 7)) + tar_member("A.TXT", '0', a) + tar_end()},
      {"a pax global header alone", tar_member("pax_global_header", 'g', "20 comment=nothing\n") + tar_end()},
  };
  for (const Case& c : cases) {
    s.put("up.tar", c.bytes);
    RunResult r = s.pkunzip(s / "up.tar");
    EXPECT_NE(r.exit_code, 126) << c.what << ": " << r.err;
    Fields v = s.verdict();
    ASSERT_GE(v.size(), 4u) << c.what << ": " << r.err;
    EXPECT_TRUE(v[3] == "unpacked" || v[3] == "damaged") << c.what << ": " << v[3];
    if (r.exit_code == 0 && c.bytes.find("A.TXT") != std::string::npos) {
      std::vector<std::string> files = s.files();
      EXPECT_NE(std::find(files.begin(), files.end(), "A.TXT"), files.end()) << c.what;
    }
  }
  // The 7z that 7-Zip leaves when its last file is deleted.
  std::string seven = linux_installed("7zz", "7zip");
  s.put("src/A.TXT", a);
  testing_support::run_linux(seven, {"a", "-bd", (s / "empty.7z"), (s / "src/A.TXT")});
  testing_support::run_linux(seven, {"d", "-bd", (s / "empty.7z"), "A.TXT"});
  ASSERT_TRUE(s.exists("empty.7z"));
  RunResult r = s.pkunzip(s / "empty.7z");
  EXPECT_NE(r.exit_code, 126) << r.err;
  EXPECT_GE(s.verdict().size(), 4u) << r.err;
}

// The uploads that hold the test string where only some tool finds it,
// around `clean`, a text of no finding.

// A shrunk member whose packed data runs past its declared size; its CRC
// is of the declared bytes, so that unzip, which writes the rest, and 7zz
// fail it.
std::string shrunk_past_its_size(const std::string& clean) {
  std::string packed = archive::zip_shrunk(clean + eicar());
  // The member as shrunk: method 1, the packed bytes, the size of `clean`.
  archive::ZipFields f = archive::stored_fields("A.TXT", clean);
  f.version = 10;
  f.method = 1;
  f.packed = static_cast<uint32_t>(packed.size());
  f.attributes = 0x20;
  return archive::ZipBuilder().member(f, packed).finish();
}

// An lzh stored member longer than its size (7zz writes all of it).
std::string lzh_stored_longer_than_its_size(const std::string& clean) {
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
  return std::string(1, static_cast<char>(h.size())) + static_cast<char>(sum & 0xFF) + h + data + '\0';
}

// A tar in the extra field of a zip's first local header: the first 512
// bytes are both headers (bsdtar writes the tar's member).
std::string tar_in_a_zips_extra_field() {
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
  return up;
}

// A gzip (of gzip's own making, in `s`) whose header's extra field holds a
// whole zip (unzip finds it).
void gzip_holding_a_zip(const AdapterRun& s, const std::string& clean, std::string& up) {
  s.put("src/CLEAN.TXT", clean);
  testing_support::RunOptions o;
  o.cwd = s.path() / "src";
  RunResult gz = testing_support::run(linux_installed("gzip", "gzip"), {"-c", "CLEAN.TXT"}, o);
  ASSERT_EQ(gz.exit_code, 0);
  std::string inner = stored_zip({{"EICAR.COM", eicar()}});
  std::string field = "ZZ";
  le(field, static_cast<uint32_t>(inner.size()), 2);
  field += inner;
  up = gz.out.substr(0, 10);
  up[3] = static_cast<char>(up[3] | 4);
  le(up, static_cast<uint32_t>(field.size()), 2);
  up += field + gz.out.substr(10);
  // (gzip names the member in the header: the name follows FEXTRA.)
}

// A 7z (of 7zz's making, in `s`) in a self-extractor's program part, a zip
// after it.
void seven_in_a_self_extractor(const AdapterRun& s, const std::string& clean, std::string& up) {
  s.put("src/EICAR.COM", eicar());
  RunResult made = testing_support::run_linux(linux_installed("7zz", "7zip"),
                                              {"a", "-bd", s / "inner.7z", s / "src/EICAR.COM"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::string front = "MZ" + std::string(200, '\x90') + s.read("inner.7z");
  up = stored_zip({{"README.TXT", clean}}, front);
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
  AdapterRun s;
  const std::string clean = "nothing to see here\r\n";
  std::string gzip, seven;
  ASSERT_NO_FATAL_FAILURE(gzip_holding_a_zip(s, clean, gzip));
  ASSERT_NO_FATAL_FAILURE(seven_in_a_self_extractor(s, clean, seven));
  struct Case { std::string what, upload; int code; } cases[] = {
      {"shrunk data past the size", shrunk_past_its_size(clean), 1},
      {"an lzh stored member longer than its size", lzh_stored_longer_than_its_size(clean), 0},
      {"a tar in a zip's extra field", tar_in_a_zips_extra_field(), 0},
      {"a gzip holding a zip in its header", gzip, 0},
      {"a 7z in a self-extractor's program", seven, 0},
  };
  for (const Case& c : cases) {
    s.put("up.bin", c.upload);
    RunResult r = s.pkunzip(s / "up.bin");
    EXPECT_EQ(r.exit_code, c.code) << c.what << ": " << r.err;
    if (c.code != 0) {
      EXPECT_NE(r.err.find("is damaged"), std::string::npos) << c.what << ": " << r.err;
      EXPECT_TRUE(s.files().empty()) << c.what;
      continue;
    }
    EXPECT_TRUE(s.work_holds(eicar())) << c.what << ": " << testing::PrintToString(s.files()) << r.err;
  }
}

// What a tool says is read where only its own words stand: a member's name
// that holds a tool's words for a missing password or a file that is no
// archive speaks for no tool.
TEST(Pkunzip, NamesNeverSpeakForATool) {
  SKIP_WITHOUT_ADAPTERS();
  AdapterRun s;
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
    s.put("up.zip", c.upload);
    RunResult r = s.pkunzip(s / "up.zip");
    EXPECT_EQ(r.exit_code, 1) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find("no tool unpacked it whole"), std::string::npos) << c.what << ": " << r.err;
    EXPECT_TRUE(s.files().empty()) << c.what;
  }
}

// A member whose name leads out of its folder is refused in every format,
// and nothing lands outside the work folder.
TEST(Pkunzip, NoNameLeadsOutOfItsFolderInAnyFormat) {
  SKIP_WITHOUT_ADAPTERS();
  AdapterRun s;
  const std::string a = "a text\r\n";
  s.put("dots.tar", tar_member("../../OUT.TXT", '0', a) + tar_end());
  s.put("src/OUT.TXT", a);
  std::string bsdtar = linux_installed("bsdtar", "libarchive-tools");
  RunResult made = testing_support::run_linux(
      bsdtar, {"-c", "--format", "7zip", "-f", s / "dots.7z", "-C", s / "src", "-P", "-s", ",^,../../,", "OUT.TXT"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  for (std::string upload : {"dots.tar", "dots.7z"}) {
    RunResult r = s.pkunzip(s / upload);
    EXPECT_EQ(r.exit_code, 1) << upload << ": " << r.err;
    EXPECT_NE(r.err.find("leads out of its folder"), std::string::npos) << upload << ": " << r.err;
    EXPECT_TRUE(s.files().empty()) << upload;
    EXPECT_FALSE(s.exists("OUT.TXT")) << upload;
    EXPECT_FALSE(fs::exists(s.path().parent_path() / "OUT.TXT")) << upload;
  }
}

}  // namespace
