#!/usr/bin/env bash
# Puts every Windows (x86_64-w64-mingw32) library the cross build needs into a cache folder outside
# the build: Qt (Core, Gui, Widgets, the windows platform plugin) as DLLs, static libcurl and
# GoogleTest, static SQLite, and a Windows 7-Zip console program for the unpacker. Everything is built from
# Debian's source packages with Debian's mingw-w64; nothing comes from anywhere else.
#
#   ULVEK_WIN_DEPS       the cache folder (default: ~/.cache/ulvek/windows-deps, or under
#                        $XDG_CACHE_HOME); each recipe gets a folder of its own inside it
#   ULVEK_WIN_DEPS_SEED  a folder with prepared tarballs (qt6-mingw.tar.xz, sysroot.tar.xz,
#                        7zz.exe and their SHA256SUMS) to fill the cache from instead of building;
#                        default ../shared/windows-deps beside the repository. Used only when every
#                        checksum matches; otherwise everything is built from source.
#   ULVEK_WIN_DEPS_FROM_SOURCE=1  ignore the seed and build.
#
# Prints the ready folder (holding qt6-mingw/, sysroot/ and 7zz.exe) as its last line.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/.." && pwd)"
recipe_dir="$here/windows"

# The recipe: this script and the from-source build. A change to either gives a fresh cache folder.
recipe_key="$(cat "$0" "$recipe_dir/build-from-source.sh" | sha256sum | cut -c1-16)"
cache_root="${ULVEK_WIN_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/ulvek/windows-deps}"
cache="$cache_root/$recipe_key"
seed="${ULVEK_WIN_DEPS_SEED:-$repo/../shared/windows-deps}"

say() { echo "windows-deps: $*" >&2; }

if [ -f "$cache/complete" ]; then
  say "cache ready in $cache"
  echo "$cache"
  exit 0
fi

mkdir -p "$cache_root"
staging="$(mktemp -d "$cache_root/.staging-XXXXXX")"
trap 'rm -rf "$staging"' EXIT

seed_usable() {
  [ "${ULVEK_WIN_DEPS_FROM_SOURCE:-0}" != 1 ] || return 1
  [ -f "$seed/SHA256SUMS" ] || return 1
  for name in qt6-mingw.tar.xz sysroot.tar.xz 7zz.exe; do
    grep -q " $name\$" "$seed/SHA256SUMS" || return 1
  done
  (cd "$seed" && sha256sum --quiet -c SHA256SUMS) >&2
}

if seed_usable; then
  say "seeding from $seed (checksums match)"
  tar -xJf "$seed/qt6-mingw.tar.xz" -C "$staging"
  tar -xJf "$seed/sysroot.tar.xz" -C "$staging"
  cp "$seed/7zz.exe" "$staging/7zz.exe"
  echo "seeded from $seed" >"$staging/origin"
  # The prepared cache predates the service history: SQLite is built from source on top of it.
  ULVEK_WIN_BUILD_STEPS="sources sqlite" bash "$recipe_dir/build-from-source.sh" "$staging"
  rm -rf "$staging/.work"
else
  say "no usable prepared cache: building from Debian's source packages (Qt alone takes about an hour)"
  bash "$recipe_dir/build-from-source.sh" "$staging"
  echo "built from source" >"$staging/origin"
fi

for needed in qt6-mingw/lib/cmake/Qt6/Qt6Config.cmake sysroot/lib/libcurl.a sysroot/lib/libgtest.a \
  sysroot/lib/libsqlite3.a 7zz.exe; do
  if [ ! -e "$staging/$needed" ]; then
    say "the cache lacks $needed"
    exit 1
  fi
done
touch "$staging/complete"
rm -rf "$cache"
mv "$staging" "$cache"
trap - EXIT
say "cache ready in $cache"
echo "$cache"
