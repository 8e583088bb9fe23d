# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 compilers
# (g++-mingw-w64-x86-64-posix), whose posix thread model gives the C++
# library std::thread and std::mutex. Everything is linked statically, so
# that kalvor.exe and the test programs need no DLL beyond Windows' own:
# no libstdc++-6.dll, libgcc_s_seh-1.dll or libwinpthread-1.dll beside them.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KALVOR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KALVOR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KALVOR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KALVOR_MINGW_PREFIX}-windres)
set(CMAKE_AR ${KALVOR_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${KALVOR_MINGW_PREFIX}-ranlib CACHE FILEPATH "")

# Libraries and headers come from the cross sysroot only; programs (cmake's
# own helpers) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KALVOR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static takes winpthread's archive too, which -static-libstdc++ and
# -static-libgcc alone leave as a DLL. Without the link time in its header
# the same sources give the same kalvor.exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libstdc++ -static-libgcc -Wl,--no-insert-timestamp")

# The programs built here run under wine64 (tests, try_run, gtest's test
# discovery). KALVOR_WINE names it; its prefix comes from WINEPREFIX.
find_program(KALVOR_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(KALVOR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KALVOR_WINE})
endif()
