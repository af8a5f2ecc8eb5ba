#!/usr/bin/env bash
# Writes the licence files the Windows zip and installer carry beside the programs, with CR LF line
# ends:
#   THIRD-PARTY-NOTICES.txt  every part by others that is shipped: its files, licence and where its
#                            source is; then the copyright files of the Debian 12 packages those
#                            parts were built from (as this machine has them under
#                            /usr/share/doc), SQLite's blessing, and the licence texts they name
#   Qt-relinking.txt         how to use another build of Qt with the dialog program (LGPL)
# The versions are read from the Windows library cache the programs were built against.
#
#   scripts/windows/third-party-notices.sh DEPS_DIR OUT_FOLDER
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
deps="${1:?Windows library cache folder}"
out="${2:?output folder}"

fail() { echo "third-party-notices: $*" >&2; exit 1; }

qt_version="$(sed -n 's/^set(PACKAGE_VERSION "\([0-9.]*\)")$/\1/p' \
  "$deps/qt6-mingw/lib/cmake/Qt6/Qt6ConfigVersionImpl.cmake" | head -n 1)"
curl_version="$(sed -n 's/^#define LIBCURL_VERSION "\(.*\)"$/\1/p' "$deps/sysroot/include/curl/curlver.h")"
sqlite_version="$(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"$/\1/p' "$deps/sysroot/include/sqlite3.h")"
sevenzip_version="$(strings "$deps/7zz.exe" | sed -n 's/^7-Zip (z) \([0-9.]*\) .*/\1/p' | head -n 1)"
gcc_version="$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix 2>/dev/null | sed 's/-.*//')"
for name in qt_version curl_version sqlite_version sevenzip_version gcc_version; do
  [ -n "${!name}" ] || fail "cannot tell the ${name%_version} version"
done

# The Debian copyright file of each part, and the licence texts they refer to.
copyright() {
  local file="/usr/share/doc/$1/copyright"
  [ -f "$file" ] || fail "$file is missing (scripts/install-deps.sh --windows installs it)"
  echo "$file"
}
qt_copyright="$(copyright libqt6core6)"
qt_translations_copyright="$(copyright qt6-translations-l10n)"
curl_copyright="$(copyright libcurl4)"
sqlite_copyright="$(copyright libsqlite3-0)"
sevenzip_copyright="$(copyright 7zip)"
gcc_copyright="$(copyright gcc-mingw-w64-base)"
mingw_copyright="$(copyright mingw-w64-common)"
licences=(LGPL-3 GPL-3 LGPL-2.1 GPL-2 Apache-2.0)
for licence in "${licences[@]}"; do
  [ -f "/usr/share/common-licenses/$licence" ] || fail "/usr/share/common-licenses/$licence is missing"
done
# SQLite's own words, from the header it was built with.
blessing="$(sed -n '/The author disclaims copyright/,/May you share freely/{p;/May you share freely/q}' \
  "$deps/sysroot/include/sqlite3.h" | sed 's/^\*\* \{0,1\}//')"
[ -n "$blessing" ] || fail "SQLite's blessing is not in its header"
# What Qt was configured without, as scripts/windows/build-from-source.sh builds it.
qt_features_off="$(sed -n '/^  features=(/,/)/p' "$here/build-from-source.sh" |
  tr -d '()' | sed 's/features=//' | xargs | fold -s -w 88 | sed 's/ *$//;2,$s/^/     /')"
[ -n "$qt_features_off" ] || fail "the Qt features are not in build-from-source.sh"

section() {
  printf '\n\n%s\n' "$1"
  printf '%s\n' "$1" | sed 's/./-/g'
}

crlf() { sed 's/\r*$/\r/'; }

mkdir -p "$out"
{
  cat <<HEAD
Ulvek FTP Tool for Windows: software by others, and its licences
================================================================

The programs and the files beside them hold software written by others. Each part is listed with
the files that hold it, its licence and where its source is. The copyright files of the Debian 12
("bookworm") packages the parts were built from follow, then the full licence texts they name.
Every part was built from Debian 12's source packages with Debian 12's MinGW-w64 cross compiler
(GCC $gcc_version, POSIX threads).

Qt $qt_version (Qt Base)
  Files:   Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll, platforms\\qwindows.dll,
           styles\\qwindowsvistastyle.dll, imageformats\\qico.dll
  Licence: GNU Lesser General Public License version 3 (LGPL-3 below, which adds to the GNU
           General Public License version 3, GPL-3 below). The dialog program uses Qt as these
           separate libraries: Qt-relinking.txt tells how to use a build of Qt of your own.
  Source:  the Debian 12 source package qt6-base (Qt $qt_version), from the Debian archive:
           https://deb.debian.org/debian/pool/main/q/qt6-base/ (every revision ever published is
           kept at https://snapshot.debian.org/package/qt6-base/). Changed for this build only
           where the Windows platform plugin's tablet (Wintab) support is compiled out, as
           Qt-relinking.txt describes.

Qt translations
  Files:   translations\\qtbase_zh_CN.qm
  Licence: see the copyright of qt6-translations-l10n below (LGPL-3 or GPL-3).
  Source:  the Debian 12 source package qt6-translations (pool/main/q/qt6-translations/).

libcurl $curl_version
  Files:   inside ulvek-ftp-tool.exe and ulvek-upgrade.exe
  Licence: the curl licence (an MIT/X derivative), in curl's copyright below.
  Source:  the Debian 12 source package curl (pool/main/c/curl/).

SQLite $sqlite_version
  Files:   inside ulvek-ftp-tool.exe and ulvek-upgrade.exe
  Licence: none: SQLite is in the public domain. In place of a legal notice, its authors give
           this blessing:

$(printf '%s\n' "$blessing" | sed 's/^/           /')

  Source:  the Debian 12 source package sqlite3 (pool/main/s/sqlite3/).

7-Zip $sevenzip_version
  Files:   7z\\7z.exe (the unpacker rar.bat runs)
  Licence: GNU Lesser General Public License version 2.1 or later, some parts under the BSD
           licences, as 7-Zip's copyright below says. Built without the RAR code.
  Source:  the Debian 12 source package 7zip (pool/main/7/7zip/).

GCC runtime libraries (GCC $gcc_version)
  Files:   libstdc++-6.dll, libgcc_s_seh-1.dll, and the same code inside ulvek-upgrade.exe and
           ulvek-hash-password.exe
  Licence: GNU General Public License version 3 with the GCC Runtime Library Exception 3.1,
           in the copyright of gcc-mingw-w64 below.
  Source:  the Debian 12 source package gcc-mingw-w64 (pool/main/g/gcc-mingw-w64/).

MinGW-w64 runtime
  Files:   libwinpthread-1.dll, and the start-up code and C library glue inside every program
  Licence: the MIT and BSD-style licences of MinGW-w64 and its winpthreads library, in the
           copyright of mingw-w64 below.
  Source:  the Debian 12 source package mingw-w64 (pool/main/m/mingw-w64/).
HEAD
  section "Copyright of qt6-base (Qt $qt_version), from Debian"
  cat "$qt_copyright"
  section "Copyright of qt6-translations-l10n, from Debian"
  cat "$qt_translations_copyright"
  section "Copyright of curl (libcurl $curl_version), from Debian"
  cat "$curl_copyright"
  section "Copyright of sqlite3 (SQLite $sqlite_version), from Debian"
  cat "$sqlite_copyright"
  section "Copyright of 7zip (7-Zip), from Debian"
  cat "$sevenzip_copyright"
  section "Copyright of gcc-mingw-w64 (GCC runtime libraries), from Debian"
  cat "$gcc_copyright"
  section "Copyright of mingw-w64 (MinGW-w64 runtime, winpthreads), from Debian"
  cat "$mingw_copyright"
  for licence in "${licences[@]}"; do
    section "Licence text: $licence (named above as /usr/share/common-licenses/$licence)"
    cat "/usr/share/common-licenses/$licence"
  done
} | crlf >"$out/THIRD-PARTY-NOTICES.txt"

{
  cat <<NOTE
Using another build of Qt with Ulvek FTP Tool
=============================================

ulvek-ftp-tool.exe, the dialog program, uses Qt $qt_version under the GNU Lesser General Public
License version 3 (see THIRD-PARTY-NOTICES.txt). It reaches Qt only through the separate
libraries beside it, so you may put a build of Qt of your own in their place, changed or not:

  Qt6Core.dll  Qt6Gui.dll  Qt6Widgets.dll
  platforms\\qwindows.dll  styles\\qwindowsvistastyle.dll  imageformats\\qico.dll

1. Take Qt's source: the Debian 12 source package qt6-base (Qt $qt_version), for example with
   "apt-get source qt6-base" on Debian 12, or from https://deb.debian.org/debian/pool/main/q/qt6-base/.

2. Build it for 64-bit Windows with a compiler that makes the same binary interface as the one
   the programs were built with: MinGW-w64 GCC $gcc_version with POSIX threads and SEH exceptions
   (Debian 12's g++-mingw-w64-x86-64-posix), as shared libraries, for example:

     cmake -S qt6-base-$qt_version -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \\
           -DBUILD_SHARED_LIBS=ON -DQT_HOST_PATH=<Qt $qt_version for the build machine> \\
           -DCMAKE_TOOLCHAIN_FILE=<a MinGW-w64 toolchain file> -DFEATURE_<name>=OFF ...
     cmake --build build

   The libraries shipped were configured with these features off:
     $qt_features_off
   and with the Windows platform plugin's tablet (Wintab) support compiled out, since the
   Debian source has no wintab.h: src/plugins/platforms/windows/qwindowstabletsupport.cpp is
   emptied, and its include and the code under QT_CONFIG(tabletevent) in qwindowscontext.cpp,
   qwindowspointerhandler.cpp and qwindowspointerhandler.h are left out. Nothing else was
   changed.

3. Put your Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll and the three plugins in place of those in
   the program's folder (for the installed tool, in its folder under Program Files). A Qt 6 of
   version $qt_version or later keeps the interface the program uses.
NOTE
} | crlf >"$out/Qt-relinking.txt"
echo "third-party-notices: wrote $out/THIRD-PARTY-NOTICES.txt and $out/Qt-relinking.txt"
