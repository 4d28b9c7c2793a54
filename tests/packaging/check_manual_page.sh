#!/usr/bin/env bash
# The manual page: groff formats it without a single warning, it has the sections a manual
# page of a command has, and it names the four lines the program prints exactly as printed.
# Usage: check_manual_page.sh PAGE
set -euo pipefail
source "$(dirname "$0")/common.sh"
page=$1

if ! command -v groff >/dev/null; then
    echo "SKIP: groff not found: the manual page cannot be formatted here"
    exit 77
fi
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns about $page: $warnings"

for section in NAME SYNOPSIS DESCRIPTION OPTIONS '"EXIT STATUS"' ENVIRONMENT EXAMPLES; do
    grep -qx "\.SH $section" "$page" || fail "no $section section"
done
grep -q '^\.TH SHARED-EVENT 1 ' "$page" || fail "not titled SHARED-EVENT(1)"
for line in "CreateEvent() is OK" "InitOnceExecuteOnce() is OK..." \
            "CreateEvent() failed, error " "InitOnceExecuteOnce() failed, error "; do
    grep -qF "$line" "$page" || fail "the page does not show the line '$line'"
done
echo "ok: $page"
