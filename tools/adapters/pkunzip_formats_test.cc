// Every format pkunzip claims, each tested by its own tools: the corpus of
// make-archives.py, the formats' table, the formats of the era made here by
// their tools and the old formats' samples; and what pkunzip makes of a
// tool that refuses, crashes or is a stand-in.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/testing/testing.h"
#include "tools/adapters/archive/formats.h"
#include "tools/adapters/clamd/testing/eicar.h"
#include "tools/adapters/testing/adapter_run.h"
#include "tools/adapters/testing/uploads.h"

namespace {

using namespace adapter_testing;
using testing_support::eicar;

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
  AdapterRun s;
  // Where unzip is missing, 7zz tests and unpacks zip with the same
  // verdicts (its own words in the messages).
  const std::string only_7zz = only(s.scratch(), {"7zz"});
  for (const Case& c : cases) {
    bool zip = c.archive.ends_with(".zip") || c.archive.ends_with(".exe");
    for (bool by_7zz : {false, true}) {
      if (by_7zz && (!zip || c.archive == "program.exe")) continue;
      Env env;
      if (by_7zz) env["PATH"] = only_7zz;
      std::string label = c.archive + (by_7zz ? " by 7zz" : "");
      RunResult r = s.pkunzip(c.archive, env);
      bool other = by_7zz && c.code_by_7zz >= 0;
      EXPECT_EQ(r.exit_code, other ? c.code_by_7zz : c.code) << label << ": " << r.err;
      if (other) {
        EXPECT_TRUE(s.files().empty()) << label;
        continue;
      }
      if (!by_7zz || c.code == 0 || c.message.find("is damaged") != std::string::npos) {
        EXPECT_NE(r.err.find(c.message), std::string::npos) << label << ": " << r.err;
      }
      EXPECT_EQ(s.files(), c.files) << label;
      // The shrunk A.TXT holds the text's first 7900 bytes.
      if (!c.files.empty() && c.files.front() != c.archive) {
        std::string a = s.read("work/" + c.files.front());
        EXPECT_EQ(a, text_a().substr(0, c.archive == "shrunk.zip" ? 7900 : std::string::npos)) << label;
      }
    }
  }
}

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
    AdapterRun s;
    s.stand_in("7zz", seven_stand_in(c.errors + "exit 2\n"));
    RunResult r = s.run("pkunzip", {(corpus() / "good.7z").string(), s.work()}, {{"PATH", s.bin()}});
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(s.files(), c.files);
    EXPECT_TRUE(s.tmp_empty());
  }
}
#endif

// Every format of the table (tools/adapters/archive/formats.cc) that a tool
// here tests: its good sample unpacks, its damaged ones are rejected as
// damaged. A format added to the table is tested by its samples alone.
TEST(Pkunzip, EveryFormatOfTheTableUnpacksItsSampleAndRejectsItsDamagedOnes) {
  SKIP_WITHOUT_ADAPTERS();
  AdapterRun s;
  for (const archive::FormatRow& row : archive::formats()) {
    if (row.way == archive::Way::kNone || !row.sample) continue;
    const std::string ext = row.sample;
    RunResult good = s.pkunzip("good." + ext);
    EXPECT_EQ(good.exit_code, 0) << row.name << ": " << good.err;
    EXPECT_FALSE(s.work_empty()) << row.name;
    int damaged = 0;
    for (const std::string& name : {ext + "-flipped." + ext, ext + "-cut." + ext}) {
      if (!fs::exists(corpus() / name)) continue;
      ++damaged;
      RunResult r = s.pkunzip(name);
      EXPECT_EQ(r.exit_code, 1) << name << ": " << r.err;
      EXPECT_NE(r.err.find("is damaged"), std::string::npos) << name << ": " << r.err;
      EXPECT_TRUE(s.work_empty()) << name;
    }
    EXPECT_GT(damaged, 0) << row.name << " has no damaged sample (make-archives.py)";
  }
}

// The whole way through an unpacker, here a stand-in script of the host's
// own for 7zz: its listing names one file, its unpacking writes it into the
// private folder, from where it lands in the work folder, and the private
// folder goes.
TEST(Adapters, UnpackThroughAStandInUnpacker) {
  AdapterRun s;
#ifdef _WIN32
  const std::string name = "7zz.cmd";
  const std::string stand_in = seven_cmd_stand_in();
#else
  const std::string name = "7zz";
  const std::string stand_in = seven_stand_in();
#endif
  s.put("bin/" + name, stand_in);
  fs::permissions(s.path() / "bin" / name, fs::perms::owner_all);
  s.put("a.gz", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + std::string(20, '\0'));
  RunResult r = s.run("pkunzip", {s / "a.gz", s.work()}, {{"PATH", s.bin()}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(s.files(), std::vector<std::string>{"A.TXT"});
  EXPECT_EQ(s.read("work/A.TXT").substr(0, 8), "unpacked");
  EXPECT_TRUE(s.tmp_empty());
}

// A format told by its signature that no tool here opens is untested: the
// upload written whole, exit 0, the verdict line naming it and the batch
// line it was tested for.
TEST(Pkunzip, AFormatNoToolOpensIsUntested) {
  SKIP_WITHOUT_ADAPTERS();
  AdapterRun s;
  std::string ace(7, '\0');
  ace += "**ACE**" + std::string(40, '\x01');
  s.put("NEW.ACE", ace);
  RunResult r = s.pkunzip(s / "NEW.ACE", {{"FILEAREA_BATCH_LINE", "12"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("untested: ace archive"), std::string::npos) << r.err;
  EXPECT_EQ(s.files(), std::vector<std::string>{"NEW.ACE"});
  EXPECT_EQ(s.read("work/NEW.ACE"), ace);
  Fields v = s.verdict();
  ASSERT_EQ(v.size(), 8u);
  EXPECT_EQ(v[0], "verdict");
  EXPECT_EQ(v[1], "12");
  EXPECT_EQ(v[2], s / "NEW.ACE");
  EXPECT_EQ(v[3], "untested");
  EXPECT_EQ(v[4], "ace");
}

// The formats of a DOS-era area beside zip, each made here by its own
// tool: unpacked when sound, at the top and inside a zip; damaged when a
// packed byte is changed. (On Windows their tools are not used: untested.)
TEST(Pkunzip, EveryFormatOfTheEraIsTestedByItsTools) {
  SKIP_WITHOUT_ADAPTERS();
#ifdef _WIN32
  GTEST_SKIP() << "the tools of these formats have no Windows builds here: their uploads are untested";
#endif
  AdapterRun s;
  const std::string a = text_a();
  s.put("src/A.TXT", a);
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
    RunResult r = s.pkunzip(s / c.upload);
    EXPECT_EQ(r.exit_code, 0) << c.upload << ": " << r.err;
    Fields v = s.verdict();
    ASSERT_GE(v.size(), 6u) << c.upload;
    EXPECT_EQ(v[3], "unpacked") << c.upload;
    EXPECT_EQ(v[4], c.format) << c.upload;
    std::vector<std::string> written = s.contents();
    EXPECT_NE(std::find(written.begin(), written.end(), a), written.end()) << c.upload << ": " << testing::PrintToString(s.files());
    // Inside a zip, found by its name.
    s.put("outer.zip", stored_zip({{"INNER" + c.upload.substr(2), bytes}}));
    r = s.pkunzip(s / "outer.zip");
    EXPECT_EQ(r.exit_code, 0) << c.upload << " inside: " << r.err;
    written = s.contents();
    EXPECT_NE(std::find(written.begin(), written.end(), a), written.end()) << c.upload << " inside: " << testing::PrintToString(s.files());
    // A packed byte changed, past the headers.
    std::string flipped = bytes;
    size_t at = bytes.size() * 2 / 3;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x55);
    s.put("flipped" + c.upload.substr(2), flipped);
    r = s.pkunzip(s / "flipped" + c.upload.substr(2));
    EXPECT_EQ(r.exit_code, 1) << c.upload << " flipped: " << r.err;
    EXPECT_NE(r.err.find("no tool unpacked it whole"), std::string::npos) << c.upload << " flipped: " << r.err;
    EXPECT_TRUE(s.files().empty()) << c.upload << " flipped";
  }
}

#ifndef _WIN32
// A tool that crashes on the upload's bytes is run once more before it is
// believed; an upload whose only tool crashes is untested, never damaged
// and never a fault of the machine.
TEST(Adapters, AnUploadWhoseOnlyToolCrashesIsUntested) {
  SKIP_WITHOUT_ADAPTERS();
  AdapterRun s;
  s.stand_in("7zz", "case $1 in l) exit 0;; esac\necho run >>\"$RUNS\"\nkill -SEGV $$\n");
  fs::copy_file(corpus() / "good.7z", s.path() / "good.7z");
  RunResult r = s.pkunzip(s / "good.7z", {{"PATH", s.bin()}, {"RUNS", s / "runs.txt"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("untested: 7z archive: 7zz crashed (signal 11)"), std::string::npos) << r.err;
  EXPECT_EQ(s.read("runs.txt"), "run\nrun\n");
  EXPECT_EQ(s.files(), std::vector<std::string>{"good.7z"});
  Fields v = s.verdict();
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
  AdapterRun s;
  for (const Case& c : cases) {
    ASSERT_TRUE(fs::exists(made.path() / c.sample)) << c.sample;
    fs::copy_file(made.path() / c.sample, s.path() / c.sample, fs::copy_options::overwrite_existing);
    RunResult u = s.pkunzip(s / c.sample);
    EXPECT_EQ(u.exit_code, c.code) << c.sample << ": " << u.err;
    Fields v = s.verdict();
    ASSERT_GE(v.size(), 4u) << c.sample;
    EXPECT_EQ(v[3], c.outcome) << c.sample << ": " << u.err;
    if (c.sample.starts_with("names-dots")) {
      EXPECT_NE(u.err.find("whose name leads out of its folder"), std::string::npos) << c.sample << ": " << u.err;
    }
    if (c.outcome == "untested") {
      EXPECT_EQ(s.files(), std::vector<std::string>{c.sample});
    }
    if (c.code == 0 && c.sample.find("-v.") != std::string::npos) {
      EXPECT_TRUE(s.work_holds(eicar())) << c.sample << ": " << testing::PrintToString(s.files());
    }
  }
}

}  // namespace
