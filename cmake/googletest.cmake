# GoogleTest for the tests, the fuzz targets and the benchmarks' own tests.
# Debian's libgtest-dev is built with g++ over libstdc++; a build over libc++
# (clang++ -stdlib=libc++) cannot link it, so there GoogleTest is compiled
# here, from the sources of Debian's googletest package, with this build's
# compiler and flags. Its targets carry the names the package's would, so
# find_package(GTest) then finds them already there.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("
#include <version>
#ifndef _LIBCPP_VERSION
#error not libc++
#endif
int main() { return 0; }"
  KALVOR_OVER_LIBCXX)
# A Windows build has no GoogleTest of Debian's for its compiler either.
if(KALVOR_OVER_LIBCXX OR WIN32)
  set(KALVOR_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
      "GoogleTest's sources, compiled in a build over libc++ or for Windows")
  if(NOT EXISTS ${KALVOR_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "A build over libc++ or for Windows compiles GoogleTest from its sources, and "
                        "${KALVOR_GOOGLETEST_SOURCE} has none: install Debian's googletest "
                        "package, or give -DKALVOR_GOOGLETEST_SOURCE=<folder>")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  # make install installs the program alone.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${KALVOR_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(WIN32)
    # The cross build finds no package of GoogleTest's for its system:
    # FindGTest is told of the targets just made, which it then takes.
    set(GTEST_INCLUDE_DIR ${KALVOR_GOOGLETEST_SOURCE}/googletest/include CACHE PATH "" FORCE)
    set(GTEST_LIBRARY gtest CACHE STRING "" FORCE)
    set(GTEST_MAIN_LIBRARY gtest_main CACHE STRING "" FORCE)
  endif()
endif()
