#include "dirlist/usage.h"

#include "runtime/runtime.h"

namespace dirlist {

void print_usage() {
  rt::print("Syntax:");
  rt::print("stampor dirfile dirpath tempdirfile");
  rt::print("");
  rt::print("where;");
  rt::print("  dirfile = The complete fspec of your dir list file");
  rt::print("  dirpath = The drive & path to the directory to be processed");
  rt::print("  tempdirfile = The complete fspec of the new directory file to be created");
}

}  // namespace dirlist
