// The guides and the man pages against what they show: the commands the
// clamd guide gives an operator to copy, run as written on copies; the
// configuration's keys, the unpack bounds' defaults and the notices against
// the tables in the code; and every FILEAREA_ name a guide gives against
// the reference that defines it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dirlist/dirline.h"
#include "host/testing/testing.h"
#include "tools/adapters/bounds.h"
#include "tools/adapters/settings.h"
#include "tools/adapters/clamd/clamd.h"
#include "tools/adapters/clamd/testing/client_checks.h"
#include "tools/adapters/clamd/testing/eicar.h"
#include "tools/adapters/clamd/testing/private_clamd.h"
#include "tools/check/checkconfig.h"

namespace {

namespace fs = std::filesystem;
using clamd::ScanResult;
using testing_support::PrivateClamd;
using testing_support::name;
using testing_support::RunResult;
using testing_support::Scratch;
using testing_support::eicar;
using Mode = clamd::Connection::Mode;

std::string source(const std::string& path) {
  return testing_support::read_file(std::string(SOURCE_DIR) + "/" + path);
}

// A code block of a guide, as an operator copies it: the lines from the
// one that is `first` (after its indent) to the last one indented as far,
// without the indent.
std::vector<std::string> guide_block(const std::string& guide, const std::string& first) {
  const std::string text = source("docs/" + guide);
  std::vector<std::string> lines;
  std::string indent;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    size_t text = line.find_first_not_of(' ');
    if (lines.empty() && text != std::string::npos && text >= 4 && line.substr(text) == first)
      indent = line.substr(0, text);
    if (indent.empty()) continue;
    if (line.rfind(indent, 0) != 0) break;
    lines.push_back(line.substr(indent.size()));
  }
  EXPECT_FALSE(lines.empty()) << "docs/" << guide << " has no code block that begins with " << first;
  return lines;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// The clamd guide's command that changes Debian's clamd.conf in place, run as
// written (but on a copy) on Debian's own file: the one installed, when
// there is one, and the one clamav-daemon 1.4.6 writes, kept beside the
// tests. Each key it sets then stands once with its value, every other
// line is as it was, and scan takes the result. A daemon started on it,
// with a signature folder that holds only a local .hdb, finds the test
// file and passes a clean file of 30 MB, which Debian's MaxFileSize 25M
// would have reported found.
TEST(ClamdGuide, DebiansConfigurationChangedAsTheGuideSays) {
  SKIP_WITHOUT_SOCKETS();
  std::string command;
  std::vector<std::pair<std::string, std::string>> settings;  // key, value
  for (const std::string& line : guide_block("clamd.md", "conf=/etc/clamav/clamd.conf")) {
    if (line.rfind("systemctl ", 0) == 0) continue;  // no service here
    command += line + "\n";
    for (size_t at = line.find('\''); at != std::string::npos; at = line.find('\'', at)) {
      size_t end = line.find('\'', at + 1);
      std::string quoted = line.substr(at + 1, end - at - 1);
      size_t blank = quoted.find(' ');
      if (blank != std::string::npos) settings.push_back({quoted.substr(0, blank), quoted.substr(blank + 1)});
      at = end + 1;
    }
  }
  ASSERT_GE(settings.size(), 6u) << command;
  std::vector<std::string> originals = {std::string(SOURCE_DIR) + "/tools/adapters/clamd/testing/debian-clamd.conf"};
  if (fs::exists(clamd::kDefaultConfig)) originals.push_back(clamd::kDefaultConfig);
  for (const std::string& original : originals) {
    SCOPED_TRACE(original);
    Scratch s;
    const std::string before = testing_support::read_file(original);
    s.write("clamd.conf", before);
    EXPECT_NE(clamd::config_problem(before, uint64_t{2} << 30, 20000, 600), "");
    RunResult r = testing_support::run(
        "/bin/bash", {"-ec", replaced(command, "/etc/clamav/clamd.conf", s / "clamd.conf")});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string after = s.read("clamd.conf");
    EXPECT_EQ(clamd::config_problem(after, uint64_t{2} << 30, 20000, 600, true), "");
    clamd::Config read = clamd::read_config(after);
    auto is_set = [&](const std::string& line) {
      for (const auto& [key, value] : settings)
        if (line.rfind(key + " ", 0) == 0 || line.rfind(key + "\t", 0) == 0) return true;
      return false;
    };
    for (const auto& [key, value] : settings) {
      int times = 0;
      for (const clamd::Setting& setting : read.settings) times += setting.key == key;
      EXPECT_EQ(times, 1) << key;
      EXPECT_EQ(read.first(key) ? read.first(key)->value : "-", value) << key;
    }
    // Where Debian's file has the key, it is changed where it stands.
    clamd::Config old_read = clamd::read_config(before);
    for (const auto& [key, value] : settings)
      if (const clamd::Setting* was = old_read.first(key)) {
        EXPECT_EQ(read.first(key) ? read.first(key)->line : 0, was->line) << key;
      }
    std::vector<std::string> kept_before, kept_after;
    for (const std::string& line : lines_of(before))
      if (!is_set(line)) kept_before.push_back(line);
    for (const std::string& line : lines_of(after))
      if (!is_set(line)) kept_after.push_back(line);
    EXPECT_EQ(kept_after, kept_before);

    s.write("BIG.DAT", "");
    fs::resize_file(s.path() / "BIG.DAT", 30u << 20);
    PrivateClamd daemon(CLAMD_PRIVATE, std::string(SAMPLE_DIR) + "/eicar.hdb", false, s / "clamd.conf");
    ASSERT_TRUE(daemon.ready()) << daemon.why_not();
    EXPECT_EQ(std::distance(fs::directory_iterator(daemon.database()), fs::directory_iterator()), 1);
    s.write("COUPON.COM", eicar());
    ScanResult found = clamd::clamd_scan_file(daemon.connection(Mode::kDescriptor), s / "COUPON.COM");
    EXPECT_EQ(name(found.verdict), std::string("found")) << found.detail;
    ScanResult big = clamd::clamd_scan_file(daemon.connection(Mode::kDescriptor), s / "BIG.DAT");
    EXPECT_EQ(name(big.verdict), std::string("clean")) << big.detail;
    // scan finds the daemon through that configuration alone and takes it.
    testing_support::RunOptions o;
    o.env["FILEAREA_CLAMD_CONF"] = daemon.config();
    RunResult check = testing_support::run(std::string(TOOLS_DIR) + "/scan", {"--self-check"}, o);
    EXPECT_EQ(check.exit_code, 0) << check.err;
  }
}

// The offline route for Debian's service: the drop-ins that the guide's
// command writes (the command run as written, into a scratch folder) let
// the daemon and its socket start on a signature folder that holds only a
// local .hdb, where Debian's own conditions, which want the official
// database, do not hold. The conditions are evaluated by systemd itself
// where systemd-analyze is installed, else as the globs they are.
TEST(ClamdGuide, TheDropInStartsDebiansDaemonOnLocalSignatures) {
  SKIP_WITHOUT_SOCKETS();
  Scratch s;
  std::string command;
  for (const std::string& line : guide_block("clamd.md", "for unit in clamav-daemon.service clamav-daemon.socket; do"))
    if (line.rfind("systemctl ", 0) != 0) command += line + "\n";  // no service here
  RunResult made = testing_support::run(
      "/bin/bash", {"-ec", replaced(command, "/etc/systemd/system", s / "system")});
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  std::vector<std::string> drop_in =
      lines_of(s.read("system/clamav-daemon.service.d/local-signatures.conf"));
  EXPECT_EQ(s.read("system/clamav-daemon.socket.d/local-signatures.conf"),
            s.read("system/clamav-daemon.service.d/local-signatures.conf"));
  ASSERT_GE(drop_in.size(), 3u);
  EXPECT_EQ(drop_in[0], "[Unit]");
  EXPECT_EQ(drop_in[1], "ConditionPathExistsGlob=") << "Debian's conditions are not reset";
  fs::create_directories(s.path() / "db");
  fs::create_directories(s.path() / "empty");
  fs::copy_file(std::string(SAMPLE_DIR) + "/eicar.hdb", s.path() / "db/local.hdb");
  // The conditions of a unit file, for the signature folder `dir`.
  auto conditions = [](const std::vector<std::string>& unit, const std::string& dir) {
    std::vector<std::string> out;
    for (const std::string& line : unit)
      if (line.rfind("Condition", 0) == 0) out.push_back(replaced(line, "/var/lib/clamav", dir));
    return out;
  };
  std::string analyze = testing_support::run("/bin/sh", {"-c", "command -v systemd-analyze"}).out;
  analyze = analyze.substr(0, analyze.find('\n'));
  auto evaluate = [&](const std::vector<std::string>& all) {
    if (!analyze.empty()) {
      std::vector<std::string> args = {"condition"};
      args.insert(args.end(), all.begin(), all.end());
      return testing_support::run(analyze, args).exit_code == 0;
    }
    // Without systemd: each glob after the last reset must match a file.
    size_t from = 0;
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i] == "ConditionPathExistsGlob=") from = i + 1;
    for (size_t i = from; i < all.size(); ++i) {
      std::string glob = all[i].substr(all[i].find('=') + 1);
      RunResult r = testing_support::run("/bin/bash", {"-c", "shopt -s nullglob; set -- " + glob + "; [ $# -gt 0 ]"});
      if (r.exit_code != 0) return false;
    }
    return true;
  };
  EXPECT_TRUE(evaluate(conditions(drop_in, s / "db")));
  EXPECT_FALSE(evaluate(conditions(drop_in, s / "empty")));
  for (const char* unit : {"/lib/systemd/system/clamav-daemon.service", "/lib/systemd/system/clamav-daemon.socket"}) {
    if (!fs::exists(unit)) continue;
    std::vector<std::string> debian = conditions(lines_of(testing_support::read_file(unit)), s / "db");
    ASSERT_FALSE(debian.empty()) << unit;
    EXPECT_FALSE(evaluate(debian)) << unit << ": Debian's own conditions hold without the drop-in";
    std::vector<std::string> both = debian;
    std::vector<std::string> ours = conditions(drop_in, s / "db");
    both.insert(both.end(), ours.begin(), ours.end());
    EXPECT_TRUE(evaluate(both)) << unit;
  }
}

// The FILEAREA_ names in a text: the drives' (FILEAREA_DRIVE_ before its
// letter, in roff, or one drive's) as FILEAREA_DRIVE_X; a family's stem
// (FILEAREA_UNPACK_MAX_*) is no name.
std::set<std::string> names_in(const std::string& text) {
  static const std::regex name("FILEAREA_[A-Z0-9_]+");
  static const std::regex drive("FILEAREA_DRIVE_[A-Z]?");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator(); ++it) {
    std::string n = it->str();
    if (std::regex_match(n, drive)) n = "FILEAREA_DRIVE_X";
    else if (n.back() == '_') continue;
    names.insert(n);
  }
  return names;
}

// Whether the configuration takes `key` (FILEAREA_DRIVE_X as drive C).
bool taken(const std::string& key) {
  std::string name = key == "FILEAREA_DRIVE_X" ? "FILEAREA_DRIVE_C" : key;
  std::string text = "FILEAREA_RUN_DIR=run\nFILEAREA_WORK='d:\\work'\nFILEAREA_DIRFILE='c:\\f.bbs'\n"
                     "FILEAREA_DIRPATH='c:\\'\nFILEAREA_TEMPDIRFILE='c:\\f.tmp'\nFILEAREA_NEW_LIST='c:\\f.new'\n";
  if (text.find(name + "=") == std::string::npos)
    text += name + "=" + (name == "FILEAREA_REPLACE_LIST" ? "yes" : "7") + "\n";
  check::Config config;
  std::string why;
  return check::parse_config(text, config, why);
}

// The configuration's page lists, under KEYS, exactly the keys that the
// configuration takes: every name filearea-check --help gives (which the
// keys' tables write) that the parser takes, and no name it refuses.
TEST(Reference, TheConfigurationPageListsEveryKeyAndNoOther) {
  RunResult help = testing_support::run(CHECK_EXE, {"--help"});
  ASSERT_EQ(help.exit_code, 0) << help.err;
  std::set<std::string> keys;
  for (const std::string& n : names_in(help.out))
    if (taken(n)) keys.insert(n);
  EXPECT_GT(keys.size(), 10u) << help.out;

  const std::string page = source("man/filearea-check.conf.5");
  size_t from = page.find("\n.SH KEYS\n");
  ASSERT_NE(from, std::string::npos) << "filearea-check.conf.5 has no KEYS section";
  size_t to = page.find("\n.SH ", from + 1);
  // Each key is the tag of a .TP paragraph: the line after it, and the
  // lines it continues onto with a trailing backslash.
  std::set<std::string> listed;
  for (size_t at = page.find("\n.TP\n", from); at != std::string::npos && at < to;
       at = page.find("\n.TP\n", at + 1)) {
    size_t tag = at + 5, end = page.find('\n', tag);
    while (end != std::string::npos && end > tag && page[end - 1] == '\\') end = page.find('\n', end + 1);
    for (const std::string& n : names_in(page.substr(tag, end - tag))) listed.insert(n);
  }
  for (const std::string& key : keys) EXPECT_TRUE(listed.count(key)) << "filearea-check.conf.5 does not list " << key;
  for (const std::string& n : listed)
    EXPECT_TRUE(taken(n)) << "filearea-check.conf.5 lists " << n << ", which the configuration refuses";
}

// Every FILEAREA_ name that the README or a guide gives is one the man
// pages define, or a setting of the build and test scripts: a name renamed
// or dropped in the code and its man page cannot live on in a guide.
TEST(Reference, TheGuidesNameOnlyWhatIsDefined) {
  std::set<std::string> defined;
  for (const fs::directory_entry& e : fs::directory_iterator(std::string(SOURCE_DIR) + "/man"))
    if (std::regex_match(e.path().filename().string(), std::regex(".*\\.[0-9]")))
      for (const std::string& n : names_in(testing_support::read_file(e.path()))) defined.insert(n);
  std::string build = source("CMakeLists.txt") + source("CMakePresets.json");
  for (const fs::directory_entry& e : fs::directory_iterator(std::string(SOURCE_DIR) + "/scripts"))
    if (e.is_regular_file()) build += testing_support::read_file(e.path());
  for (const std::string& n : names_in(build)) defined.insert(n);

  std::vector<std::string> guides = {"README.md"};
  for (const fs::directory_entry& e : fs::directory_iterator(std::string(SOURCE_DIR) + "/docs"))
    if (e.path().extension() == ".md") guides.push_back("docs/" + e.path().filename().string());
  EXPECT_GT(guides.size(), 1u) << "no guide in docs/";
  for (const std::string& guide : guides)
    for (const std::string& n : names_in(source(guide)))
      EXPECT_TRUE(defined.count(n)) << guide << " names " << n << ", which no man page or build script defines";
}

// The notices, as dirline.h spells them, stand in FLAGOR's page, and the
// damage and virus notices in the README's first night.
TEST(Reference, TheNoticesAreSpelledAsTheListLineHasThem) {
  auto words = [](std::string_view notice) {
    std::string w(notice.substr(notice.find_first_not_of(dirlist::kKeepCaseMark)));
    return w.substr(0, w.find_last_not_of(' ') + 1);
  };
  const std::string flagor = source("man/flagor.1"), readme = source("README.md");
  for (std::string_view notice : {dirlist::kDamagedNotice, dirlist::kVirusNotice, dirlist::kUntestedNotice})
    EXPECT_NE(flagor.find(words(notice)), std::string::npos) << "flagor.1 lacks " << words(notice);
  for (std::string_view notice : {dirlist::kDamagedNotice, dirlist::kVirusNotice})
    EXPECT_NE(readme.find("`" + words(notice) + "`"), std::string::npos) << "README.md lacks " << words(notice);
}

// The unpack bounds, each by its variable's name, in the adapters' order:
// the rows of the adapters' settings that set a bound.
std::vector<std::pair<std::string, uint64_t adapters::Bounds::*>> bounds_by_name() {
  std::vector<std::pair<std::string, uint64_t adapters::Bounds::*>> out;
  for (const adapters::Setting& s : adapters::settings())
    if (s.bound) out.emplace_back(s.name, s.bound);
  return out;
}

// The unpack bounds' defaults, as the bounds' table has them: each in its
// paragraph of pkunzip(1), and all of them, in the table's order, in the
// configuration page's paragraph of the bounds.
TEST(Reference, TheBoundsDefaultsAreTheTables) {
  const adapters::Bounds defaults;
  auto flat = [](std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
  };
  auto whole = [](const std::string& text, const std::string& number, size_t from) {
    for (size_t at = text.find(number, from); at != std::string::npos; at = text.find(number, at + 1)) {
      bool alone = (at == 0 || !std::isdigit(static_cast<unsigned char>(text[at - 1]))) &&
                   (at + number.size() == text.size() || !std::isdigit(static_cast<unsigned char>(text[at + number.size()])));
      if (alone) return at;
    }
    return std::string::npos;
  };
  const std::string pkunzip = source("man/pkunzip.1");
  const auto bounds = bounds_by_name();
  ASSERT_FALSE(bounds.empty());
  for (const auto& [bound, member] : bounds) {
    const std::string value = std::to_string(defaults.*member);
    size_t at = pkunzip.find("\n.B " + bound + "\n");
    ASSERT_NE(at, std::string::npos) << "pkunzip.1 has no paragraph of " << bound;
    std::string paragraph = flat(pkunzip.substr(at, pkunzip.find("\n.TP", at + 1) - at));
    size_t found = whole(paragraph, value, 0);
    EXPECT_TRUE(found != std::string::npos &&
                (paragraph.compare(found + value.size(), 12, " when unset.") == 0 ||
                 paragraph.compare(found + value.size(), 2, " (") == 0))
        << "pkunzip.1 does not give " << value << " as the default of " << bound << ":\n" << paragraph;
  }
  const std::string conf = source("man/filearea-check.conf.5");
  size_t at = conf.find("\n.TP\n.BR " + bounds.front().first);
  ASSERT_NE(at, std::string::npos) << "filearea-check.conf.5 has no paragraph of the bounds";
  std::string paragraph = flat(conf.substr(at, conf.find("\n.TP", at + 1) - at));
  size_t from = 0;
  for (const auto& [bound, member] : bounds) {
    const std::string value = std::to_string(defaults.*member);
    size_t found = whole(paragraph, "(" + value + ")", from);
    if (found == std::string::npos) found = whole(paragraph, "(default " + value + ")", from);
    ASSERT_NE(found, std::string::npos)
        << "filearea-check.conf.5 does not give " << value << " for " << bound << " in the table's order:\n" << paragraph;
    from = found + 1;
  }
}

// The README opens with the two commands a newcomer runs first, the ones
// the fresh Debian stage runs: the sample's night and every test.
TEST(Reference, TheReadmeOpensWithTheTwoCommands) {
  const std::string readme = source("README.md");
  size_t title = readme.find('\n');
  ASSERT_NE(title, std::string::npos);
  std::vector<std::string> block;
  for (size_t at = readme.find_first_not_of('\n', title); at < readme.size();) {
    size_t end = readme.find('\n', at);
    std::string line = readme.substr(at, end - at);
    if (line.rfind("    ", 0) != 0) break;
    std::string command = line.substr(4, line.find('#') - 4);
    block.push_back(command.substr(0, command.find_last_not_of(' ') + 1));
    at = end == std::string::npos ? readme.size() : end + 1;
  }
  EXPECT_EQ(block, (std::vector<std::string>{"bash scripts/sample.sh", "bash scripts/test.sh"}));
  for (const char* script : {"/scripts/sample.sh", "/scripts/test.sh"})
    EXPECT_TRUE(fs::is_regular_file(std::string(SOURCE_DIR) + script)) << script;
}

}  // namespace
