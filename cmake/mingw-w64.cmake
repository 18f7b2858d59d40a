# Cross-compiles the Windows program (x86-64, static, no runtime to install)
# with Debian's mingw-w64 posix-thread compilers:
#   cmake -S . -B build/windows -G Ninja \
#     --toolchain cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
# The test programs run under wine (CMAKE_CROSSCOMPILING_EMULATOR).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DZ_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DZ_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DZ_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${DZ_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${DZ_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${DZ_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Look for libraries and headers only in the cross sysroot, programs on the host.
set(CMAKE_FIND_ROOT_PATH /usr/${DZ_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Boost is used header-only from Debian's Linux headers. The cross compiler
# must not see the rest of /usr/include (glibc headers would shadow the
# Windows ones), so it gets a folder holding nothing but a `boost` link.
set(DZ_BOOST_INCLUDE ${CMAKE_BINARY_DIR}/boost-include CACHE PATH "Folder holding only a boost link, for the cross compiler")
if(NOT EXISTS ${DZ_BOOST_INCLUDE}/boost)
  file(MAKE_DIRECTORY ${DZ_BOOST_INCLUDE})
  file(CREATE_LINK /usr/include/boost ${DZ_BOOST_INCLUDE}/boost SYMBOLIC)
endif()

# GoogleTest from Debian is built for Linux: the tests build it from its sources.
set(DZ_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")

# Test programs (and GoogleTest's discovery) run through wine.
find_program(DZ_WINE wine)
if(DZ_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DZ_WINE})
endif()

# -O2 rather than CMake's -O3: smaller, quicker to build, and free of GCC 12's
# false -Wrestrict alarms that -O3 raises inside libstdc++'s string code.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags for Release builds")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags for Release builds")
