// What of an upload list entry or a work path may stand in a batch command,
// and whether a work path is a folder the batch must not empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/host.h"

namespace testor {

// Where `text` holds the first character that keeps it from standing in the
// batch as the name of one file, or npos when there is none:
// - a LF splits the command, < > | redirect or pipe, & chains commands,
//   ^ and " change how the command processor reads the rest;
// - a blank, a tab, `,` `;` and `=` separate the words of a command (and a
//   comma also ends an entry of problems.lst, a blank its file name);
// - `*` and `?` are wildcards;
// - a `:` anywhere but right after a leading drive letter makes the rest
//   another file's name (FLAGOR takes the name from after the last colon);
// - a control byte (01h to 1Fh, 7Fh) is in no file name, and a 1Ah would
//   end the batch where it stands.
size_t refused_at(std::string_view text);

// Where an upload list entry holds a `..` part, which leads out of the
// folder the entry names (an upload named `..\FILES.BBS` in C:\UPLOADS is
// listed as C:\UPLOADS\..\FILES.BBS), or npos. The position is that of the
// part's first point.
size_t parent_part_at(std::string_view entry);

// `text` as the batch must hold it: every % doubled, since the command
// processor reads %% back as one %. Returns `text` itself when it holds no
// %, otherwise `scratch` filled with the doubled form.
const std::string& batch_text(const std::string& text, std::string& scratch);

// The console messages, naming the character (by its code for a control
// byte, so that the console never receives one).
std::string refused_entry_message(long line_number, char bad);
std::string parent_part_message(long line_number);
std::string unreachable_message(long line_number, std::string_view entry,
                                std::string_view why);
std::string own_file_message(long line_number, std::string_view entry, std::string_view own);
std::string case_twin_message(long line_number, std::string_view entry,
                              std::string_view tested);
std::string refused_work_path_message(char bad);
std::string work_path_is_current_dir_message();
std::string work_path_is_upload_folder_message(long line_number);

// The folder an upload list entry names its file in, as a DOS name: the
// text before its last `\` or `/` ("\" for the root, "C:\" for a drive's
// root), its drive ("D:") when it has no separator but a drive, "." when it
// has neither.
std::string_view folder_of(std::string_view entry);
// The file name an entry ends in: the text after its last `\` or `/`, or
// after its drive; empty for an entry that ends in a separator.
std::string_view name_of(std::string_view entry);

// A hash of texts that finds a std::string key by a string_view, with no
// copy made to ask.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// The work folder, as the host layer finds it, to be compared with other
// folders by identity: another spelling of the same folder (a drive letter
// or the host's own path, another letter case, `..` detours, a trailing
// separator, a link) is the same folder.
class WorkFolder {
 public:
  // Finds the work path; false when it names nothing that exists (then it
  // is no folder that exists either).
  bool find(std::string_view work_path);
  // Whether the DOS name `folder` is the work folder. The answer for each
  // folder's text is remembered (up to kRemembered texts, then the memory
  // starts again), so a list whose entries lie in a few folders costs one
  // look at each, however its entries are mixed.
  bool is(std::string_view folder);

  static constexpr size_t kRemembered = 4096;

 private:
  bool found_ = false;
  host::FileInfo work_;
  std::string path_;
  std::unordered_map<std::string, bool, TextHash, std::equal_to<>> answers_;
};

}  // namespace testor
