// Which system this host is. What the layers above know of a system's
// programs (where the outside tools come from, the names they go by, where
// ClamAV keeps its files) is theirs, kept for every system in their own
// tables (tools/adapters/toolfacts.h), and chosen by this.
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

}  // namespace host::platform
