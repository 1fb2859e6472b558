// TESTOR: turns the list of new uploads, testfils.lst, into the test batch
// testfils.bat. For every upload the batch unpacks it into the work
// directory, scans that directory, records a failure of either step in
// problems.lst, and empties the work directory again.
//
// Uploads come from strangers, so only an entry that every later stage
// (the batch, its tools, problems.lst and FLAGOR) reads back as the name of
// that one file goes into the batch; any other is left out and named by its
// line number. The work path is refused before anything is deleted when the
// batch would empty a folder it must not: the current directory (testfils.lst,
// problems.lst) or the folder of a listed upload. For that check the list is
// read once before problems.lst is deleted, and again to write the batch.
// An entry that cannot be reached (a drive without a folder, a name too
// long for the host) or that names one of the check's own files
// (area/ownfiles.h) is left out too, and named. An upload whose folder
// holds case twins of its name is named, with the file that is tested.
//
// Its status lines (records/records.h), besides failure and end:
//   left-out  LINE  KIND  ENTRY  MESSAGE   KIND: unsafe, unreachable, own-file
//   case-twin LINE  ENTRY  FILE            FILE: the name of the file tested
//   uploads   N                            the uploads in the batch
//   refused   MESSAGE                      the work path: nothing was done

#include <string>
#include <string_view>

#include "area/ownfiles.h"
#include "base/ascii.h"
#include "command/command.h"
#include "dos/cmdwords.h"
#include "dos/delfile.h"
#include "host/host.h"
#include "records/records.h"
#include "runtime/runtime.h"
#include "runtime/textfile.h"
#include "testor/batchtext.h"

namespace {

constexpr std::string_view kHelp =
    "usage: testor WORKPATH\n"
    "Turns testfils.lst, the list of new uploads in the current directory, into\n"
    "the test batch testfils.bat: each upload is unpacked into WORKPATH (a drive\n"
    "and path such as d:\\work), scanned, and a failure of either step recorded\n"
    "in problems.lst. Drive letters are the folders named by FILEAREA_DRIVE_X.\n"
    "Entries that name the check's own files are left out: testfils.lst,\n"
    "testfils.bat, problems.lst, toolfail.lst, c:\\y, the files FILEAREA_OWN_FILES\n"
    "names (separated by |) and those in the folder FILEAREA_QUARANTINE. With\n"
    "FILEAREA_STATUS_FILE set, what was left out is also written to that file.\n"
    "Options: --help (also -h or /?) shows this text, --version the version.\n";

// What TESTOR works with, from the command line to the last batch line.
struct Testor {
  dos::CmdWords words;
  std::string work_path;   // as the batch must hold it
  std::string entry;       // one line of testfils.lst
  std::string safe_entry;  // the entry as the batch must hold it
  std::string problem;     // its entry of problems.lst
  std::string problems_path;  // problems.lst as the host knows it
  rt::InputFile upload_list;
  rt::OutputFile batch;
  testor::WorkFolder work_folder;
  area::OwnFiles own_files;
  // What is known of each folder the entries name, each looked at once: a
  // list names a few folders many times.
  struct Folder {
    host::Error rc;    // why it cannot be reached, or none
    std::string path;  // where it is on the host
    int work = -1;     // whether it is the work folder; -1: not asked yet
    bool named = false;  // a name in it was asked about: the rest is known
    area::OwnFiles::Folder own;  // the own files in it
    bool twins = false;            // it holds case twins
    uint64_t twins_as_of = 0;      // host::directory_reads() when asked
  };
  testor::TextTable<Folder> folders;
  std::string entry_path;  // the entry as the host knows it
  // The batch lines of an entry but for the entry itself, which stands
  // before each of these but the first (see write_entry).
  std::string lines[4];
};

// The folder of the entry, looked up once.
Testor::Folder& folder_of_entry(Testor& t, std::string_view folder) {
  if (Testor::Folder* known = t.folders.find(folder)) return *known;
  constexpr size_t kMostFolders = 4096;
  if (t.folders.size() >= kMostFolders) t.folders.clear();
  Testor::Folder f;
  f.rc = host::current().map_name(folder, f.path);
  return t.folders.add(folder, std::move(f));
}

// Whether the folder holds case twins, asked again whenever the host has
// read a folder's names since (it reads one again when it finds it
// changed).
bool holds_twins(Testor::Folder& f) {
  if (f.twins_as_of != host::directory_reads()) {
    f.twins = host::current().holds_case_twins(f.own.path());
    f.twins_as_of = host::directory_reads();
  }
  return f.twins;
}

// The folder of the entry, which ends in the ordinary name `name`, or
// nullptr when the entry is to be mapped whole. The first name asked about
// in a folder gives the host path that its own files and case twins are
// asked about with (the folder of that name's host path).
Testor::Folder* plain_folder(Testor& t, std::string_view name) {
  constexpr size_t kPlainName = 255, kPlainPath = 4000;
  if (name.empty() || name.size() > kPlainName || name == ".") return nullptr;
  Testor::Folder& f = folder_of_entry(t, testor::folder_of(t.entry));
  if (f.rc) return &f;
  if (f.path.size() + name.size() >= kPlainPath) return nullptr;
  if (!f.named) {
    f.named = true;
    host::join_path(f.path, name, t.entry_path);
    f.own = area::OwnFiles::Folder(host::folder_of_path(t.entry_path));
    f.twins_as_of = ~host::directory_reads();
  }
  return &f;
}

void usage() {
  rt::print("Missing command line arg;");
  rt::print("testor D:\\path");
  rt::print("       ^ work drive & path for test procedures");
}

void left_out_as(const std::string& message, long line_number, std::string_view kind,
                 std::string_view entry) {
  rt::print(message);
  rt::status(records::fields_of(
      records::LeftOut{line_number, std::string(kind), std::string(entry), message}));
}

// Why the entry cannot go into the batch, printed; false when it can. An
// ordinary name in a folder seen before costs no look at the disk, and no
// question to the host unless the folder holds case twins; anything else
// is mapped whole.
bool left_out(Testor& t, long line_number) {
  const std::string& entry = t.entry;
  size_t at = testor::refused_at(entry);
  if (at != std::string::npos) {
    left_out_as(testor::refused_entry_message(line_number, entry[at]), line_number, "unsafe", entry);
    return true;
  }
  if (testor::parent_part_at(entry) != std::string::npos) {
    left_out_as(testor::parent_part_message(line_number), line_number, "unsafe", entry);
    return true;
  }
  host::Host& h = host::current();
  std::string_view name = testor::name_of(entry);
  Testor::Folder* f = plain_folder(t, name);
  host::Error rc = f ? f->rc : h.map_name(entry, t.entry_path);
  if (rc) {
    left_out_as(testor::unreachable_message(line_number, entry, host::portable_text(rc)), line_number,
                "unreachable", entry);
    return true;
  }
  std::string_view own = f ? t.own_files.which(f->own, name) : t.own_files.which(t.entry_path);
  if (!own.empty()) {
    left_out_as(testor::own_file_message(line_number, entry, ascii::printable(own)), line_number,
                "own-file", entry);
    return true;
  }
  if (f) {
    if (!holds_twins(*f)) return false;
    host::join_path(f->path, name, t.entry_path);
  }
  if (h.has_case_twin(t.entry_path) && h.map_name(entry, t.entry_path).ok()) {
    std::string_view tested = host::last_name(t.entry_path);
    rt::print(testor::case_twin_message(line_number, entry, tested));
    rt::status(records::fields_of(records::CaseTwin{line_number, entry, std::string(tested)}));
  }
  return false;
}

// The five lines of an entry, `e` as the batch must hold it. Written as
// one line with four line ends inside, unless that would be longer than
// one line may be; then line by line, as each line is checked alone.
void write_entry(Testor& t, const std::string& e) {
  const std::string* l = t.lines;
  if (3 * e.size() + l[0].size() + l[1].size() + l[2].size() + l[3].size() + 8 <= rt::kMaxText) {
    t.batch.write_line({"pkunzip ", e, l[0], e, l[1], e, l[2], l[3]});
    return;
  }
  const std::string& w = t.work_path;
  t.batch.write_line({"pkunzip ", e, " ", w});
  records::problem_entry(e, records::kDamaged, t.problem);
  t.batch.write_line({"if errorlevel 1 echo ", t.problem, " >>problems.lst"});
  t.batch.write_line({"scan ", w});
  records::problem_entry(e, records::kInfected, t.problem);
  t.batch.write_line({"if errorlevel 1 echo ", t.problem, " >>problems.lst"});
  t.batch.write_line({"del ", w, "\\*.* <c:\\y"});
}

// The pieces of write_entry's one line: what stands after the entry in
// line 1, after it in line 2 and on to line 4, after it in line 4 and on.
void make_lines(Testor& t) {
  const std::string& w = t.work_path;
  std::string damaged, infected;
  records::problem_entry("", records::kDamaged, damaged);  // what follows the entry
  records::problem_entry("", records::kInfected, infected);
  t.lines[0] = " " + w + "\r\nif errorlevel 1 echo ";
  t.lines[1] = damaged + " >>problems.lst\r\nscan " + w + "\r\nif errorlevel 1 echo ";
  t.lines[2] = infected + " >>problems.lst\r\ndel " + w;
  t.lines[3] = "\\*.* <c:\\y";
}

[[noreturn]] void refuse_work_path(const std::string& message) {
  rt::print(message);
  rt::status(records::fields_of(records::Refused{message}));
  rt::end();
}

// Whether testfils.lst can be opened now. When it cannot, the check of the
// upload folders is skipped, and the open after problems.lst is deleted
// fails as it always did.
bool list_opens() {
  std::string path;
  host::Error e;
  if (rt::map_file_name("testfils.lst", path, e) != 0) return false;
  host::Handle h = host::kNoFile;
  if (host::current().open(path, host::OpenMode::kReadDenyWrite, h)) return false;
  host::current().close(h);
  return true;
}

// Ends the program when the work path names a folder that the batch's del
// lines must not empty.
void check_work_folder(Testor& t) {
  if (!t.work_folder.find(t.words[0])) return;  // not there yet: no upload's folder
  if (t.work_folder.is(".")) {
    refuse_work_path(testor::work_path_is_current_dir_message());
  }
  if (!list_opens()) return;
  t.upload_list.open("testfils.lst");
  long line_number = 0;
  while (!t.upload_list.at_end()) {
    t.upload_list.read_line(t.entry);
    ++line_number;
    if (t.entry.empty()) continue;
    Testor::Folder& f = folder_of_entry(t, testor::folder_of(t.entry));
    if (f.work < 0) f.work = !f.rc && t.work_folder.is_path(f.path);
    if (!f.work) continue;
    if (testor::refused_at(t.entry) != std::string::npos ||
        testor::parent_part_at(t.entry) != std::string::npos)
      continue;  // not in the batch
    refuse_work_path(testor::work_path_is_upload_folder_message(line_number));
  }
  t.upload_list.close();
}

}  // namespace

int testor_main(int argc, char** argv) {
  command::answer_info(command::kTestor, argc, argv, kHelp);
  rt::start("TESTOR");
  Testor t;
  dos::cmdwords(host::command_tail(argc, argv), t.words);
  if (t.words[0].empty()) {
    usage();
    rt::end();
  }

  size_t bad = testor::refused_at(t.words[0]);
  if (bad != std::string::npos) {
    refuse_work_path(testor::refused_work_path_message(t.words[0][bad]));
  }
  check_work_folder(t);
  t.work_path = testor::batch_text(t.words[0], t.work_path);
  make_lines(t);

  t.own_files.load();
  dos::delfile("problems.lst", t.problems_path);  // one that stays is no failure
  t.upload_list.open("testfils.lst");
  // The batch is written whole: it takes the place of an earlier one only
  // when complete, so a kill or a failure part-way leaves the earlier batch
  // (or none), never one that tests some uploads or records a name cut short.
  t.batch.open("testfils.bat", rt::OutputFile::Mode::kWhole);
  t.batch.write_line("echo off");

  long line_number = 0, uploads = 0;
  while (!t.upload_list.at_end()) {
    t.upload_list.read_line(t.entry);
    ++line_number;
    if (t.entry.empty()) continue;  // names no upload: nothing to test
    if (left_out(t, line_number)) continue;
    ++uploads;
    write_entry(t, testor::batch_text(t.entry, t.safe_entry));
  }

  t.upload_list.close();
  t.batch.close();
  rt::status(records::fields_of(records::Uploads{uploads}));
  rt::end();
}
