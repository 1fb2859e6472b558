/*
 * Turns the text of a KEY=VALUE file into a Config and builds the help text for its keys.
 * parse_config goes line by line: valid_name checks the key's spelling, find_key classes it,
 * read_value strips the quotes, and a switch stores the result in a field, in environment or in
 * bounds. The first fault ends the parse and leaves its message in why. The table kKeys serves the
 * lookup, the check for missing keys and the help alike.
 */
#include "tools/check/checkconfig.h"

#include <map>

#include "base/ascii.h"
#include "command/command.h"
#include "host/dosname.h"
#include "tools/adapters/settings.h"

namespace check {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Tries drive variables, then kKeys, then the adapters' settings. It writes setting only in the
// last case, so the caller must set it to null first. On false, key still holds kAdapter; only the
// return value tells that the name is unknown.
bool find_key(std::string_view name, Key& key, const adapters::Setting*& setting) {
  constexpr std::string_view kDrive = host::kDriveVariablePrefix;
  // The exact length leaves one character after the prefix, so a two-letter or lower-case drive
  // falls through to the lookups below.
  if (name.size() == kDrive.size() + 1 && name.substr(0, kDrive.size()) == kDrive &&
      name.back() >= 'A' && name.back() <= 'Z') {
    key = Key::kEnv;
    return true;
  }
  for (const KeyRow& k : kKeys) {
    if (name == k.name) {
      key = k.key;
      return true;
    }
  }
  // Each setting the adapters know.
  setting = adapters::setting(name);
  key = Key::kAdapter;
  return setting != nullptr;
}

bool valid_name(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

// The value as systemd reads it, or false and why not.
bool read_value(std::string_view raw, std::string& value, std::string& why) {
  while (!raw.empty() && is_blank(raw.back())) raw.remove_suffix(1);
  if (!raw.empty() && raw[0] == '\'') {
    // A lone quote is both first and last character, so the size test must come first; it also
    // keeps size() - 2 from wrapping. The search refuses 'a'b'.
    if (raw.size() < 2 || raw.back() != '\'' ||
        raw.substr(1, raw.size() - 2).find('\'') != std::string_view::npos) {
      why = "a single-quoted value must end with the line's only other single quote";
      return false;
    }
    value = raw.substr(1, raw.size() - 2);
    return true;
  }
  bool quoted = !raw.empty() && raw[0] == '"';
  if (quoted) {
    if (raw.size() < 2 || raw.back() != '"') {
      why = "a double-quoted value must end with a double quote";
      return false;
    }
    raw = raw.substr(1, raw.size() - 2);
  }
  // The outer double quotes are gone by now, so "a"b" arrives as a"b and is refused here.
  for (char c : raw) {
    if (c == '\\' || c == '$' || c == '`' || c == '"' || c == '\'') {
      why = std::string("a ") + c + " outside single quotes (systemd would change it); " +
            "write the value in single quotes, as in FILEAREA_WORK='d:\\work'";
      return false;
    }
  }
  value = raw;
  return true;
}

}  // namespace

// Clears config first. On false, config may hold the values read before the fault and should not
// be used.
bool parse_config(std::string_view text, Config& config, std::string& why) {
  config = Config{};
  // Lines count from 1, so the 0 that operator[] creates for a new key means "not seen yet".
  std::map<Key, long> seen;             // the line of each key but kEnv
  std::map<std::string, long> env_seen;  // the line of each passed-on key
  long number = 0;
  std::string value;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    auto fault = [&](const std::string& what) {
      why = "line " + std::to_string(number) + ": " + what;
      return false;
    };
    // This must precede the control character test, or each line of a CRLF file would fail.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    for (char c : line)
      if (ascii::is_control(static_cast<unsigned char>(c)) && c != '\t')
        return fault("a control character");
    while (!line.empty() && is_blank(line[0])) line.remove_prefix(1);
    // Only a whole line can be a comment: K=a # b gives the value "a # b".
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    // The first = splits the line, so K=a=b gives the value a=b.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return fault("not of the form KEY=VALUE");
    std::string_view name = line.substr(0, eq);
    while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
    std::string_view raw = line.substr(eq + 1);
    while (!raw.empty() && is_blank(raw[0])) raw.remove_prefix(1);
    if (!valid_name(name)) return fault("\"" + std::string(name) + "\" is not a key name");
    Key key;
    const adapters::Setting* setting = nullptr;
    if (!find_key(name, key, setting)) return fault("unknown key " + std::string(name));
    std::string why_value;
    if (!read_value(raw, value, why_value)) return fault(std::string(name) + ": " + why_value);
    bool passed_on = key == Key::kEnv || key == Key::kAdapter;
    // Many names share kEnv or kAdapter, so those are told apart by name; by key, a second drive
    // would count as a repeat.
    long& first = passed_on ? env_seen[std::string(name)] : seen[key];
    if (first != 0)
      return fault(std::string(name) + " given again (first on line " + std::to_string(first) +
                   ")");
    first = number;
    // Tested after unquoting, so K='' is refused like K=.
    if (value.empty()) return fault(std::string(name) + " is empty");
    switch (key) {
      case Key::kEnv: config.environment.emplace_back(name, value); break;
      case Key::kAdapter: {
        uint64_t n = 0;
        if (setting->parse != adapters::Parse::kNumber) {
          config.environment.emplace_back(name, value);
        } else if (!adapters::whole_number(value.c_str(), n)) {
          return fault(std::string(name) + " must be a whole number above 0, not " + value);
        } else {
          config.bounds.emplace_back(name, value);
        }
        break;
      }
      case Key::kRunDir: config.run_dir = value; break;
      case Key::kWork: config.work = value; break;
      case Key::kDirfile: config.dirfile = value; break;
      case Key::kDirpath: config.dirpath = value; break;
      case Key::kTempdirfile: config.tempdirfile = value; break;
      case Key::kNewList: config.new_list = value; break;
      case Key::kSignatureDays: {
        uint64_t n = 0;
        // The upper limit also makes the cast to long below lossless.
        if (!adapters::whole_number(value.c_str(), n) || n > 100000)
          return fault(std::string(name) + " must be a whole number of days above 0, not " + value);
        config.signature_days = static_cast<long>(n);
        break;
      }
      case Key::kReplace:
        if (value != "yes" && value != "no")
          return fault("FILEAREA_REPLACE_LIST must be yes or no, not " + value);
        config.replace_list = value == "yes";
        break;
    }
  }
  for (const KeyRow& k : kKeys) {
    // Keys skipped here may be absent and keep their Config{} defaults. The first other row
    // without a line in seen is reported, in table order.
    if (k.key == Key::kEnv || k.key == Key::kReplace ||
        k.key == Key::kSignatureDays || seen.count(k.key))
      continue;
    why = std::string(k.name) + " is missing";
    return false;
  }
  return true;
}

std::string keys_help() {
  std::string text = "CONFIG's keys: FILEAREA_DRIVE_X (a drive's folder, A to Z)";
  bool optional = false;
  for (const KeyRow& k : kKeys) {
    // "; optional " is written once, before the first kEnv row. Rows after it read as optional
    // too, so the order of kKeys matters.
    bool passed_on = k.key == Key::kEnv;
    text += passed_on && !optional ? "; optional " : ", ";
    optional = optional || passed_on;
    text += k.name;
    // A note may be empty but not null, as its first character is read.
    if (*k.note) text += std::string(" ") + k.note;
  }
  text += " and the adapters' settings, passed on to them:";
  return command::wrap(text) + adapters::settings_help(adapters::kPkunzip | adapters::kScan, true);
}

}  // namespace check
