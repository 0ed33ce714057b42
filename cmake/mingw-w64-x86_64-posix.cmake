# Cross-builds the program for 64-bit Windows with Debian's mingw-w64 (scripts/windows.sh).
# The posix flavour of the compiler: the win32 flavour's standard library has no std::mutex or
# std::thread. Link at -O1 or higher: a static -O0 link of g++ 12's runtime fails on a duplicate
# std::type_info::operator==.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MIRVO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MIRVO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MIRVO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MIRVO_MINGW_TRIPLE}-windres)

# Libraries and headers come from the mingw tree only; build tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${MIRVO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and build steps run the Windows programs under Wine; scripts/windows.sh gives Wine its
# prefix and keeps one wineserver up for the whole run.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
