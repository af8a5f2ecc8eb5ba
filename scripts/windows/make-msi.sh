#!/usr/bin/env bash
# Builds the Windows installer from a folder holding the files of the zip, with wixl (Debian's
# msitools): every file of the folder is installed under Program Files as it lies there, beside
# the working folder and the Start-menu shortcuts of packaging/windows/ulvek-ftp-tool.wxs.
#
#   scripts/windows/make-msi.sh FILES_FOLDER VERSION OUT_MSI
set -euo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
files="$(realpath "${1:?folder of the files}")"
version="${2:?version (x.y.z)}"
out="$(realpath -m "${3:?output .msi}")"

for tool in wixl wixl-heat msibuild; do
  command -v "$tool" >/dev/null || {
    echo "make-msi: $tool is missing (scripts/install-deps.sh --windows installs msitools)" >&2
    exit 1
  }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One component per file, in the folders they lie in; wixl derives each component's GUID from
# its place, so every version names a file's component alike.
(cd "$(dirname "$files")" && find "$(basename "$files")" -type f | LC_ALL=C sort) |
  wixl-heat --prefix "$(basename "$files")/" --directory-ref INSTALLDIR \
    --component-group ProgramFiles --var var.SourceDir --win64 >"$work/files.wxs"

mkdir -p "$(dirname "$out")"
rm -f "$out"
# wixl takes the files by names relative to the folder it runs in.
(cd "$(dirname "$files")" &&
  wixl --arch x64 -D Version="$version" -D SourceDir="$(basename "$files")" -D Win64=yes \
    -o "$out" "$repo/packaging/windows/ulvek-ftp-tool.wxs" "$work/files.wxs")
# The working folder and its download folder stay when the tool is removed or replaced: they
# hold the technician's settings, packages and service history. (wixl has no Permanent
# attribute; 16 is msidbComponentAttributesPermanent, 256 the 64-bit flag.)
msibuild "$out" -q "UPDATE \`Component\` SET \`Attributes\` = 272 WHERE \`Component\` = 'WorkingFolder' OR \`Component\` = 'DownloadFolder'"
echo "make-msi: $out"
