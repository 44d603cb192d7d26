# Cross-building the 64-bit Windows program on Debian with MinGW-w64.
#
# The posix thread model is required: std::thread, std::mutex and
# std::condition_variable of the win32 model are missing in GCC 12.
# VELMORA_WIN_DEPS (cache variable or environment) is the prefix that
# scripts/windows_deps.sh fills with the Windows libraries; everything is
# looked up there and in MinGW's own sysroot, never in the Linux host's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_velmora_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_velmora_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_velmora_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_velmora_triple}-windres)
set(CMAKE_AR ${_velmora_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_velmora_triple}-ranlib CACHE FILEPATH "")

if(NOT VELMORA_WIN_DEPS AND DEFINED ENV{VELMORA_WIN_DEPS})
  set(VELMORA_WIN_DEPS "$ENV{VELMORA_WIN_DEPS}")
endif()
set(VELMORA_WIN_DEPS "${VELMORA_WIN_DEPS}" CACHE PATH "Prefix holding the Windows dependencies")
# try_compile projects read this file again without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMORA_WIN_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${_velmora_triple})
if(VELMORA_WIN_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH "${VELMORA_WIN_DEPS}")
  list(APPEND CMAKE_PREFIX_PATH "${VELMORA_WIN_DEPS}")
  # pkg-config must see only the Windows .pc files, never /usr/lib's.
  set(ENV{PKG_CONFIG_LIBDIR} "${VELMORA_WIN_DEPS}/lib/pkgconfig:${VELMORA_WIN_DEPS}/share/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test executables run under Wine. Debian 12 keeps wine64 off the PATH.
# A build that must not start Wine (the dependency builds) passes
# -DCMAKE_CROSSCOMPILING_EMULATOR= to leave it unset.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(VELMORA_WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(VELMORA_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${VELMORA_WINE64}")
  endif()
endif()
