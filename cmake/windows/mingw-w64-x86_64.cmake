# The Windows programs, 64-bit, cross-built on Debian with MinGW-w64 (the
# posix thread model: std::thread and std::mutex work) and statically
# linked, so that they run on a Windows machine with nothing installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(GKMENU_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${GKMENU_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GKMENU_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${GKMENU_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${GKMENU_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# libgcc, libstdc++ and winpthread go into the programs themselves.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
