#!/usr/bin/env bash
# Builds every Windows library the cross build needs from Debian's own source packages, with
# Debian's mingw-w64, into the folder given (which then holds qt6-mingw/, sysroot/ and 7zz.exe).
# scripts/windows-deps.sh calls it when no prepared cache can be used. Takes about an hour on two
# cores, most of it Qt. Sources come only from the Debian archive the machine's apt already uses.
#
#   scripts/windows/build-from-source.sh OUT_DIR
#   ULVEK_WIN_BUILD_STEPS="sources curl"   run only some steps (sources curl googletest sqlite qt
#                                          7zip)
set -euo pipefail

out="$(realpath -m "${1:?output folder}")"
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
steps="${ULVEK_WIN_BUILD_STEPS:-sources curl googletest sqlite qt 7zip}"
jobs="${ULVEK_WIN_BUILD_JOBS:-2}"
work="${ULVEK_WIN_BUILD_WORK:-$out/.work}"
sysroot="$out/sysroot"
toolchain="$work/mingw-toolchain.cmake"
mingw=x86_64-w64-mingw32

say() { echo "build-from-source: $*" >&2; }
wants() { [[ " $steps " == *" $1 "* ]]; }

mkdir -p "$work" "$sysroot"

# The toolchain for the libraries: like the project's, without an emulator (their own build runs
# nothing it makes).
cat >"$toolchain" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $mingw-gcc-posix)
set(CMAKE_CXX_COMPILER $mingw-g++-posix)
set(CMAKE_RC_COMPILER $mingw-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$mingw $sysroot)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TOOLCHAIN

# ---------------------------------------------------------------------------------------------
# Sources: a private apt configuration with deb-src entries for exactly the archives, suites and
# components the machine's own sources name, so nothing else is asked for.

source_list="$work/apt/sources.list"
lists="$work/apt/lists"

write_source_list() {
  mkdir -p "$lists/partial"
  : >"$source_list"
  local files=()
  for f in /etc/apt/sources.list.d/*.sources; do [ -f "$f" ] && files+=("$f"); done
  # deb822 files: one stanza per paragraph.
  if [ ${#files[@]} -gt 0 ]; then
    awk '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && uris ~ /debian/) {
          n = split(uris, u, " "); m = split(suites, s, " ")
          for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
            printf "deb-src [signed-by=%s] %s %s %s\n", signed, u[i], s[j], components
        }
        types = uris = suites = components = signed = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]*#/ { next }
      /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
      /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
      /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
      /^Components:/ { sub(/^Components:[ \t]*/, ""); components = $0 }
      /^Signed-By:/ { sub(/^Signed-By:[ \t]*/, ""); signed = $0 }
      END { flush() }' "${files[@]}" >>"$source_list"
  fi
  # One-line files: every "deb" line becomes a "deb-src" line.
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[ \t]*deb[ \t]\+\(.*debian.*\)$/deb-src \1/p' "$f" >>"$source_list"
  done
  if [ ! -s "$source_list" ]; then
    say "the machine's apt sources name no Debian archive"
    exit 1
  fi
}

apt_private() {
  apt-get -o Dir::Etc::SourceList="$source_list" -o Dir::Etc::SourceParts=/dev/null \
    -o Dir::State::Lists="$lists" -o APT::Sandbox::User=root "$@"
}

# Unpacks Debian source package $1 into $work/src/$1 (once) and prints the folder.
unpacked_source() {
  local name="$1" folder="$work/src/$1"
  if [ ! -d "$folder" ]; then
    mkdir -p "$work/download/$name"
    (cd "$work/download/$name" && apt_private source --download-only "$name" >&2)
    local dsc
    dsc="$(ls "$work/download/$name"/*.dsc | head -n 1)"
    mkdir -p "$work/src"
    dpkg-source --no-check -x "$dsc" "$folder" >&2
  fi
  echo "$folder"
}

if wants sources; then
  write_source_list
  say "source entries: $(wc -l <"$source_list")"
  apt_private update -qq
fi

# ---------------------------------------------------------------------------------------------
# libcurl: static, FTP only. HTTP stays on: Debian's 7.88.1 does not link without it (the FTP
# code calls a header-size check that a security update put under HTTP).

if wants curl; then
  src="$(unpacked_source curl)"
  say "building curl from $src"
  cmake -S "$src" -B "$work/build/curl" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$sysroot" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_STATICLIB=ON \
    -DCURL_USE_OPENSSL=OFF -DCURL_USE_SCHANNEL=OFF -DCURL_ENABLE_SSL=OFF -DCURL_ZLIB=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_LIBPSL=OFF -DENABLE_MANUAL=OFF \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_DISABLE_TELNET=ON \
    -DCURL_DISABLE_DICT=ON -DCURL_DISABLE_FILE=ON -DCURL_DISABLE_TFTP=ON -DCURL_DISABLE_RTSP=ON \
    -DCURL_DISABLE_POP3=ON -DCURL_DISABLE_IMAP=ON -DCURL_DISABLE_SMTP=ON -DCURL_DISABLE_GOPHER=ON \
    -DCURL_DISABLE_MQTT=ON -DCURL_DISABLE_SMB=ON -DCURL_DISABLE_COOKIES=ON >&2
  cmake --build "$work/build/curl" -j "$jobs" >&2
  cmake --install "$work/build/curl" >&2
fi

# ---------------------------------------------------------------------------------------------
# GoogleTest and GoogleMock, static.

if wants googletest; then
  src="$(unpacked_source googletest)"
  say "building googletest from $src"
  cmake -S "$src" -B "$work/build/googletest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$sysroot" -DBUILD_SHARED_LIBS=OFF \
    -Dgtest_disable_pthreads=OFF >&2
  cmake --build "$work/build/googletest" -j "$jobs" >&2
  cmake --install "$work/build/googletest" >&2
fi

# ---------------------------------------------------------------------------------------------
# SQLite, static: the source tree makes its one-file amalgamation with the host's own tools (the
# file is the same for every platform), which is then compiled for Windows.

if wants sqlite; then
  src="$(unpacked_source sqlite3)"
  say "building SQLite from $src"
  build="$work/build/sqlite"
  mkdir -p "$build" "$sysroot/lib" "$sysroot/include"
  (cd "$build" && "$src/configure" --disable-tcl --disable-readline >&2 && make sqlite3.c >&2)
  "$mingw-gcc-posix" -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION \
    -c "$build/sqlite3.c" -o "$build/sqlite3.o"
  "$mingw-ar" rcs "$sysroot/lib/libsqlite3.a" "$build/sqlite3.o"
  cp "$build/sqlite3.h" "$build/sqlite3ext.h" "$sysroot/include/"
fi

# ---------------------------------------------------------------------------------------------
# Qt base: Core, Gui, Widgets and the windows platform plugin, as DLLs. Debian's repacked source
# lacks the third-party tablet header; the edits below compile tablet support out. OpenGL and
# DirectWrite are left out by their features (dynamicgl, directwrite3).

patch_qt_source() {
  local plugin="$1/src/plugins/platforms/windows"
  [ -f "$plugin/.ulvek-patched" ] && return 0
  # Tablet support needs wintab.h, which the repacked source does not have.
  python3 - "$plugin" <<'PY'
import pathlib, re, sys
plugin = pathlib.Path(sys.argv[1])
# The tablet support source becomes empty; its callers are guarded by a macro that stays unset.
(plugin / "qwindowstabletsupport.cpp").write_text("// tablet support compiled out (no wintab.h)\n")
for name in ("qwindowscontext.cpp", "qwindowspointerhandler.cpp", "qwindowspointerhandler.h"):
    path = plugin / name
    text = path.read_text()
    text = text.replace('#include "qwindowstabletsupport.h"',
                        '#if 0 // tablet support compiled out\n#include "qwindowstabletsupport.h"\n#endif')
    text = re.sub(r'#if QT_CONFIG\(tabletevent\)', '#if 0 // tablet support compiled out', text)
    path.write_text(text)
PY
  touch "$plugin/.ulvek-patched"
}

if wants qt; then
  src="$(unpacked_source qt6-base)"
  patch_qt_source "$src"
  say "building Qt from $src (about 35-55 minutes)"
  features=(opengl vulkan network sql dbus printsupport concurrent xml testlib zstd icu glib jpeg
            gif system_zlib freetype direct2d dynamicgl directwrite3 tabletevent)
  feature_args=()
  for f in "${features[@]}"; do feature_args+=("-DFEATURE_$f=OFF"); done
  cmake -S "$src" -B "$work/build/qt" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out/qt6-mingw" -DBUILD_SHARED_LIBS=ON \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    "${feature_args[@]}" >&2
  cmake --build "$work/build/qt" -j "$jobs" >&2
  cmake --install "$work/build/qt" >&2
fi

# ---------------------------------------------------------------------------------------------
# 7-Zip console program for Windows, static, without the RAR code (not in Debian's source).

if wants 7zip; then
  src="$(unpacked_source 7zip)"
  say "building 7-Zip from $src"
  bundle="$src/CPP/7zip/Bundles/Alone2"
  make -C "$bundle" -f makefile.gcc -j "$jobs" IS_MINGW=1 MSYSTEM=MINGW64 DISABLE_RAR=1 IS_X64=1 \
    CC=$mingw-gcc-posix CXX=$mingw-g++-posix RC=$mingw-windres \
    LDFLAGS_STATIC_2=-static >&2
  cp "$(find "$bundle" -name 7zz.exe | head -n 1)" "$out/7zz.exe"
fi

say "done: $out"
