#!/usr/bin/env bash
# The README shows the lines that the tests expect the program to write (program_lines.txt):
# each whole, as a line of its own or in backquotes, wherever the text breaks.
set -euo pipefail
source "$(dirname "$0")/common.sh"
readme=$(dirname "$0")/../../README.md
text=$(tr -s ' \n' '  ' < "$readme")
while IFS= read -r line; do
    grep -qxF -- "$line" "$readme" || grep -qF -- "\`$line\`" <<<"$text" ||
        fail "README.md does not show the line '$line'"
done < <(documented_lines)
echo "README.md shows the program's four lines"
