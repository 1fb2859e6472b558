// STAMPOR: brings the dates of the files in one directory into line with
// the directory list that describes them. Every file line's file takes the
// date the line shows and keeps its time of day; descriptions and
// continuation texts are folded to capitalised words; every line goes, in
// order, to the new list. The list that is read is never changed. The new
// list takes the place of a file named tempdirfile only once it is whole:
// a run that fails or is killed leaves that file as it was, or none.
//
// A line that carries FLAGOR's notice names an upload that was taken away:
// whatever file has that name now is another, and is not stamped. Where
// the folder holds case twins of a name (names that differ only in letter
// case), only the file named exactly is stamped.
//
// Its status line (records/records.h), besides failure and end:
//   stamped  N   the files that took their list date

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "command/command.h"
#include "dirlist/dirline.h"
#include "dos/cmdwords.h"
#include "host/host.h"
#include "records/records.h"
#include "runtime/runtime.h"
#include "runtime/textfile.h"
#include "stampor/capwords.h"
#include "stampor/ftime.h"
#include "stampor/number.h"
#include "stampor/terminal.h"

namespace {

constexpr std::string_view kHelp =
    "usage: stampor DIRFILE DIRPATH TEMPDIRFILE\n"
    "Gives every file in DIRPATH that the directory list DIRFILE names the date\n"
    "its line shows, folds the descriptions to capitalised words, and writes\n"
    "the new list to TEMPDIRFILE; DIRFILE is not changed. Drive letters are the\n"
    "folders named by FILEAREA_DRIVE_X. FILEAREA_STATUS_FILE names a file that\n"
    "gets the number of files stamped.\n"
    "Options: --help (also -h or /?) shows this text, --version the version.\n";

// The DOS program's own usage text, printed when the command line names
// no list.
constexpr std::string_view kUsage[] = {
    "Syntax:",
    "stampor dirfile dirpath tempdirfile",
    "",
    "where;",
    "  dirfile = The complete fspec of your dir list file",
    "  dirpath = The drive & path to the directory to be processed",
    "  tempdirfile = The complete fspec of the new directory file to be created",
};

// The progress row. On a terminal the line is shown through the PC
// character set, with at least kRefreshMs between the end of one showing
// and the next (so that a slow console is not kept busy redrawing), and the
// last line read is shown at the end whatever the rate; elsewhere every
// line is printed as it was read, each control byte but tab as `?`.
// The row is blanked and shown in all but the terminal's last column (79 on
// a screen of 80), so that nothing on it wraps or scrolls the screen; on a
// terminal of fewer than 21 rows it is the last row but one.
constexpr int kProgressRow = 20;
constexpr int64_t kRefreshMs = 50;

struct Progress {
  int row = kProgressRow;
  std::string blank_row;
  bool on_terminal = false;
  host::ConsoleText console_text = host::ConsoleText::kAscii;
  int64_t last_shown = 0;
  bool waiting = false;      // a line read has not been shown yet
  std::string waiting_line;  // that line, as read
  std::string shown;         // a line as the console is sent it
};

// What STAMPOR works with: the command words, the two lists, the line being
// reconciled with its file's name and date, and the progress row.
struct Stampor {
  dos::CmdWords words;
  std::string dirfile;
  std::string dirpath;
  std::string tempdirfile;
  std::string line;       // the line just read, changed in place before it is written
  std::string work;       // the description or continuation text being folded
  std::string file_name;  // the name field without its trailing blanks
  std::string full_name;  // dirpath and the file name
  std::string file_path;  // the full name as the host knows it, for setfdate
  int16_t month = 0, day = 0, year = 0;
  long stamped = 0;
  rt::InputFile dir_list;
  rt::OutputFile new_list;
  Progress progress;
};

void show_on_row(Progress& p, const std::string& text) {
  rt::locate(p.row, 1);
  rt::print(p.blank_row);
  rt::locate(p.row, 1);
  p.shown.clear();
  // Every byte is one glyph of one column.
  stampor::terminal_text(std::string_view(text).substr(0, p.blank_row.size()), p.console_text,
                         p.shown);
  if (p.console_text == host::ConsoleText::kGlyphs) {
    host::current().out_glyphs(p.shown);
    rt::print("");
  } else {
    rt::print(p.shown);
  }
}

void show_progress(Progress& p, const std::string& line) {
  if (!p.on_terminal) {
    // Redirected output may still end up on a terminal (through tee or
    // less), so no control byte of the list reaches it either.
    ascii::printable(line, p.shown);
    rt::print(p.shown);
    return;
  }
  host::Host& h = host::current();
  if (h.monotonic_ms() - p.last_shown >= kRefreshMs) {
    show_on_row(p, line);
    p.last_shown = h.monotonic_ms();
    p.waiting = false;
  } else {
    p.waiting_line.assign(line);
    p.waiting = true;
  }
}

void last_progress(Progress& p) {
  if (p.waiting) show_on_row(p, p.waiting_line);
  p.waiting = false;
}

// A name that would reach outside dirpath is not stamped. (`.` and `..`
// cannot stand here: a file line begins with a letter.)
bool inside_dirpath(const std::string& name) {
  return name.find_first_of("\\/:") == std::string::npos;
}

// Whether the name finds a file whose name differs from it in letter case
// while another differs too: which of them the line means cannot be told.
bool other_twin(Stampor& s) {
  host::Host& h = host::current();
  if (h.map_name(s.full_name, s.file_path)) return false;
  return host::last_name(s.file_path) != s.file_name && h.has_case_twin(s.file_path);
}

// The line is written first, then its file takes the date (keeping its time
// of day) through one open of it; a month of 0 leaves the file's date alone.
void file_line(Stampor& s) {
  std::string_view name = dirlist::name_field(s.line);
  size_t keep = name.find_last_not_of(' ');
  s.file_name.assign(name.substr(0, keep == std::string_view::npos ? 0 : keep + 1));

  std::string_view date = dirlist::date_field(s.line);
  s.month = stampor::date_number(date.substr(0, 2));
  s.day = stampor::date_number(date.substr(3, 2));
  s.year = stampor::date_number(date.substr(6, 2));

  s.work.assign(dirlist::description(s.line));
  if (!s.work.empty() && s.work[0] != dirlist::kKeepCaseMark) {
    stampor::capwords(s.work);
    dirlist::overwrite(s.line, dirlist::kDescriptionColumn, s.work, s.work.size());
  }

  rt::check_join(s.dirpath.size() + s.file_name.size());
  s.full_name.assign(s.dirpath).append(s.file_name);

  s.new_list.write_line(s.line);

  if (inside_dirpath(s.file_name) && s.month != 0 && dirlist::notice_of(s.line) == 0 &&
      !other_twin(s) && stampor::setfdate(s.full_name, s.file_path, s.month, s.day, s.year) == 0)
    ++s.stamped;
}

void continuation_line(Stampor& s) {
  s.work.assign(dirlist::continuation_text(s.line));
  if (!s.work.empty()) {
    stampor::capwords(s.work);
    dirlist::overwrite(s.line, dirlist::kContinuationColumn, s.work, s.work.size());
  }
  s.new_list.write_line(s.line);
}

}  // namespace

int stampor_main(int argc, char** argv) {
  command::answer_info(command::kStampor, argc, argv, kHelp);
  rt::start("STAMPOR");
  // Each listed name is mapped to look for its case twins, then again to
  // stamp its file, which is opened and looked at once (stampor::setfdate).
  host::current().allow_caches({.open_look = true, .last_name = true});
  Stampor s;
  dos::cmdwords(host::command_tail(argc, argv), s.words);
  if (s.words[0].empty()) {
    for (std::string_view line : kUsage) rt::print(line);
    rt::end();
  }

  s.dirfile = s.words[0];
  s.dirpath = s.words[1];
  s.tempdirfile = s.words[2];
  if (s.dirpath.empty() || (s.dirpath.back() != '\\' && s.dirpath.back() != '/'))
    s.dirpath.append("\\");

  s.dir_list.open(s.dirfile);
  s.new_list.open(s.tempdirfile, rt::OutputFile::Mode::kWhole);

  host::Host& h = host::current();
  Progress& p = s.progress;
  p.on_terminal = h.is_terminal(host::Stream::kOut);
  if (p.on_terminal) {
    p.blank_row.assign(static_cast<size_t>(std::max(h.console_columns() - 1, 1)), ' ');
    p.row = std::clamp(h.console_rows() - 1, 1, kProgressRow);
  }
  p.console_text = h.console_text();
  p.last_shown = h.monotonic_ms() - kRefreshMs;

  rt::clear_screen();
  rt::print("Reconciling file dates for;");
  rt::print(ascii::printable(s.dirfile));
  rt::print(ascii::printable(s.dirpath));
  rt::print("");
  rt::check_join(s.tempdirfile.size() + 25);
  rt::print("output directory file is " + ascii::printable(s.tempdirfile));

  while (!s.dir_list.at_end()) {
    s.dir_list.read_line(s.line);
    show_progress(p, s.line);
    switch (dirlist::classify(s.line)) {
      case dirlist::Kind::kOther: s.new_list.write_line(s.line); break;
      case dirlist::Kind::kContinuation: continuation_line(s); break;
      case dirlist::Kind::kFile: file_line(s); break;
    }
  }
  last_progress(p);

  s.dir_list.close();
  s.new_list.close();
  rt::status(records::fields_of(records::Stamped{s.stamped}));
  rt::end();
}
