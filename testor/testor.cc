// TESTOR: turns the list of new uploads, testfils.lst, into the test batch
// testfils.bat. For every upload the batch unpacks it into the work
// directory, scans that directory, records a failure of either step in
// problems.lst, and empties the work directory again.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/cmdwords.h"
#include "common/delfile.h"
#include "runtime/info.h"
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
    "Options: --help (also -h or /?) shows this text, --version the version.\n";

common::CmdWords words;
std::string work_path;   // as the batch must hold it
std::string entry;       // one line of testfils.lst
std::string safe_entry;  // the entry as the batch must hold it
int16_t result;
rt::InputFile upload_list;
rt::OutputFile batch;

void usage() {
  rt::print("Missing command line arg;");
  rt::print("testor D:\\path");
  rt::print("       ^ work drive & path for test procedures");
}

}  // namespace

int main(int argc, char** argv) {
  rt::answer_info(argc, argv, "testor", kHelp);
  rt::start("TESTOR");
  common::cmdwords(host::command_tail(argc, argv), words);
  if (words[0].empty()) {
    usage();
    rt::end();
  }

  if (char bad = testor::refused_char(words[0])) {
    rt::print(testor::refused_work_path_message(bad));
    rt::end();
  }
  work_path = testor::batch_text(words[0], work_path);

  common::delfile("problems.lst", result);
  upload_list.open("testfils.lst");
  batch.open("testfils.bat");
  batch.write_line("echo off");

  long line_number = 0;
  while (!upload_list.at_end()) {
    upload_list.read_line(entry);
    ++line_number;
    if (char bad = testor::refused_char(entry)) {
      rt::print(testor::refused_entry_message(line_number, bad));
      continue;
    }
    const std::string& e = testor::batch_text(entry, safe_entry);
    batch.write_line({"pkunzip ", e, " ", work_path});
    batch.write_line({"if errorlevel 1 echo ", e, " Z >>problems.lst"});
    batch.write_line({"scan ", work_path});
    batch.write_line({"if errorlevel 1 echo ", e, " V >>problems.lst"});
    batch.write_line({"del ", work_path, "\\*.* <c:\\y"});
  }

  upload_list.close();
  batch.close();
  rt::end();
}
