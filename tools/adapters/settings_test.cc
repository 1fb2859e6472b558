// The adapters' settings as their rows say: each adapter's man page
// describes the settings it reads and no other, the configuration's page
// every one, and --help lays them out within 80 columns.
#include "tools/adapters/settings.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/testing/testing.h"

namespace {

using adapters::Setting;

// An item of a man page's list: the names its tag gives (".TP", then
// ".B NAME" or ".BR NAME ", " NAME..." over lines that end in `\`) and
// the text under it.
struct Item {
  std::set<std::string> names;
  std::string text;
};

// The items of the section `section` (".SH ENVIRONMENT") of a roff page.
std::vector<Item> items(const std::string& page, const std::string& section) {
  std::string source = testing_support::read_file(std::string(SOURCE_DIR) + "/man/" + page);
  std::istringstream in(source);
  std::vector<Item> out;
  static const std::regex kName("FILEAREA_[A-Z0-9_]+(?![A-Z0-9_*])");
  bool inside = false, tag = false, more = false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(".SH", 0) == 0) {
      inside = line == ".SH " + section;
      continue;
    }
    if (!inside) continue;
    if (line == ".TP") {
      out.emplace_back();
      tag = true;
      continue;
    }
    if (line.rfind(".PP", 0) == 0) {
      tag = false;
      out.emplace_back();  // a paragraph belongs to no item
      continue;
    }
    if (out.empty()) continue;
    if (tag || more) {
      for (std::sregex_iterator m(line.begin(), line.end(), kName), end; m != end; ++m)
        out.back().names.insert(m->str());
      more = !line.empty() && line.back() == '\\';
      tag = false;
      continue;
    }
    out.back().text += line + "\n";
  }
  return out;
}

const Item* item_of(const std::vector<Item>& list, const std::string& name) {
  for (const Item& i : list)
    if (i.names.count(name)) return &i;
  return nullptr;
}

TEST(Settings, TheManPagesFollowTheRows) {
  struct Page { const char* page; unsigned reader; } adapters_pages[] = {
      {"pkunzip.1", adapters::kPkunzip},
      {"scan.1", adapters::kScan},
  };
  std::vector<Item> keys = items("filearea-check.conf.5", "KEYS");
  for (const Setting& s : adapters::settings()) {
    EXPECT_NE(item_of(keys, s.name), nullptr) << "filearea-check.conf.5 has no key " << s.name;
    for (const Page& p : adapters_pages) {
      std::vector<Item> env = items(p.page, "ENVIRONMENT");
      const Item* item = item_of(env, s.name);
      bool reads = (s.readers & p.reader) != 0;
      EXPECT_EQ(item != nullptr, reads)
          << p.page << (reads ? " lacks " : " names ") << s.name << ", which "
          << (reads ? "it reads" : "it does not read");
      // An item of this setting alone says what holds while it is unset
      // (as Debian has it, for which the pages are written).
      if (item && item->names.size() == 1 && s.unset) {
        std::string unset = s.unset(adapters::System::kDebian);
        EXPECT_NE(item->text.find(unset), std::string::npos)
            << p.page << ": " << s.name << " does not say its default " << unset << ":\n"
            << item->text;
      }
    }
  }
}

TEST(Settings, HelpNamesEachAtTheStartOfALineWithin80Columns) {
  std::string help = adapters::settings_help(adapters::kPkunzip | adapters::kScan, true);
  std::istringstream in(help);
  std::string line;
  std::vector<std::string> named;
  while (std::getline(in, line)) {
    EXPECT_LE(line.size(), 80u) << line;
    if (line.rfind("  FILEAREA_", 0) == 0) named.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  std::vector<std::string> rows;
  for (const Setting& s : adapters::settings()) rows.push_back(s.name);
  EXPECT_EQ(named, rows);
}

}  // namespace
