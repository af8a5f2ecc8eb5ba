#!/bin/sh
# Unpacking step run by the tool's generated script inside the scratch folder, which then holds
# the plain archive "<name>.zip" and a copy of the 7z/ folder. Every archive is extracted into a
# folder named after it without its final ".zip" ("P.zip.zip" -> "P.zip/"), replacing what is
# there. Exits non-zero when any extraction fails.
#
# Any name a file may have works: 7-Zip reads "*" and "?" in names as wildcards unless told not to
# (-spd), takes a name that starts with "-" or "@" for a switch or a list file unless switches
# have ended (--), and reads "*" in its output folder (-o) as the archive's name, so it extracts
# into a folder of a plain name that then takes the archive's name.

status=0
for archive in ./*.zip ./.[!.]*.zip ./..?*.zip; do
  # Without a match a pattern stays as it is.
  [ -f "$archive" ] || continue
  target=${archive%.zip}
  if ! work=$(mktemp -d ./.unpacking.XXXXXX); then
    status=1
    continue
  fi
  if ! ./7z/7z x -y -aoa -spd "-o$work" -- "$archive" >/dev/null; then
    echo "rar.sh: cannot extract $archive" >&2
    status=1
  fi
  # What was extracted goes under the archive's name also when 7-Zip failed: the tool checks each
  # file against the archive before it sends any.
  rm -rf -- "$target"
  mv -- "$work" "$target" || status=1
done
exit "$status"
