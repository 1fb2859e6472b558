// FLAGOR: applies problems.lst to the directory list. It reads every
// problem entry once, streams the list once from dirfile into tempdirfile,
// writing each entry's notice over the start of the description of every
// line whose name field names its upload, copies tempdirfile back over
// dirfile in one whole-file replace, and then removes the uploads. What it
// prints, writes and removes is what applying the entries one after another
// (a pass over the list and a copy back for each) would give.
//
// The entries are kept by their name key in a hash, so a line costs one
// look-up whatever the number of entries. A line's notice after all the
// entries that name it depends only on the notice it had and on which
// entries name it, so that answer is worked out once for each kind of line
// (what notice it had, which case twin it names) and kept; the console's
// "Match found" lines are printed entry by entry afterwards, from the runs
// of matched lines that the pass noted for each name key.
//
// The heavier notice stands: a line that carries a notice keeps it unless
// the entry's weighs more (untested, then damaged, then virus). A notice is
// written whole: a line too short to hold it is lengthened with blanks.
// Where the upload's folder holds case twins of its name, only the lines
// that name the upload's own file exactly are marked. An entry that names
// one of the check's own files (area/ownfiles.h) is neither marked nor
// deleted. With FILEAREA_QUARANTINE set, the upload is moved into that
// folder instead of deleted (area/quarantine.h), its record logged
// first; one the quarantine cannot take is deleted, and one that can be
// neither moved nor deleted keeps its line unmarked. An untested upload
// (code letter U) is never deleted. While a test tool's fault record stands
// (area/faultrecord.h), problems.lst may hold verdicts of tests that
// never ran: FLAGOR then changes nothing.
//
// Its status lines (records/records.h), besides failure and end:
//   refused      MESSAGE   nothing was done
//   entry CODE MARKED KEPT OUTCOME UPLOAD DETAIL
//                one per entry: the lines given a notice, the lines that
//                kept theirs, and what became of the upload: deleted
//                (DETAIL why not into the quarantine, when there is one),
//                quarantined (DETAIL its name there), missing, kept (it
//                could not be removed; DETAIL why), own-file (DETAIL which),
//                no-file (the entry names none)
//   copy-failed  MESSAGE   the list could not be copied back

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "area/faultrecord.h"
#include "area/ownfiles.h"
#include "area/quarantine.h"
#include "base/ascii.h"
#include "command/command.h"
#include "dirlist/dirline.h"
#include "dos/cmdwords.h"
#include "dos/delfile.h"
#include "flagor/copyfile.h"
#include "flagor/problems.h"
#include "flagor/splitpath.h"
#include "host/host.h"
#include "records/records.h"
#include "runtime/runtime.h"
#include "runtime/textfile.h"

namespace {

constexpr std::string_view kHelp =
    "usage: flagor DIRFILE DIRPATH TEMPDIRFILE\n"
    "Applies problems.lst, in the current directory, to the directory list\n"
    "DIRFILE: the line of each damaged (Z) or infected (V) upload gets a notice\n"
    "and the upload is deleted. TEMPDIRFILE is the working copy of the list;\n"
    "DIRPATH is not used. Drive letters are the folders named by FILEAREA_DRIVE_X.\n"
    "FILEAREA_QUARANTINE names a folder that rejected uploads are moved into\n"
    "instead; an untested upload (U) goes there too, and without a quarantine\n"
    "stays as it is. The check's own files (also those FILEAREA_OWN_FILES names,\n"
    "separated by |) are never deleted; nothing is done while toolfail.lst (a\n"
    "test tool's fault record) stands. FILEAREA_STATUS_FILE names a file that\n"
    "gets what was done.\n"
    "Options: --help (also -h or /?) shows this text, --version the version.\n";

// The DOS program's own usage text, printed when the command line names
// no list.
constexpr std::string_view kUsage[] = {
    "Syntax:",
    "flagor dirfile dirpath tempdirfile",
    "",
    "where;",
    "  dirfile = The complete fspec of your dir list file",
    "  dirpath = The drive & path to the directory to be processed",
    "  tempdirfile = The complete fspec of the new directory file to be created",
    "  problems.lst = The list of failed uploads, read from the current directory",
};

// The list lines of an upload logged, as they were, with its quarantine
// record.
constexpr size_t kMostLogged = 20;

// What an entry does to one matched line.
enum Event : uint8_t {
  kNoMatch,  // the line names another case twin
  kMatch,    // "Match found", the line left as it is
  kMarked,   // "Match found", the notice written
  kKept,     // "Match found", the line's own notice stays
};

// One problem entry, and what became of it.
struct Item {
  std::string upload;        // the entry's file path
  std::string path;          // the upload as the host knows it, or empty
  char code = ' ';
  bool names_file = false;   // the entry names an upload
  bool can_match = false;    // ... whose name fits a name field
  bool exact_only = false;   // case twins: only the upload's own name matches
  bool unmarked = false;     // the upload stays: its lines keep what they had
  std::string own;           // the own file the entry names, or empty
  std::string key;           // the name key, blank-filled to the name field's width
  int group = -1;            // its name key's group, and its place there
  int place = -1;
  int twin = -1;             // the case twin it names, in its group
  long marked = 0, kept = 0;
  std::string outcome = "missing", detail;
  std::vector<std::string> said;    // what its removal printed
  std::vector<std::string> before;  // its lines as they were before its notice
};

// What the entries of one name key do to a kind of line: the event of
// each entry, by its place in the group, and the notices written (at
// most one of each weight, so three).
struct Kind {
  std::vector<uint8_t> events;
  std::array<std::pair<int, char>, 3> marks{};  // the entry, its code letter
  int marks_made = 0;
  char final = 0;  // the notice the line ends with; 0: unchanged
};

// The entries whose name keys fold to the same 12 characters.
struct Group {
  std::vector<int> items;               // in the order of problems.lst
  std::vector<std::string> twins;       // the exact names entries ask for, sorted
  std::vector<int> kinds;               // a line's kind by (twin + 1) * 4 + its notice's weight
  std::vector<std::pair<int, long>> runs;  // the kinds of the matched lines after the first, run by run
};

struct KeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// What FLAGOR works with: the command words, the three files, the entries
// and what the pass over the list found.
struct Flagor {
  dos::CmdWords words;
  std::string dirfile;
  std::string tempdirfile;
  std::string entry;
  std::string drive;
  std::string dir;
  std::string namekey;
  int16_t hasdrive = 0, dirlen = 0, fnamelen = 0;
  std::string line;
  std::string host_path;     // for delfile
  flagor::CopyBuffers copy;  // what copyfile works in
  std::string message;       // a console message being put together
  area::OwnFiles own_files;
  area::Quarantine quarantine;
  bool quarantining = false;
  int deferred = 0;          // a failure of problems.lst met after its last entry
  std::vector<Item> items;
  std::vector<Group> groups;
  std::vector<Kind> kinds;
  std::unordered_map<std::string, int, KeyHash, std::equal_to<>> group_of;
  std::array<char, dirlist::kNameWidth> folded{};
  long lines = 0;            // lines of the list
  int first_group = -1, first_kind = -1;  // the first line's, when it matched
  bool log_before = false;   // the pass keeps the lines as they were
  std::unordered_set<std::string> removed;  // uploads gone, as the host knows them
  rt::InputFile problems;
  rt::InputFile dirlist_in;
  rt::OutputFile dirlist_out;
};

// A message; the file names it quotes come from the command line and
// problems.lst, and no control byte of them reaches the console.
void say(Flagor& f, std::initializer_list<std::string_view> pieces) {
  f.message.clear();
  for (std::string_view p : pieces) f.message.append(p);
  rt::print(ascii::printable(f.message));
}

// A message an entry's removal makes, printed in its place later.
void note(Flagor& f, Item& it, std::initializer_list<std::string_view> pieces) {
  f.message.clear();
  for (std::string_view p : pieces) f.message.append(p);
  it.said.push_back(ascii::printable(f.message));
}

// Reads every entry. Blanks where an entry should begin, with nothing
// after them, are failure 62; it is reported once the entries before them
// are applied, as it would be by applying them one at a time.
void read_entries(Flagor& f) {
  while (!f.problems.at_end()) {
    while (f.problems.peek_byte() == ' ') f.problems.read_byte();
    if (f.problems.peek_byte() < 0) {
      f.deferred = rt::kInputPastEndOfFile;
      break;
    }
    flagor::read_entry(f.problems, f.entry);
    Item& it = f.items.emplace_back();
    std::string_view path;
    it.names_file = records::split_entry(f.entry, path, it.code);
    it.upload.assign(path);
  }
  f.problems.close();
}

// The name key of an entry's file path. An entry without a blank, or whose
// file path ends in a separator, names no file; a file name longer than a
// name field matches no line (cutting it could match another file's line),
// though the upload is still deleted. One of the check's own files is
// neither matched nor deleted. Where the upload's folder holds case twins
// of its name, the key is the name of the file the entry reaches, and only
// an exact match counts. An untested upload without a quarantine to take
// it is left alone.
void form_name_key(Flagor& f, Item& it) {
  f.drive.assign(1, ' ');
  f.dir.assign(64, ' ');
  f.namekey.assign(dirlist::kNameWidth, ' ');
  flagor::splitpath(it.upload, f.drive, f.hasdrive, f.dir, f.dirlen, f.namekey, f.fnamelen);
  if (f.fnamelen == 0) it.names_file = false;
  it.can_match = it.names_file && f.fnamelen <= static_cast<int16_t>(dirlist::kNameWidth);
  it.key = f.namekey;
  host::Host& h = host::current();
  if (!it.names_file || h.map_name(it.upload, it.path)) {
    it.path.clear();
  } else {
    it.own.assign(f.own_files.which(it.path));
    if (!it.own.empty()) {
      it.names_file = it.can_match = false;
    } else if (h.has_case_twin(it.path)) {
      std::string_view name = host::last_name(it.path);
      it.exact_only = true;
      it.can_match = it.can_match && name.size() <= dirlist::kNameWidth;
      it.key.assign(name);
      it.key.resize(dirlist::kNameWidth, ' ');
    }
  }
  if (it.code == records::kUntestedCode && !f.quarantining && it.names_file) {
    it.can_match = false;
    it.unmarked = true;
  }
}

// Groups the entries that can match a line by their folded name key.
void group_entries(Flagor& f) {
  for (size_t i = 0; i < f.items.size(); ++i) {
    Item& it = f.items[i];
    if (!it.can_match) continue;
    std::string folded = ascii::lowered(it.key);
    auto [at, added] = f.group_of.try_emplace(folded, static_cast<int>(f.groups.size()));
    if (added) f.groups.emplace_back();
    it.group = at->second;
    Group& g = f.groups[it.group];
    it.place = static_cast<int>(g.items.size());
    g.items.push_back(static_cast<int>(i));
    if (it.exact_only) g.twins.push_back(it.key);
  }
  for (Group& g : f.groups) {
    std::sort(g.twins.begin(), g.twins.end());
    g.twins.erase(std::unique(g.twins.begin(), g.twins.end()), g.twins.end());
    for (int i : g.items) {
      Item& it = f.items[i];
      if (it.exact_only)
        it.twin = static_cast<int>(std::lower_bound(g.twins.begin(), g.twins.end(), it.key) -
                                   g.twins.begin());
    }
  }
}

// What the entries of group `g` do, one after another, to a line that names
// twin `twin` (-1: none an entry asks for) and carries notice `had`.
Kind kind_of(const Flagor& f, const Group& g, int twin, char had) {
  Kind k;
  k.events.assign(g.items.size(), kNoMatch);
  char has = had;
  for (size_t p = 0; p < g.items.size(); ++p) {
    const Item& it = f.items[g.items[p]];
    if (it.exact_only && it.twin != twin) continue;
    if (dirlist::notice_for(it.code).empty() || it.unmarked) {
      k.events[p] = kMatch;
    } else if (dirlist::notice_rank(has) >= dirlist::notice_rank(it.code)) {
      k.events[p] = kKept;
    } else {
      k.events[p] = kMarked;
      k.marks[k.marks_made++] = {g.items[p], it.code};
      has = it.code;
    }
  }
  k.final = k.marks_made ? has : 0;
  return k;
}

// One line of the pass: the notice its entries leave on it, and the note
// of which kind of line it was.
void take_line(Flagor& f) {
  ++f.lines;
  if (f.groups.empty() || f.line.size() < dirlist::kNameWidth) return;
  for (size_t i = 0; i < dirlist::kNameWidth; ++i) f.folded[i] = ascii::to_lower(f.line[i]);
  auto found = f.group_of.find(std::string_view(f.folded.data(), f.folded.size()));
  if (found == f.group_of.end()) return;
  Group& g = f.groups[found->second];
  int twin = -1;
  if (!g.twins.empty()) {
    std::string_view name = dirlist::name_field(f.line);
    auto at = std::lower_bound(g.twins.begin(), g.twins.end(), name);
    if (at != g.twins.end() && *at == name) twin = static_cast<int>(at - g.twins.begin());
  }
  const char had = dirlist::notice_of(f.line);
  if (g.kinds.empty()) g.kinds.assign((g.twins.size() + 1) * 4, -1);
  int& slot = g.kinds[static_cast<size_t>(twin + 1) * 4 + static_cast<size_t>(dirlist::notice_rank(had))];
  if (slot < 0) {
    slot = static_cast<int>(f.kinds.size());
    f.kinds.push_back(kind_of(f, g, twin, had));
  }
  const Kind& k = f.kinds[static_cast<size_t>(slot)];
  if (f.log_before) {
    for (int m = 0; m < k.marks_made; ++m) {
      Item& it = f.items[static_cast<size_t>(k.marks[m].first)];
      if (it.before.size() >= kMostLogged) continue;
      std::string& was = it.before.emplace_back(f.line);
      if (m > 0) dirlist::write_notice(was, dirlist::notice_for(k.marks[m - 1].second));
    }
  }
  if (k.final) dirlist::write_notice(f.line, dirlist::notice_for(k.final));
  if (f.lines == 1) {
    f.first_group = found->second;
    f.first_kind = slot;
  } else if (!g.runs.empty() && g.runs.back().first == slot) {
    ++g.runs.back().second;
  } else {
    g.runs.emplace_back(slot, 1);
  }
}

// The one pass: the list from dirfile into tempdirfile, every entry applied.
void pass(Flagor& f) {
  f.lines = 0;
  f.first_group = f.first_kind = -1;
  f.kinds.clear();
  for (Group& g : f.groups) {
    g.kinds.clear();
    g.runs.clear();
  }
  while (!f.dirlist_in.at_end()) {
    f.dirlist_in.read_line(f.line);
    take_line(f);
    f.dirlist_out.write_line(f.line);
  }
  f.dirlist_in.close();
  f.dirlist_out.close();
}

const char* verdict_of(char code) {
  return code == records::kDamaged    ? "damaged"
         : code == records::kInfected ? "infected"
         : code == records::kUntestedCode ? "untested"
                                         : "rejected";
}

bool is_missing(const host::Error& rc) {
  return rc.is(host::Code::kFileNotFound) || rc.is(host::Code::kPathNotFound);
}

// An entry's upload, deleted; what became of it is noted for the status
// file, and a delete that fails changes nothing else.
void delete_upload(Flagor& f, Item& it) {
  host::Error rc;
  if (!it.path.empty() && f.removed.count(it.path)) {
    it.outcome = "missing";  // an earlier entry's
    return;
  }
  dos::delfile(it.upload, f.host_path, rc);
  if (!rc) {
    it.outcome = "deleted";
    f.removed.insert(it.path.empty() ? f.host_path : it.path);
  } else if (is_missing(rc)) {
    it.outcome = "missing";
  } else {
    it.outcome = "kept";
    it.detail = host::portable_text(rc);
  }
}

// An entry's upload, into the quarantine, its record logged first. One the
// quarantine cannot take is deleted instead (an untested one never is);
// one that can be neither moved nor deleted keeps its lines unmarked: it
// is still on offer, so they must not say it is gone.
void quarantine_upload(Flagor& f, Item& it) {
  host::Host& h = host::current();
  host::FileInfo info;
  host::Error rc;
  if (it.path.empty() || f.removed.count(it.path)) rc = host::Error(host::Code::kFileNotFound);
  if (!rc) rc = h.stat(it.path, info);
  if (is_missing(rc)) {
    it.outcome = "missing";
    return;
  }
  std::string as;
  if (!rc) rc = f.quarantine.take(it.path, it.upload, verdict_of(it.code), it.before, as);
  if (!rc) {
    it.outcome = "quarantined";
    it.detail = as;
    f.removed.insert(it.path);
    note(f, it, {it.upload, " is in the quarantine as ", as});
    return;
  }
  const std::string why = host::portable_text(rc);
  const std::string not_taken =
      f.quarantine.log_failed()
          ? "quarantine.log in " + f.quarantine.folder() + " could not be written (" + why + ")"
          : "it could not be moved into the quarantine (" + why + ")";
  if (it.code == records::kUntestedCode) {
    it.outcome = "kept";
    it.detail = not_taken + "; an untested upload is never deleted, and its line is not marked";
    it.unmarked = true;
    note(f, it, {it.upload, ": ", it.detail});
    return;
  }
  host::Error gone;
  dos::delfile(it.upload, f.host_path, gone);
  if (!gone || is_missing(gone)) {
    it.outcome = gone ? "missing" : "deleted";
    it.detail = not_taken;
    f.removed.insert(it.path);
    note(f, it, {it.upload, ": ", not_taken, "; it was deleted instead"});
    return;
  }
  it.outcome = "kept";
  it.detail = not_taken + " and it could not be deleted (" + host::portable_text(gone) +
              "); its line is not marked";
  it.unmarked = true;
  note(f, it, {it.upload, ": ", it.detail});
}

void remove_upload(Flagor& f, Item& it) {
  if (!it.names_file) {
    it.outcome = it.own.empty() ? "no-file" : "own-file";
    it.detail = it.own;
    return;
  }
  if (it.unmarked) {  // untested, and no quarantine to take it
    it.outcome = "kept";
    it.detail = "untested, and there is no quarantine to take it; its line is not marked";
    note(f, it, {it.upload, " is untested and there is no quarantine (FILEAREA_QUARANTINE): "
                            "it stays, its line not marked"});
    return;
  }
  if (f.quarantining)
    quarantine_upload(f, it);
  else
    delete_upload(f, it);
}

// What an entry printed, in the order a pass of its own prints it: the
// matches of the list's first line, what its removal said, the matches of
// the rest; and its counts.
void print_entry(Flagor& f, Item& it) {
  if (!it.own.empty())
    say(f, {it.upload, " is one of the check's own files (", it.own, "): not marked, not deleted"});
  auto show = [&](uint8_t event, long times) {
    if (event == kNoMatch) return;
    if (event == kMarked) it.marked += times;
    if (event == kKept) it.kept += times;
    for (long n = 0; n < times; ++n) {
      rt::print("Match found");
      if (event == kKept) rt::print("The line carries a notice already, which stays.");
    }
  };
  const size_t place = static_cast<size_t>(it.place);
  if (it.group >= 0 && f.first_group == it.group)
    show(f.kinds[static_cast<size_t>(f.first_kind)].events[place], 1);
  for (const std::string& s : it.said) rt::print(s);
  if (it.group < 0) return;
  for (auto [kind, times] : f.groups[static_cast<size_t>(it.group)].runs)
    show(f.kinds[static_cast<size_t>(kind)].events[place], times);
}

void report_entries(Flagor& f) {
  for (Item& it : f.items) {
    print_entry(f, it);
    rt::status(records::fields_of(
        records::Entry{it.code, it.marked, it.kept, it.outcome, it.upload, it.detail}));
  }
}

// `copied` is copyfile's result: a DOS code when tempdirfile could not be
// opened, -1 when the copy failed later.
void report_copy_failure(Flagor& f, int16_t copied) {
  const std::string_view uploads = f.quarantining ? "" : " No upload was removed.";
  std::string record;
  if (copied > 0) {
    say(f, {"The updated list in ", f.tempdirfile, " could not be opened to copy it to ",
            f.dirfile, "."});
    record = f.message;
    say(f, {f.dirfile, " is as it was before this run.", uploads});
  } else {
    say(f, {"The updated list could not be copied to ", f.dirfile, "; ", f.dirfile,
            " is as it was before this run.", uploads});
    record = f.message;
    say(f, {"The updated list is in ", f.tempdirfile, "."});
  }
  record.append(" ").append(f.message);
  rt::status(records::fields_of(records::CopyFailed{record}));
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
  dos::cmdwords(host::command_tail(argc, argv), f.words);
  if (f.words[0].empty()) {
    for (std::string_view line : kUsage) rt::print(line);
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
  f.problems.open("problems.lst");
  f.dirlist_in.open(f.dirfile);
  f.dirlist_out.open(f.tempdirfile);
  read_entries(f);

  if (!f.items.empty()) {
    for (Item& it : f.items) form_name_key(f, it);
    group_entries(f);
    f.log_before = f.quarantining;
    pass(f);
    f.log_before = false;
    // With the quarantine, the uploads go before the list changes: one
    // that can be neither moved nor deleted must keep its line unmarked,
    // and the list is made again without its notices.
    if (f.quarantining && f.lines > 0) {
      bool unmarked = false;
      for (Item& it : f.items) {
        remove_upload(f, it);
        unmarked = unmarked || (it.unmarked && it.can_match);
      }
      if (unmarked) {
        f.dirlist_in.open(f.dirfile);
        f.dirlist_out.open(f.tempdirfile);
        pass(f);
      }
    }
    int16_t copied = flagor::copyfile(f.tempdirfile, f.dirfile, f.copy);
    if (copied != 0) {
      // tempdirfile keeps the list with every entry applied; dirfile is as
      // it was. Without the quarantine no upload has gone yet, and none goes.
      if (f.quarantining)
        report_entries(f);
      else
        for (Item& it : f.items) print_entry(f, it);
      report_copy_failure(f, copied);
      rt::end();
    }
    if (!f.quarantining && f.lines > 0)
      for (Item& it : f.items) remove_upload(f, it);
    report_entries(f);
    f.dirlist_out.open(f.tempdirfile);  // left empty, the list being in dirfile
  }
  if (f.deferred) rt::fail(f.deferred);
  rt::end();
}
