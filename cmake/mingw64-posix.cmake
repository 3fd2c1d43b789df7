# Toolchain for the Windows x86-64 build, cross-compiled on Debian 12 with
# MinGW-w64 (GCC 12, POSIX threads, so std::thread works).
#
# The libraries come from the prefix that scripts/windows/deps.sh builds; it
# passes it as KELVRA_WIN_PREFIX (a cache variable or the environment
# variable of that name). Nothing is ever looked up among the host's (Linux)
# libraries or pkg-config files.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_mingw x86_64-w64-mingw32)

set(CMAKE_C_COMPILER   ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER  ${_mingw}-windres)
set(CMAKE_AR           /usr/bin/${_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB       /usr/bin/${_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT KELVRA_WIN_PREFIX AND DEFINED ENV{KELVRA_WIN_PREFIX})
  set(KELVRA_WIN_PREFIX "$ENV{KELVRA_WIN_PREFIX}")
endif()
if(NOT KELVRA_WIN_PREFIX)
  message(FATAL_ERROR "KELVRA_WIN_PREFIX is not set: run scripts/windows/deps.sh, "
                      "which prints the prefix to pass")
endif()
# try_compile() projects read this file again; hand the prefix on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KELVRA_WIN_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw} ${KELVRA_WIN_PREFIX})
set(CMAKE_PREFIX_PATH ${KELVRA_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)   # moc, nasm, python: the host's
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static archives (lib*.a) before import libraries (lib*.dll.a).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .lib)

# pkg-config sees the prefix's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} "${KELVRA_WIN_PREFIX}/lib/pkgconfig:${KELVRA_WIN_PREFIX}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# try_run(), CheckCSourceRuns and test discovery run the executables through
# Wine. Debian 12's wine64 package does not put wine64 on PATH.
find_program(KELVRA_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(KELVRA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KELVRA_WINE})
endif()
