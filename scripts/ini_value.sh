# Shell functions for the scripts, to be sourced: . "$repo/scripts/ini_value.sh"

# One value of an INI file (the deployment file), as the programs read it: section and key names
# without regard to case, blanks around names and values dropped, CR LF line ends taken. Prints
# nothing when the key is missing.
#
#   ini_value FILE SECTION KEY      e.g. ini_value "$deploy" Demo operator_password
ini_value() {
  awk -v section="[$2]" -v key="$3" '
    { sub(/\r$/, "") }
    /^[ \t]*\[/ { gsub(/[ \t]/, ""); inside = (tolower($0) == tolower(section)); next }
    inside && index($0, "=") {
      name = substr($0, 1, index($0, "=") - 1); gsub(/^[ \t]+|[ \t]+$/, "", name)
      if (tolower(name) == tolower(key)) {
        value = substr($0, index($0, "=") + 1); gsub(/^[ \t]+|[ \t]+$/, "", value)
        print value; exit
      }
    }' "$1"
}
