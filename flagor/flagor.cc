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

// What FLAGOR works with: the command words, the three files, and the
// problem entry of the pass with its name key.
struct Flagor {
  common::CmdWords words;
  std::string dirfile;
  std::string tempdirfile;
  uint64_t handled = 0;  // entries the completed passes have handled
  std::string entry;
  std::string upload;  // the entry's file path
  char code = ' ';
  bool names_file = false;  // the entry names an upload
  bool can_match = false;   // ... whose name fits a name field
  std::string drive;
  std::string dir;
  std::string namekey;  // the file name, blank-filled to the name field's width
  int16_t hasdrive = 0, dirlen = 0, fnamelen = 0;
  std::string line;
  std::string upload_path;   // the upload as the host knows it, for delfile
  common::CopyBuffers copy;  // what copyfile works in
  std::string message;       // a console message being put together
  rt::InputFile problems;
  rt::InputFile dirlist_in;
  rt::OutputFile dirlist_out;
};

void open_files(Flagor& f) {
  f.problems.open("problems.lst");
  f.dirlist_in.open(f.dirfile);
  f.dirlist_out.open(f.tempdirfile);
}

void close_files(Flagor& f) {
  f.problems.close();
  f.dirlist_in.close();
  f.dirlist_out.close();
}

// Skips the entries that earlier passes handled; false when problems.lst
// ends before the entry of this pass.
bool skip_handled(Flagor& f) {
  for (uint64_t i = 0; i < f.handled; ++i) {
    if (f.problems.at_end()) return false;
    flagor::read_entry(f.problems, f.entry);
  }
  return !f.problems.at_end();
}

// The name key of the entry's file path. An entry without a blank,
// or whose file path ends in a separator, names no file; a file
// name longer than a name field matches no line (cutting it could match
// another file's line), though the upload is still deleted.
void form_name_key(Flagor& f) {
  std::string_view path;
  f.code = ' ';
  f.names_file = flagor::split_entry(f.entry, path, f.code);
  f.upload.assign(path);
  f.drive.assign(1, ' ');
  f.dir.assign(64, ' ');
  f.namekey.assign(dirlist::kNameWidth, ' ');
  common::splitpath(f.upload, f.drive, f.hasdrive, f.dir, f.dirlen, f.namekey, f.fnamelen);
  if (f.fnamelen == 0) f.names_file = false;
  f.can_match = f.names_file && f.fnamelen <= static_cast<int16_t>(dirlist::kNameWidth);
}

// The name field names the upload: letters match in either case, as DOS
// names do (an upload list made on another system may hold lower case);
// bytes from 80h up match only themselves.
bool matches(const Flagor& f) {
  return f.can_match && f.line.size() >= dirlist::kNameWidth &&
         ascii::equal_ignoring_case(dirlist::name_field(f.line), f.namekey);
}

// A message; the file names it quotes come from the command line, and no
// control byte of them reaches the console.
void say(Flagor& f, std::initializer_list<std::string_view> pieces) {
  f.message.clear();
  for (std::string_view p : pieces) f.message.append(p);
  rt::print(ascii::printable(f.message));
}

// `copied` is copyfile's result: a DOS code when tempdirfile could not be
// opened, -1 when the copy failed later.
void report_copy_failure(Flagor& f, int16_t copied) {
  if (copied > 0) {
    say(f, {"The updated list in ", f.tempdirfile, " could not be opened to copy it to ",
            f.dirfile, "."});
    say(f, {f.dirfile, " is as it was before this entry."});
  } else {
    say(f, {"The updated list could not be copied to ", f.dirfile, "; ", f.dirfile,
            " is as it was before this entry."});
    say(f, {"The updated list is in ", f.tempdirfile, "."});
  }
}

}  // namespace

int main(int argc, char** argv) {
  rt::answer_info(argc, argv, "flagor", kHelp);
  rt::start("FLAGOR");
  rt::clear_screen();
  Flagor f;
  common::cmdwords(host::command_tail(argc, argv), f.words);
  if (f.words[0].empty()) {
    dirlist::print_usage("flagor");
    rt::print("  problems.lst = The list of failed uploads, read from the current directory");
    rt::end();
  }
  f.dirfile = f.words[0];
  f.tempdirfile = f.words[2];
  open_files(f);

  while (!f.problems.at_end() && skip_handled(f)) {
    flagor::read_entry(f.problems, f.entry);
    form_name_key(f);

    // Only the first delete of a pass can find the upload, so it is made
    // once, right after the first line is written: a list without lines
    // deletes nothing. Its result is not looked at.
    bool deleted = false;
    while (!f.dirlist_in.at_end()) {
      f.dirlist_in.read_line(f.line);
      if (matches(f)) {
        rt::print("Match found");
        if (f.code == 'Z')
          dirlist::overwrite(f.line, dirlist::kDescriptionColumn, dirlist::kDamagedNotice,
                             dirlist::kNoticeLength);
        if (f.code == 'V')
          dirlist::overwrite(f.line, dirlist::kDescriptionColumn, dirlist::kVirusNotice,
                             dirlist::kNoticeLength);
      }
      f.dirlist_out.write_line(f.line);
      if (!deleted) {
        deleted = true;
        if (f.names_file) common::delfile(f.upload, f.upload_path);
      }
    }

    ++f.handled;
    close_files(f);
    int16_t copied = common::copyfile(f.tempdirfile, f.dirfile, f.copy);
    if (copied != 0) {
      // tempdirfile is not opened again, so it keeps the list with this
      // entry applied; dirfile is as the last completed copy left it.
      report_copy_failure(f, copied);
      rt::end();
    }
    open_files(f);
  }

  close_files(f);
  rt::end();
}
