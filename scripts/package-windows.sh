#!/usr/bin/env bash
# Makes dist/ulvek-ftp-tool-win64.zip from the Windows build: the four programs (the dialog, the
# station window, the command line and the password hash tool), every DLL they need besides the
# system's own (Qt with its platform plugin and style, Qt's Chinese translation, the compiler's
# runtime), the example deployment file (with CR LF line ends), the unpacker
# (rar.bat and 7z\7z.exe), a short README, and the notices and licences of what is shipped
# (THIRD-PARTY-NOTICES.txt, Qt-relinking.txt), all at the zip's top level. Beside it, the
# installer dist/ulvek-ftp-tool-<version>-x64.msi installs the same files
# (scripts/windows/make-msi.sh).
#
#   scripts/package-windows.sh BUILD_DIR DEPS_DIR [OUT_ZIP]
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?build folder}"
deps="${2:?Windows library cache folder}"
out="$(realpath -m "${3:-$repo/dist/ulvek-ftp-tool-win64.zip}")"
qt="$deps/qt6-mingw"
runtime_dirs=(/usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT

for program in ulvek-ftp-tool ulvek-station ulvek-upgrade ulvek-hash-password; do
  cp "$build/$program.exe" "$stage/"
done
for dll in Qt6Core Qt6Gui Qt6Widgets; do cp "$qt/bin/$dll.dll" "$stage/"; done
mkdir -p "$stage/platforms" "$stage/styles" "$stage/imageformats" "$stage/translations" "$stage/7z"
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
cp "$qt/plugins/imageformats/qico.dll" "$stage/imageformats/"
# Qt's own texts (standard buttons, context menus) in Chinese; the same on every platform.
cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$stage/translations/"
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  found=
  for dir in "${runtime_dirs[@]}"; do
    if [ -f "$dir/$dll" ]; then found="$dir/$dll"; break; fi
  done
  [ -n "$found" ] || { echo "package-windows: $dll not found" >&2; exit 1; }
  cp "$found" "$stage/"
done

# Notepad before Windows 10 (1809) shows a file with bare LF line ends as one long line.
sed 's/\r*$/\r/' "$repo/deploy.example.ini" >"$stage/deploy.example.ini"
cp "$repo/examples/windows/rar.bat" "$stage/"
cp "$deps/7zz.exe" "$stage/7z/7z.exe"
cp "$repo/examples/windows/README-windows.txt" "$stage/"
bash "$repo/scripts/windows/third-party-notices.sh" "$deps" "$stage" >/dev/null

# Debug information stays in the build folder.
find "$stage" \( -iname '*.exe' -o -iname '*.dll' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +

# Every DLL a shipped program or plugin imports is either shipped or one of Windows' own.
shipped="$(cd "$stage" && find . -iname '*.dll' -printf '%f\n' | tr '[:upper:]' '[:lower:]')"
missing=0
while IFS= read -r -d '' binary; do
  while read -r dll; do
    lower="$(echo "$dll" | tr '[:upper:]' '[:lower:]')"
    if grep -qx "$lower" <<<"$shipped"; then continue; fi
    case "$lower" in
      lib*|qt6*) echo "package-windows: $(basename "$binary") needs $dll, which is not shipped" >&2
                 missing=1 ;;
    esac
  done < <(x86_64-w64-mingw32-objdump -p "$binary" | awk '/DLL Name:/ { print $3 }')
done < <(find "$stage" \( -iname '*.exe' -o -iname '*.dll' \) -print0)
[ "$missing" = 0 ] || exit 1

mkdir -p "$(dirname "$out")"
rm -f "$out"
(cd "$stage" && zip -q -r -X "$out" .)
echo "package-windows: $out"

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || { echo "package-windows: no project version in $build/CMakeCache.txt" >&2; exit 1; }
bash "$repo/scripts/windows/make-msi.sh" "$stage" "$version" \
  "$(dirname "$out")/ulvek-ftp-tool-$version-x64.msi" | sed 's/^make-msi/package-windows/'

