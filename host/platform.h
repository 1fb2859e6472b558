// What the host knows of its system besides its calls: which system it is
// and how the system treats a replaced file (platform.inc of posix/ or
// win32/). What the layers above know of a system's programs (where the
// outside tools come from, the names they go by, where ClamAV keeps its
// files) is theirs, kept for every system in their own tables
// (tools/adapters/toolfacts.h), and chosen by kSystem.
#pragma once

namespace host::platform {

enum class System {
  kDebian,   // the POSIX host, as Debian has it
  kWindows,  // the Win32 host
};

#ifdef _WIN32
inline constexpr System kSystem = System::kWindows;
#else
inline constexpr System kSystem = System::kDebian;
#endif

// Whether a program that holds a file open goes on writing into it after
// another one has put a new file in its place, unseen by whoever opens the
// name (POSIX); false where the system refuses such a replace while a
// writer holds the file (Windows), so that there is nothing to watch for.
bool replaced_file_stays_writable();

}  // namespace host::platform
