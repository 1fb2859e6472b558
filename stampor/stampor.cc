// STAMPOR: brings the dates of the files in one directory into line with
// the directory list that describes them. Every file line's file takes the
// date the line shows and keeps its time of day; descriptions and
// continuation texts are folded to capitalised words; every line goes, in
// order, to the new list. The list that is read is never changed. The new
// list takes the place of a file named tempdirfile only once it is whole:
// a run that fails or is killed leaves that file as it was, or none.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/ascii.h"
#include "common/capwords.h"
#include "common/cmdwords.h"
#include "common/ftime.h"
#include "dirlist/dirline.h"
#include "dirlist/usage.h"
#include "host/host.h"
#include "runtime/info.h"
#include "runtime/runtime.h"
#include "runtime/textfile.h"
#include "stampor/cp437.h"
#include "stampor/number.h"

namespace {

constexpr std::string_view kHelp =
    "usage: stampor DIRFILE DIRPATH TEMPDIRFILE\n"
    "Gives every file in DIRPATH that the directory list DIRFILE names the date\n"
    "its line shows, folds the descriptions to capitalised words, and writes\n"
    "the new list to TEMPDIRFILE; DIRFILE is not changed. Drive letters are the\n"
    "folders named by FILEAREA_DRIVE_X.\n"
    "Options: --help (also -h or /?) shows this text, --version the version.\n";

common::CmdWords words;
std::string dirfile;
std::string dirpath;
std::string tempdirfile;
std::string line;       // the line just read, changed in place before it is written
std::string work;       // the description or continuation text being folded
std::string file_name;  // the name field without its trailing blanks
std::string full_name;  // dirpath and the file name
int16_t month, day, year;
int16_t hour, minute, second;  // written only by getftime
rt::InputFile dir_list;
rt::OutputFile new_list;

// The progress row. On a terminal the line is shown through the PC
// character set, at most once per kRefreshMs, and the last line read is
// shown at the end whatever the rate; elsewhere every line is printed as it
// was read, each control byte but tab as `?`.
// The row is blanked and shown in all but the terminal's last column (79 on
// a screen of 80), so that nothing on it wraps or scrolls the screen; on a
// terminal of fewer than 21 rows it is the last row but one.
constexpr int kProgressRow = 20;
int progress_row = kProgressRow;
constexpr int64_t kRefreshMs = 50;
std::string blank_row;
bool on_terminal;
bool utf8;
int64_t last_shown;
bool waiting;               // a line read has not been shown yet
std::string waiting_line;   // that line, as read
std::string shown;          // a line as the console is sent it

void show_on_row(const std::string& text) {
  rt::locate(progress_row, 1);
  rt::print(blank_row);
  rt::locate(progress_row, 1);
  shown.clear();
  // Every byte is one glyph of one column.
  stampor::terminal_text(std::string_view(text).substr(0, blank_row.size()), utf8, shown);
  rt::print(shown);
}

void progress() {
  if (!on_terminal) {
    // Redirected output may still end up on a terminal (through tee or
    // less), so no control byte of the list reaches it either.
    ascii::printable(line, shown);
    rt::print(shown);
    return;
  }
  int64_t now = host::current().monotonic_ms();
  if (now - last_shown >= kRefreshMs) {
    show_on_row(line);
    last_shown = now;
    waiting = false;
  } else {
    waiting_line.assign(line);
    waiting = true;
  }
}

void last_progress() {
  if (waiting) show_on_row(waiting_line);
  waiting = false;
}

// A name that would reach outside dirpath is not stamped. (`.` and `..`
// cannot stand here: a file line begins with a letter.)
bool inside_dirpath(const std::string& name) {
  return name.find_first_of("\\/:") == std::string::npos;
}

void file_line() {
  std::string_view name = dirlist::name_field(line);
  size_t keep = name.find_last_not_of(' ');
  file_name.assign(name.substr(0, keep == std::string_view::npos ? 0 : keep + 1));

  std::string_view date = dirlist::date_field(line);
  month = stampor::date_number(date.substr(0, 2));
  day = stampor::date_number(date.substr(3, 2));
  year = stampor::date_number(date.substr(6, 2));

  work.assign(dirlist::description(line));
  if (!work.empty() && work[0] != dirlist::kKeepCaseMark) {
    common::capwords(work);
    dirlist::overwrite(line, dirlist::kDescriptionColumn, work, work.size());
  }

  rt::check_join(dirpath.size() + file_name.size());
  full_name.assign(dirpath).append(file_name);
  bool stampable = inside_dirpath(file_name);
  if (stampable) common::getftime(full_name, hour, minute, second);

  new_list.write_line(line);

  if (stampable && month != 0 && hour != -1)
    common::setfstamp(full_name, month, day, year, hour, minute, second);
}

void continuation_line() {
  work.assign(dirlist::continuation_text(line));
  if (!work.empty()) {
    common::capwords(work);
    dirlist::overwrite(line, dirlist::kContinuationColumn, work, work.size());
  }
  new_list.write_line(line);
}

}  // namespace

int main(int argc, char** argv) {
  rt::answer_info(argc, argv, "stampor", kHelp);
  rt::start("STAMPOR");
  common::cmdwords(host::command_tail(argc, argv), words);
  if (words[0].empty()) {
    dirlist::print_usage("stampor");
    rt::end();
  }

  dirfile = words[0];
  dirpath = words[1];
  tempdirfile = words[2];
  if (dirpath.empty() || (dirpath.back() != '\\' && dirpath.back() != '/')) dirpath.append("\\");

  dir_list.open(dirfile);
  new_list.open(tempdirfile, rt::OutputFile::Mode::kWhole);

  host::Host& h = host::current();
  on_terminal = h.is_terminal(host::Stream::kOut);
  if (on_terminal) {
    blank_row.assign(static_cast<size_t>(std::max(h.console_columns() - 1, 1)), ' ');
    progress_row = std::clamp(h.console_rows() - 1, 1, kProgressRow);
  }
  utf8 = stampor::utf8_locale(h.env("LC_ALL"), h.env("LC_CTYPE"), h.env("LANG"));
  last_shown = h.monotonic_ms() - kRefreshMs;

  rt::clear_screen();
  rt::print("Reconciling file dates for;");
  rt::print(ascii::printable(dirfile));
  rt::print(ascii::printable(dirpath));
  rt::print("");
  rt::check_join(tempdirfile.size() + 25);
  rt::print("output directory file is " + ascii::printable(tempdirfile));

  while (!dir_list.at_end()) {
    dir_list.read_line(line);
    progress();
    switch (dirlist::classify(line)) {
      case dirlist::Kind::kOther: new_list.write_line(line); break;
      case dirlist::Kind::kContinuation: continuation_line(); break;
      case dirlist::Kind::kFile: file_line(); break;
    }
  }
  last_progress();

  dir_list.close();
  new_list.close();
  rt::end();
}
