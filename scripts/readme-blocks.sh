# shellcheck shell=bash
# Reading README's commands, for the scripts that check them (sourced).
#
# readme_block FIRST [README]: prints the indented code block (lines indented by
# four spaces) of README whose first line begins with FIRST (without the
# indentation), unindented. Fails when README has no such block, so that a
# command README stops showing is noticed.
#
# readme_lines PREFIX [README]: prints every line of README's code blocks that
# begins with PREFIX (without the indentation), unindented, one per line.
#
# FIRST and PREFIX are plain text (backslashes are theirs, not escapes).

readme_block() {
  local first=$1 readme=${2:-README.md}
  first=$first awk '
    !found && index($0, "    " ENVIRON["first"]) == 1 { found = 1 }
    found && /^    / { print substr($0, 5); next }
    found { exit }
    END { if (!found) exit 1 }
  ' "$readme" || { echo "README has no command block beginning with: $first" >&2; return 1; }
}

readme_lines() {
  local prefix=$1 readme=${2:-README.md}
  prefix=$prefix awk 'index($0, "    " ENVIRON["prefix"]) == 1 { print substr($0, 5) }' "$readme"
}
