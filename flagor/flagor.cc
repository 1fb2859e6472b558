// FLAGOR: applies problems.lst to the directory list. For every problem
// entry in turn it streams the list from dirfile into tempdirfile, writes the
// entry's notice over the start of the description of every line whose name
// field names the upload, deletes the upload, and copies tempdirfile back
// over dirfile, so that the next entry starts from the updated list.
//
// The first verdict stands: a line that already carries a notice keeps it
// (only a virus notice takes the place of a damage notice, as when one run
// finds an upload both damaged and infected). Where the upload's folder
// holds case twins of its name, only the lines that name the upload's own
// file exactly are marked. An entry that names one of the check's own files
// (common/ownfiles.h) is neither marked nor deleted. With FILEAREA_QUARANTINE
// set, the upload is moved into that folder instead of deleted
// (common/quarantine.h). While a test tool's fault record stands
// (common/faultrecord.h), problems.lst may hold verdicts of tests that
// never ran: FLAGOR then changes nothing.
//
// Its status lines (records/records.h), besides failure and end:
//   refused      MESSAGE   nothing was done
//   entry CODE MARKED KEPT OUTCOME UPLOAD DETAIL
//                one per entry: the lines given a notice, the lines that
//                kept theirs, and what became of the upload: deleted,
//                quarantined (DETAIL its name there), missing, kept (it
//                could not be removed; DETAIL why), own-file (DETAIL which),
//                no-file (the entry names none)
//   copy-failed  MESSAGE   the list could not be copied back

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "common/cmdwords.h"
#include "common/command.h"
#include "common/copyfile.h"
#include "common/delfile.h"
#include "common/faultrecord.h"
#include "common/ownfiles.h"
#include "common/quarantine.h"
#include "common/splitpath.h"
#include "dirlist/dirline.h"
#include "dirlist/usage.h"
#include "flagor/problems.h"
#include "host/host.h"
#include "records/records.h"
#include "runtime/runtime.h"
#include "runtime/textfile.h"

namespace {

constexpr std::string_view kHelp =
    "usage: flagor DIRFILE DIRPATH TEMPDIRFILE\n"
    "Applies problems.lst, in the current directory, to the directory list\n"
    "DIRFILE: the line of each damaged or infected upload gets a notice and the\n"
    "upload is deleted. TEMPDIRFILE is the working copy of the list; DIRPATH is\n"
    "not used. Drive letters are the folders named by FILEAREA_DRIVE_X.\n"
    "FILEAREA_QUARANTINE names a folder that rejected uploads are moved into\n"
    "instead. The check's own files (also those FILEAREA_OWN_FILES names,\n"
    "separated by |) are never deleted; nothing is done while toolfail.lst (a\n"
    "test tool's fault record) stands. FILEAREA_STATUS_FILE names a file that\n"
    "gets what was done.\n"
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
  common::OwnFiles own_files;
  common::Quarantine quarantine;
  bool quarantining = false;
  std::string own;           // the own file the entry names, or empty
  bool exact_only = false;   // case twins: only the upload's own name matches
  std::string exact_key;     // that name, blank-filled to the name field's width
  long marked = 0, kept = 0;  // lines of this pass
  std::string outcome, detail;
  std::vector<std::string> before;  // lines as they were before their notice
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

// A message; the file names it quotes come from the command line and
// problems.lst, and no control byte of them reaches the console.
void say(Flagor& f, std::initializer_list<std::string_view> pieces) {
  f.message.clear();
  for (std::string_view p : pieces) f.message.append(p);
  rt::print(ascii::printable(f.message));
}

// The name key of the entry's file path. An entry without a blank,
// or whose file path ends in a separator, names no file; a file
// name longer than a name field matches no line (cutting it could match
// another file's line), though the upload is still deleted. One of the
// check's own files is neither matched nor deleted. Where the upload's
// folder holds case twins of its name, the key is the name of the file
// the entry reaches, and only an exact match counts.
void form_name_key(Flagor& f) {
  std::string_view path;
  f.code = ' ';
  f.names_file = records::split_entry(f.entry, path, f.code);
  f.upload.assign(path);
  f.drive.assign(1, ' ');
  f.dir.assign(64, ' ');
  f.namekey.assign(dirlist::kNameWidth, ' ');
  common::splitpath(f.upload, f.drive, f.hasdrive, f.dir, f.dirlen, f.namekey, f.fnamelen);
  if (f.fnamelen == 0) f.names_file = false;
  f.can_match = f.names_file && f.fnamelen <= static_cast<int16_t>(dirlist::kNameWidth);
  f.own.clear();
  f.exact_only = false;
  host::Host& h = host::current();
  if (!f.names_file || h.map_name(f.upload, f.upload_path)) return;
  f.own.assign(f.own_files.which(f.upload_path));
  if (!f.own.empty()) {
    say(f, {f.upload, " is one of the check's own files (", f.own, "): not marked, not deleted"});
    f.names_file = f.can_match = false;
  } else if (h.has_case_twin(f.upload_path)) {
    std::string_view name = host::last_name(f.upload_path);
    f.exact_only = true;
    f.can_match = f.can_match && name.size() <= dirlist::kNameWidth;
    f.exact_key.assign(name);
    f.exact_key.resize(dirlist::kNameWidth, ' ');
  }
}

// The name field names the upload: letters match in either case, as DOS
// names do (an upload list made on another system may hold lower case);
// bytes from 80h up match only themselves. Beside case twins, only the
// upload's own name matches.
bool matches(const Flagor& f) {
  if (!f.can_match || f.line.size() < dirlist::kNameWidth) return false;
  std::string_view name = dirlist::name_field(f.line);
  return f.exact_only ? name == f.exact_key : ascii::equal_ignoring_case(name, f.namekey);
}

// The entry's notice on a matched line, unless the line carries one that
// stands. Any other code letter leaves the line unchanged.
void mark(Flagor& f) {
  std::string_view notice = f.code == 'Z'   ? dirlist::kDamagedNotice
                            : f.code == 'V' ? dirlist::kVirusNotice
                                            : std::string_view();
  if (notice.empty()) return;
  char has = dirlist::notice_of(f.line);
  if (has == 'V' || has == f.code) {
    ++f.kept;
    rt::print("The line carries a notice already, which stays.");
    return;
  }
  constexpr size_t kMostLogged = 20;
  if (f.quarantining && f.before.size() < kMostLogged) f.before.push_back(f.line);
  dirlist::overwrite(f.line, dirlist::kDescriptionColumn, notice, dirlist::kNoticeLength);
  ++f.marked;
}

const char* verdict_of(char code) {
  return code == 'Z' ? "damaged" : code == 'V' ? "infected" : "rejected";
}

// The upload goes: into the quarantine, or deleted. What became of it is
// noted for the status file; a delete that fails changes nothing else.
void remove_upload(Flagor& f) {
  f.detail.clear();
  if (!f.names_file) {
    f.outcome = f.own.empty() ? "no-file" : "own-file";
    f.detail = f.own;
    return;
  }
  host::Host& h = host::current();
  host::Error rc;
  if (f.quarantining) {
    host::FileInfo info;
    rc = h.map_name(f.upload, f.upload_path);
    if (!rc) rc = h.stat(f.upload_path, info);
    if (!rc) rc = f.quarantine.take(f.upload_path, f.upload, verdict_of(f.code), f.detail);
    if (!rc) {
      f.outcome = "quarantined";
      say(f, {f.upload, " is in the quarantine as ", f.detail});
      if (f.quarantine.log_error())
        say(f, {"quarantine.log in ", f.quarantine.folder(), " could not be written (",
                host::portable_text(f.quarantine.log_error()), ")"});
      return;
    }
  } else {
    common::delfile(f.upload, f.upload_path, rc);
    if (!rc) {
      f.outcome = "deleted";
      return;
    }
  }
  if (rc.is(host::Code::kFileNotFound) || rc.is(host::Code::kPathNotFound)) {
    f.outcome = "missing";
    return;
  }
  f.outcome = "kept";
  f.detail = host::portable_text(rc);
  if (f.quarantining)
    say(f, {f.upload, " could not be moved into the quarantine (", f.detail, "); it stays"});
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

// Ends the run before anything is opened or changed.
[[noreturn]] void refuse(Flagor& f, std::initializer_list<std::string_view> pieces) {
  say(f, pieces);
  rt::status(records::fields_of(records::Refused{f.message}));
  rt::end();
}

}  // namespace

int flagor_main(int argc, char** argv) {
  command::answer_info(command::kFlagor, argc, argv, kHelp);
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
  std::string fault;
  if (faultrecord::stands(fault))
    refuse(f, {faultrecord::kFileName, " records that a test tool could not work (", fault,
               "), so problems.lst may call sound uploads damaged or infected; nothing was "
               "marked or deleted. Mend the fault, delete ", faultrecord::kFileName,
               " and problems.lst, and run the test batch again."});
  f.quarantining = f.quarantine.from_environment();
  if (f.quarantining && !f.quarantine.ready())
    refuse(f, {"The quarantine folder ", f.quarantine.folder(),
               " (FILEAREA_QUARANTINE) is not there; nothing was marked or deleted."});
  f.own_files.load();
  f.own_files.add(f.dirfile);
  f.own_files.add(f.tempdirfile);
  open_files(f);

  while (!f.problems.at_end() && skip_handled(f)) {
    flagor::read_entry(f.problems, f.entry);
    form_name_key(f);

    // Only the first delete of a pass can find the upload, so it is made
    // once, right after the first line is written: a list without lines
    // deletes nothing.
    bool removed = false;
    f.marked = f.kept = 0;
    f.before.clear();
    f.outcome = "missing";
    f.detail.clear();
    while (!f.dirlist_in.at_end()) {
      f.dirlist_in.read_line(f.line);
      if (matches(f)) {
        rt::print("Match found");
        mark(f);
      }
      f.dirlist_out.write_line(f.line);
      if (!removed) {
        removed = true;
        remove_upload(f);
      }
    }
    if (f.outcome == "quarantined")
      for (const std::string& l : f.before) f.quarantine.log_line(f.upload, l);
    rt::status(records::fields_of(
        records::Entry{f.code, f.marked, f.kept, f.outcome, f.upload, f.detail}));

    ++f.handled;
    close_files(f);
    int16_t copied = common::copyfile(f.tempdirfile, f.dirfile, f.copy);
    if (copied != 0) {
      // tempdirfile is not opened again, so it keeps the list with this
      // entry applied; dirfile is as the last completed copy left it.
      report_copy_failure(f, copied);
      rt::status(records::fields_of(records::CopyFailed{f.message}));
      rt::end();
    }
    open_files(f);
  }

  close_files(f);
  rt::end();
}
