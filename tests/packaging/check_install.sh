#!/usr/bin/env bash
# The install step: exactly the program in bin/, its licence in share/doc/shared-event/
# (unless SHARED_EVENT_INSTALL_LICENSE is off) and its manual page in share/man/man1/,
# nothing of the Debian package's own, and the installed program runs.
# Usage: check_install.sh CMAKE BUILD_DIR CONFIG LICENCE
#   LICENCE  1 if the build installs the licence (SHARED_EVENT_INSTALL_LICENSE), else 0
#   SHARED_EVENT_EMULATOR  what runs a program of the build's architecture, if not this machine
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
cmake=$1
build=$2
config=$3
licence=$4

prefix=$(mktemp -d) || fail "no temporary directory"
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --config "$config" --prefix "$prefix" >"$prefix.log" 2>&1 ||
    fail "cmake --install failed: $(cat "$prefix.log")"
rm -f "$prefix.log"

installed=$(cd "$prefix" && find . ! -type d | sort) || fail "cannot list $prefix"
if [ "$licence" = 1 ]; then
    expected=$'./bin/shared-event\n./share/doc/shared-event/LICENSE\n./share/man/man1/shared-event.1.gz'
else
    expected=$'./bin/shared-event\n./share/man/man1/shared-event.1.gz'
fi
[ "$installed" = "$expected" ] || fail "installed: $installed"
[ -x "$prefix/bin/shared-event" ] || fail "the program is not executable"
gzip -t "$prefix/share/man/man1/shared-event.1.gz" || fail "the manual page is not gzip"
if [ "$licence" = 1 ]; then
    cmp -s "$prefix/share/doc/shared-event/LICENSE" "$(dirname "$0")/../../LICENSE" ||
        fail "the installed licence is not the tree's LICENSE"
fi

${SHARED_EVENT_EMULATOR:-} "$prefix/bin/shared-event" >"$prefix/out" || fail "the installed program exited $?"
cmp -s "$prefix/out" <(expected_output) || fail "the installed program printed: $(cat "$prefix/out")"
echo "ok: install to a prefix"
