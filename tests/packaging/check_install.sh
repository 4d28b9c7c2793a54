#!/usr/bin/env bash
# The install step: exactly the program in bin/ and its manual page in share/man/man1/,
# nothing else, and the installed program runs.
# Usage: check_install.sh CMAKE BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/expected_output.sh"
cmake=$1
build=$2

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

installed=$(cd "$prefix" && find . ! -type d | sort)
expected=$'./bin/shared-event\n./share/man/man1/shared-event.1.gz'
[ "$installed" = "$expected" ] || fail "installed: $installed"
[ -x "$prefix/bin/shared-event" ] || fail "the program is not executable"
gzip -t "$prefix/share/man/man1/shared-event.1.gz" || fail "the manual page is not gzip"

"$prefix/bin/shared-event" >"$prefix/out" || fail "the installed program exited $?"
cmp -s "$prefix/out" <(expected_output) || fail "the installed program printed: $(cat "$prefix/out")"
echo "ok: install to a prefix"
