# Cross-builds for 64-bit Windows on Linux with Debian's mingw-w64 (posix threads), against the
# libraries that scripts/windows-deps.sh puts into its cache folder. ULVEK_WIN_DEPS_DIR names that
# folder (the script prints it); programs built here run under Wine, so CTest runs tests with it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ULVEK_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ULVEK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ULVEK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ULVEK_MINGW_PREFIX}-windres)

# The environment variable wins; the cache keeps the folder for later runs of CMake.
if(DEFINED ENV{ULVEK_WIN_DEPS_DIR} AND NOT "$ENV{ULVEK_WIN_DEPS_DIR}" STREQUAL "")
  set(ULVEK_WIN_DEPS_DIR "$ENV{ULVEK_WIN_DEPS_DIR}" CACHE PATH "Windows library cache" FORCE)
endif()
if(NOT ULVEK_WIN_DEPS_DIR OR NOT EXISTS "${ULVEK_WIN_DEPS_DIR}/complete")
  message(FATAL_ERROR "ULVEK_WIN_DEPS_DIR must name the folder scripts/windows-deps.sh prepared "
                      "(got '${ULVEK_WIN_DEPS_DIR}'); `make windows` or `make test-windows` run it")
endif()
# try_compile projects read this file again and need the folder too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ULVEK_WIN_DEPS_DIR)

set(CMAKE_FIND_ROOT_PATH /usr/${ULVEK_MINGW_PREFIX} ${ULVEK_WIN_DEPS_DIR}/sysroot
                         ${ULVEK_WIN_DEPS_DIR}/qt6-mingw)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt's build tools (moc, uic, rcc) are the host's own.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

find_program(ULVEK_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/wine-run.sh)
