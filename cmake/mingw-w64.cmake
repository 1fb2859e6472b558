# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (package
# mingw-w64). The posix threading variant of the compiler gives the C++
# runtime its std::thread; libgcc, libstdc++ and winpthread are linked
# statically, so each .exe runs on Windows, or under Wine, with no DLLs of
# its own beside it.
#
# The tests run under Wine (package wine64): ctest starts every test program
# through CMAKE_CROSSCOMPILING_EMULATOR, in a Wine prefix of the build tree's
# own so that no user's prefix is touched.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FILEAREA_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FILEAREA_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FILEAREA_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${FILEAREA_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${FILEAREA_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
