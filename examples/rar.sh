#!/bin/sh
# Unpacking step run by the tool's generated script inside the scratch folder, which then holds
# the plain archive "<name>.zip" and a copy of the 7z/ folder. Every archive is extracted into a
# folder named after it without its final ".zip" ("P.zip.zip" -> "P.zip/"), overwriting what is
# there. Exits non-zero when any extraction fails.

status=0
for archive in ./*.zip; do
  # Without a match the pattern stays as it is.
  [ -f "$archive" ] || continue
  target=${archive%.zip}
  if ! ./7z/7z x -y -aoa "-o$target" "$archive" >/dev/null; then
    echo "rar.sh: cannot extract $archive" >&2
    status=1
  fi
done
exit "$status"
