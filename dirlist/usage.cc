/*
 * Prints fixed text to the console through rt::print; only the syntax line is put together at run
 * time, because it carries the caller's command.
 */
#include "dirlist/usage.h"

#include <string>

#include "runtime/runtime.h"

namespace dirlist {

void print_usage(std::string_view command) {
  rt::print("Syntax:");
  rt::print(std::string(command) + " dirfile dirpath tempdirfile");
  rt::print("");
  rt::print("where;");
  rt::print("  dirfile = The complete fspec of your dir list file");
  rt::print("  dirpath = The drive & path to the directory to be processed");
  rt::print("  tempdirfile = The complete fspec of the new directory file to be created");
}

}  // namespace dirlist
