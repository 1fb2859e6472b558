// FLAGOR: applies problems.lst to the directory list. For every problem
// entry in turn it streams the list from dirfile into tempdirfile, writes the
// entry's notice over the start of the description of every line whose name
// field names the upload, deletes the upload, and copies tempdirfile back
// over dirfile, so that the next entry starts from the updated list.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/ascii.h"
#include "common/cmdwords.h"
#include "common/copyfile.h"
#include "common/delfile.h"
#include "common/splitpath.h"
#include "dirlist/dirline.h"
#include "dirlist/usage.h"
#include "flagor/problems.h"
#include "runtime/info.h"
#include "runtime/runtime.h"
#include "runtime/textfile.h"

namespace {

constexpr std::string_view kHelp =
    "usage: flagor DIRFILE DIRPATH TEMPDIRFILE\n"
    "Applies problems.lst, in the current directory, to the directory list\n"
    "DIRFILE: the line of each damaged or infected upload gets a notice and the\n"
    "upload is deleted. TEMPDIRFILE is the working copy of the list; DIRPATH is\n"
    "not used. Drive letters are the folders named by FILEAREA_DRIVE_X.\n"
    "Options: --help (also -h or /?) shows this text, --version the version.\n";

constexpr std::string_view kDamagedNotice = "\xF0\xF0\xF0" "DAMAGED UPLOAD: DELETED ";
constexpr std::string_view kVirusNotice = "\xF0\xF0\xF0" "VIRUS DETECTED: DELETED ";
constexpr size_t kNoticeLength = 27;

common::CmdWords words;
std::string dirfile;
std::string tempdirfile;
uint64_t handled;  // entries the completed passes have handled
std::string entry;
std::string upload;  // the entry's file specification
char code;
bool names_file;  // the entry names an upload
bool can_match;   // ... whose name fits a name field
std::string drive;
std::string dir;
std::string namekey;  // the file name, blank-filled to the name field's width
int16_t hasdrive, dirlen, fnamelen;
std::string line;
int16_t result;
rt::InputFile problems;
rt::InputFile dirlist_in;
rt::OutputFile dirlist_out;

void open_files() {
  problems.open("problems.lst");
  dirlist_in.open(dirfile);
  dirlist_out.open(tempdirfile);
}

void close_files() {
  problems.close();
  dirlist_in.close();
  dirlist_out.close();
}

// Skips the entries that earlier passes handled; false when problems.lst
// ends before the entry of this pass.
bool skip_handled() {
  for (uint64_t i = 0; i < handled; ++i) {
    if (problems.at_end()) return false;
    flagor::read_entry(problems, entry);
  }
  return !problems.at_end();
}

// The name key of the entry's file specification. An entry without a blank,
// or whose file specification ends in a separator, names no file; a file
// name longer than a name field matches no line (cutting it could match
// another file's line), though the upload is still deleted.
void form_name_key() {
  std::string_view path;
  code = ' ';
  names_file = flagor::split_entry(entry, path, code);
  upload.assign(path);
  drive.assign(1, ' ');
  dir.assign(64, ' ');
  namekey.assign(dirlist::kNameWidth, ' ');
  common::splitpath(upload, drive, hasdrive, dir, dirlen, namekey, fnamelen);
  if (fnamelen == 0) names_file = false;
  can_match = names_file && fnamelen <= static_cast<int16_t>(dirlist::kNameWidth);
}

// The name field names the upload: letters match in either case, as DOS
// names do (an upload list made on another system may hold lower case);
// bytes from 80h up match only themselves.
bool matches(const std::string& l) {
  return can_match && l.size() >= dirlist::kNameWidth &&
         ascii::equal_ignoring_case(dirlist::name_field(l), namekey);
}

std::string message;

// A message; the file names it quotes come from the command line, and no
// control byte of them reaches the console.
void say(std::initializer_list<std::string_view> pieces) {
  message.clear();
  for (std::string_view p : pieces) message.append(p);
  rt::print(ascii::printable(message));
}

void report_copy_failure() {
  if (result > 0) {
    say({"The updated list in ", tempdirfile, " could not be opened to copy it to ", dirfile, "."});
    say({dirfile, " is as it was before this entry."});
  } else {
    say({"The updated list could not be copied to ", dirfile, "; ", dirfile,
         " is as it was before this entry."});
    say({"The updated list is in ", tempdirfile, "."});
  }
}

}  // namespace

int main(int argc, char** argv) {
  rt::answer_info(argc, argv, "flagor", kHelp);
  rt::start("FLAGOR");
  rt::clear_screen();
  common::cmdwords(host::command_tail(argc, argv), words);
  if (words[0].empty()) {
    dirlist::print_usage("flagor");
    rt::print("  problems.lst = The list of failed uploads, read from the current directory");
    rt::end();
  }
  dirfile = words[0];
  tempdirfile = words[2];
  handled = 0;
  open_files();

  while (!problems.at_end() && skip_handled()) {
    flagor::read_entry(problems, entry);
    form_name_key();

    // Only the first delete of a pass can find the upload, so it is made
    // once, right after the first line is written: a list without lines
    // deletes nothing.
    bool deleted = false;
    while (!dirlist_in.at_end()) {
      dirlist_in.read_line(line);
      if (matches(line)) {
        rt::print("Match found");
        if (code == 'Z') dirlist::overwrite(line, dirlist::kDescriptionColumn, kDamagedNotice, kNoticeLength);
        if (code == 'V') dirlist::overwrite(line, dirlist::kDescriptionColumn, kVirusNotice, kNoticeLength);
      }
      dirlist_out.write_line(line);
      if (!deleted) {
        deleted = true;
        if (names_file) common::delfile(upload, result);
      }
    }

    ++handled;
    close_files();
    common::copyfile(tempdirfile, dirfile, result);
    if (result != 0) {
      // tempdirfile is not opened again, so it keeps the list with this
      // entry applied; dirfile is as the last completed copy left it.
      report_copy_failure();
      rt::end();
    }
    open_files();
  }

  close_files();
  rt::end();
}
