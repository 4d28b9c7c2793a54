#!/usr/bin/env bash
# The manual page: groff formats it without a single warning, it has the sections a manual
# page of a command has, it names the four lines the program prints exactly as printed, no
# identifier or the program's name is split across lines at any width, and its NAME line
# fits the 80 columns of a whatis line. The last-error codes its NOTES give are the set
# that the fault tests' rows expect the program to print.
# Usage: check_manual_page.sh PAGE FAULT_TESTS
#   FAULT_TESTS  the fault tests' source (tests/end_to_end/faults_test.cpp)
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
page=$1
fault_tests=$2

# The codes, one a line: the page's, each followed by what it means in parentheses, in the
# sentence that lists them; the fault tests', the last field of each KernelRefusal row and
# what FailureLines is given.
page_codes=$(sed -n '/^\.SH NOTES$/,/^\.SH /p' "$page" | grep -v '^\.' | tr '\n' ' ' |
    grep -oE 'last-error codes it can report are [^.]*' | grep -oE '[0-9]+ \(' | tr -d ' (' |
    sort -un || true)
[ -n "$page_codes" ] || fail "$page: no list of last-error codes in NOTES"
test_codes=$(tr '\n' ' ' <"$fault_tests" |
    grep -oE 'KernelRefusal\{[^}]*"[0-9]+"[[:space:]]*\}|FailureLines\("[0-9]+"\)' |
    sed -E 's/.*"([0-9]+)".*/\1/' | sort -un || true)
[ -n "$test_codes" ] || fail "$fault_tests: no code in a KernelRefusal row or a FailureLines call"
[ "$page_codes" = "$test_codes" ] ||
    fail "the page's NOTES give the codes $(paste -sd' ' <<<"$page_codes"), the fault tests see $(paste -sd' ' <<<"$test_codes")"

need "the manual page cannot be formatted here (apt-get install groff-base)" groff
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff cannot format $page: $warnings"
[ -z "$warnings" ] || fail "groff warns about $page: $warnings"

for section in NAME SYNOPSIS DESCRIPTION OPTIONS '"EXIT STATUS"' ENVIRONMENT EXAMPLES; do
    grep -qx "\.SH $section" "$page" || fail "no $section section"
done
grep -q '^\.TH SHARED-EVENT 1 ' "$page" || fail "not titled SHARED-EVENT(1)"

# As a reader sees it at WIDTH columns: plain text, no bold, underline or overstrike.
render() {  # render WIDTH
    groff -man -Tutf8 -rLL="$1"n -rLT="$1"n -P-cbou "$page" 2>/dev/null
}
while IFS= read -r line; do
    render 80 | grep -qF "$line" || fail "the page does not show the line '$line'"
done < <(documented_lines)

# An identifier hyphenated or broken at a line's end is found fewer times than on a line
# too long to break.
names=(shared-event InitOnceExecuteOnce CreateEventW CreateEvent eventfd)
occurrences() {  # occurrences WIDTH
    local text name
    text=$(render "$1")
    for name in "${names[@]}"; do
        printf '%s=%s ' "$name" "$(grep -oF -- "$name" <<<"$text" | wc -l)"
    done
}
unbroken=$(occurrences 1000)
for width in 50 60 66 72 78 80 90 100 110 120 132 160; do
    [ "$(occurrences "$width")" = "$unbroken" ] ||
        fail "split at $width columns: $(occurrences "$width") against $unbroken"
done

# whatis and apropos print "NAME (1)", padded to 20 columns, " - " and the description.
description=$(sed -n '/^\.SH NAME$/{n;p;q}' "$page" | sed 's/^shared-event \\- //')
whatis_line=$(printf '%-20s - %s' "shared-event (1)" "$description")
[ ${#whatis_line} -le 80 ] || fail "the whatis line is ${#whatis_line} columns: $whatis_line"
echo "ok: $page"
