// The host of Windows: its class, whose calls the files of this folder
// implement by concern (files.inc, trees.inc, process.inc, console.inc,
// socket.inc), and what those files share.
//
// Windows keeps what DOS kept: drive letters, names found without regard to
// letter case, the read-only attribute and sharing modes. DOS names are
// taken in the console's OEM code page, as DOS programs wrote them; host
// paths are UTF-8 and reach the system as UTF-16, with the `\\?\` prefix
// once they are too long for the plain form. A drive letter is the real
// drive unless FILEAREA_DRIVE_X maps it to a folder.
#pragma once

#include "host/win32/text.h"  // and windows.h

#include <string>
#include <utility>
#include <vector>

#include "host/dosname.h"
#include "host/host.h"

namespace host {
namespace win32 {

// The error of a call that failed with the Win32 code `e`, in the host's
// terms; `note` in place of the system's words where those would mislead.
Error from_win32(DWORD e, const char* note = nullptr);
// The same for GetLastError (a general failure where it says nothing).
Error last_error();

}  // namespace win32

class Win32Host final : public Host {
 public:
#include "host/overrides.inc"
  void out_glyphs(std::string_view pc_bytes) override;

 private:
  // Standard output as a console, written in UTF-16; nullptr once it is
  // known not to be one.
  HANDLE console_out();
  void write_console(HANDLE con, std::string_view bytes, bool glyphs_only);

  HANDLE stamp_handle_of_own_read(const std::string& path);
  static bool as_written(const std::wstring& full, std::wstring& written);
  Error same_bytes(const std::wstring& a, const std::wstring& b);
  static void keep_security(const std::wstring& from, HANDLE f);
  static bool restore_cut_replace(const std::wstring& full);
  static bool process_alive(DWORD pid);
  static void sweep_leftovers(const std::wstring& full, bool target_exists);
  static bool rename_over(HANDLE f, const std::wstring& target);

  static constexpr const wchar_t* kAsideSuffix = L".~old";

  int out_is_console_ = -1;  // not yet asked
  std::u16string wide_;       // the text being written to the console
  NameParts parts_;
  unsigned temp_counter_ = 0;
  std::vector<std::pair<Handle, FileId>> reads_;  // files this process has open to read
};

}  // namespace host
