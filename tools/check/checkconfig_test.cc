/*
 * Tests parse_config() and keys_help() against the rules that checkconfig.h states. The tests that
 * expect success start from kRequired, a text that parses by itself, and append the lines under
 * test. Two of them walk the tables kKeys and adapters::settings(), so a row added to either is
 * tested without a change here, as long as it takes the value 7. Faults are compared by the
 * beginning of the message only, which leaves the advice at its end free to change.
 */
#include "tools/check/checkconfig.h"

#include <gtest/gtest.h>

#include "tools/adapters/settings.h"

namespace {

// Each line ends in a line feed so that a test can append its own. FILEAREA_NEW_LIST has to stay
// last: NamesTheLineAtFault cuts the text off at that name to get a configuration lacking this one
// key.
const std::string kRequired =
    "FILEAREA_RUN_DIR=/srv/run\n"
    "FILEAREA_WORK='d:\\work'\n"
    "FILEAREA_DIRFILE='c:\\uploads\\files.bbs'\n"
    "FILEAREA_DIRPATH='c:\\uploads'\n"
    "FILEAREA_TEMPDIRFILE='c:\\uploads\\files.tmp'\n"
    "FILEAREA_NEW_LIST='c:\\uploads\\files.new'\n";

TEST(CheckConfig, ReadsEveryKeyAsSystemdWould) {
  check::Config c;
  std::string why;
  // The lines vary what a reader could trip over: a carriage return at the end, a blank line, an
  // indented comment, spaces after a value and around `=`, and a space inside double quotes.
  ASSERT_TRUE(check::parse_config("# the area\r\n"
                                  "\n"
                                  "  ; another comment\n"
                                  "FILEAREA_DRIVE_C=/srv/area   \n"
                                  "FILEAREA_DRIVE_D = \"/srv/scratch dir\"\n"
                                  "FILEAREA_SCAN_DB=/var/lib/db\n"
                                  "FILEAREA_QUARANTINE=/srv/quarantine\n"
                                  "FILEAREA_UNPACK_MAX_BYTES=1073741824\n"
                                  "FILEAREA_UNPACK_MAX_SECONDS=60\n"
                                  "FILEAREA_REPLACE_LIST=yes\n" +
                                      kRequired,
                                  c, why))
      << why;
  // The order is that of the file, and the quotes are gone from the values.
  EXPECT_EQ(c.environment, (std::vector<std::pair<std::string, std::string>>{
                               {"FILEAREA_DRIVE_C", "/srv/area"},
                               {"FILEAREA_DRIVE_D", "/srv/scratch dir"},
                               {"FILEAREA_SCAN_DB", "/var/lib/db"},
                               {"FILEAREA_QUARANTINE", "/srv/quarantine"}}));
  // Numbers are passed on as the text they were written in, apart from the other settings.
  EXPECT_EQ(c.bounds, (std::vector<std::pair<std::string, std::string>>{
                          {"FILEAREA_UNPACK_MAX_BYTES", "1073741824"},
                          {"FILEAREA_UNPACK_MAX_SECONDS", "60"}}));
  EXPECT_EQ(c.run_dir, "/srv/run");
  EXPECT_EQ(c.work, "d:\\work");
  EXPECT_EQ(c.dirfile, "c:\\uploads\\files.bbs");
  EXPECT_EQ(c.dirpath, "c:\\uploads");
  EXPECT_EQ(c.tempdirfile, "c:\\uploads\\files.tmp");
  EXPECT_EQ(c.new_list, "c:\\uploads\\files.new");
  EXPECT_TRUE(c.replace_list);

  // The same Config is used again on purpose: parse_config() must not leave the yes and the drives
  // of the first text in it.
  ASSERT_TRUE(check::parse_config(kRequired, c, why)) << why;
  EXPECT_FALSE(c.replace_list);
  EXPECT_TRUE(c.environment.empty());
}

// Every setting the adapters read may be set in the configuration and is
// passed on, a number among the numbers, and named by --help with what it
// is; a number that is none is a fault of its line.
TEST(CheckConfig, TakesEveryAdapterSetting) {
  std::string help = check::keys_help();
  for (const adapters::Setting& s : adapters::settings()) {
    check::Config c;
    std::string why;
    ASSERT_TRUE(check::parse_config(kRequired + s.name + "=7\n", c, why)) << why;
    // The value 7 is good both as a number and as a text, so one line serves every setting and
    // only the list it lands in differs.
    const auto& passed = s.parse == adapters::Parse::kNumber ? c.bounds : c.environment;
    const auto& other = s.parse == adapters::Parse::kNumber ? c.environment : c.bounds;
    EXPECT_EQ(passed, (std::vector<std::pair<std::string, std::string>>{{s.name, "7"}}));
    EXPECT_TRUE(other.empty()) << s.name;
    // The line feed and the spaces on both sides make the whole name match, at the start of its
    // own line; a longer name that merely begins with it would not do.
    EXPECT_NE(help.find(std::string("\n  ") + s.name + "  "), std::string::npos) << s.name;
    // Text settings take 7x as it stands, so the parse has to succeed for them and fail for
    // numbers alone.
    EXPECT_EQ(check::parse_config(kRequired + s.name + "=7x\n", c, why),
              s.parse != adapters::Parse::kNumber)
        << s.name;
  }
}

TEST(CheckConfig, TheSignaturesAgeIsSevenDaysUnlessGiven) {
  check::Config c;
  std::string why;
  ASSERT_TRUE(check::parse_config(kRequired, c, why)) << why;
  // Written as 7 and not as kSignatureDaysDefault, so that a changed default shows up here.
  EXPECT_EQ(c.signature_days, 7);
  ASSERT_TRUE(check::parse_config(kRequired + "FILEAREA_SIGNATURES_MAX_DAYS=30\n", c, why)) << why;
  EXPECT_EQ(c.signature_days, 30);
}

// Every optional key of the table is read and passed on as it stands, and
// --help names every key.
TEST(CheckConfig, PassesOnEveryOptionalKeyAndNamesEveryKey) {
  for (const check::KeyRow& k : check::kKeys) {
    std::string help(1, ' ');
    help += check::keys_help();
    // A name may stand at the start of a line or within one. With line feeds turned into spaces
    // and one space put in front, a single search for " NAME" finds both.
    for (char& c : help) c = c == '\n' ? ' ' : c;
    std::string word(1, ' ');
    word += k.name;
    EXPECT_NE(help.find(word), std::string::npos) << k.name;
    // The other keys fill fields of Config or have values of their own form, so 7 in `environment`
    // is expected of kEnv rows only.
    if (k.key != check::Key::kEnv) continue;
    check::Config c;
    std::string why;
    ASSERT_TRUE(check::parse_config(kRequired + k.name + "=7\n", c, why)) << why;
    EXPECT_EQ(c.environment, (std::vector<std::pair<std::string, std::string>>{{k.name, "7"}}));
  }
}

TEST(CheckConfig, NamesTheLineAtFault) {
  // Nearly all of these texts lack required keys too, yet the fault of the line is what must be
  // reported: a missing key is named only when every line is good, and then without a line number.
  // A key given twice is a fault even when both values are the same, as with the two 9s.
  struct Case { std::string text, why; } cases[] = {
      {"FILEAREA_DRIVE_C=/a\nFILEAREA_WORK=d:\\work\n", "line 2: FILEAREA_WORK: a \\ outside"},
      {"FILEAREA_WORK=\"d:\\work\"\n", "line 1: FILEAREA_WORK: a \\ outside"},
      {"FILEAREA_DRIVE_C=$HOME/area\n", "line 1: FILEAREA_DRIVE_C: a $ outside"},
      {"FILEAREA_WORK='d:\\work\n", "line 1: FILEAREA_WORK: a single-quoted value"},
      {"FILEAREA_WORK='d:'\\work'\n", "line 1: FILEAREA_WORK: a single-quoted value"},
      {"FILEAREA_WORK=\"d:/work\n", "line 1: FILEAREA_WORK: a double-quoted value"},
      {"\n\nFILEAREA_COLOUR=red\n", "line 3: unknown key FILEAREA_COLOUR"},
      {"FILEAREA_DRIVE_CD=/a\n", "line 1: unknown key FILEAREA_DRIVE_CD"},
      {"FILEAREA_DRIVE_c=/a\n", "line 1: unknown key FILEAREA_DRIVE_c"},
      {"fILEAREA WORK=x\n", "line 1: \"fILEAREA WORK\" is not a key name"},
      {"export FILEAREA_WORK=x\n", "line 1: \"export FILEAREA_WORK\" is not a key name"},
      {"just words\n", "line 1: not of the form KEY=VALUE"},
      {"FILEAREA_DRIVE_C=/a\nFILEAREA_DRIVE_C=/b\n",
       "line 2: FILEAREA_DRIVE_C given again (first on line 1)"},
      {"FILEAREA_WORK=\n", "line 1: FILEAREA_WORK is empty"},
      {"FILEAREA_UNPACK_MAX_RATIO=0\n",
       "line 1: FILEAREA_UNPACK_MAX_RATIO must be a whole number above 0, not 0"},
      {"FILEAREA_UNPACK_MAX_MEMBERS=2e4\n",
       "line 1: FILEAREA_UNPACK_MAX_MEMBERS must be a whole number above 0, not 2e4"},
      {"FILEAREA_UNPACK_MAX_BYTE=1\n", "line 1: unknown key FILEAREA_UNPACK_MAX_BYTE"},
      {"FILEAREA_UNPACK_MAX_SECONDS=9\nFILEAREA_UNPACK_MAX_SECONDS=9\n",
       "line 2: FILEAREA_UNPACK_MAX_SECONDS given again (first on line 1)"},
      {"FILEAREA_REPLACE_LIST=true\n", "line 1: FILEAREA_REPLACE_LIST must be yes or no, not true"},
      {"FILEAREA_SIGNATURES_MAX_DAYS=1w\n",
       "line 1: FILEAREA_SIGNATURES_MAX_DAYS must be a whole number of days above 0, not 1w"},
      {"FILEAREA_DRIVE_C=/a\x01\n", "line 1: a control character"},
      {"FILEAREA_DRIVE_C=/a\n", "FILEAREA_RUN_DIR is missing"},
      {kRequired.substr(0, kRequired.rfind("FILEAREA_NEW_LIST")), "FILEAREA_NEW_LIST is missing"},
  };
  for (const Case& c : cases) {
    check::Config config;
    std::string why;
    EXPECT_FALSE(check::parse_config(c.text, config, why)) << c.text;
    // rfind() with position 0 can match only at the very start, so this asks whether `why` begins
    // with the expected text.
    EXPECT_EQ(why.rfind(c.why, 0), 0u) << c.text << " -> " << why;
  }
}

}  // namespace
