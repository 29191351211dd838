# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, which std::thread and std::mutex need), statically linked so that
# kelpix.exe needs no DLL beyond the system's own. Test programs run under
# wine64 with the prefix that the build folder holds.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KELPIX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KELPIX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELPIX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KELPIX_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KELPIX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(KELPIX_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(KELPIX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KELPIX_WINE})
endif()
