#!/usr/bin/env bash
# The manual page's EXAMPLES run as printed: each .EX block's commands (its "$ " lines), run
# in order by each named shell with the built program first on PATH, print exactly the
# block's other lines, standard error included.
# Not for a build whose programs run under an emulator or with a sanitizer's runtime, which
# an example's open-file limit does not start.
# Usage: check_examples.sh PAGE PROGRAM SHELL...
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
page=$1
program=$2
shift 2

for shell in "$@"; do
    need "the examples are run by $shell" "$shell"
done

# Each block as two files: its commands, one a line, and what they print.
work=$(mktemp -d) || fail "no temporary directory"
trap 'rm -rf "$work"' EXIT
blocks=0
section='' inside=false
while IFS= read -r line; do
    case $line in
    .SH\ *) section=${line#.SH } ;;
    .EX) [ "$section" != EXAMPLES ] || { inside=true; blocks=$((blocks + 1)); : >"$work/$blocks.sh"; : >"$work/$blocks.out"; } ;;
    .EE) inside=false ;;
    *)
        $inside || continue
        # The page's escapes: \- a hyphen, \e a backslash, \& nothing.
        text=${line//\\-/-}
        text=${text//\\&/}
        text=${text//\\e/\\}
        if [[ $text == '$ '* ]]; then
            printf '%s\n' "${text#\$ }" >>"$work/$blocks.sh"
        else
            printf '%s\n' "$text" >>"$work/$blocks.out"
        fi
        ;;
    esac
done <"$page"
[ "$blocks" -gt 0 ] || fail "no example in $page"

bin=$(cd "$(dirname "$program")" && pwd) || fail "no folder for $program"
[ "$(basename "$program")" = shared-event ] || fail "$program is not named as the page names it"
for shell in "$@"; do
    for block in $(seq "$blocks"); do
        [ -s "$work/$block.sh" ] || fail "example $block has no command"
        # In the C locale, which every system has: a shell warns on standard error, which is
        # compared, about a caller's locale that is not installed.
        printed=$(cd "$work" && LC_ALL=C PATH="$bin:$PATH" "$shell" "$work/$block.sh" 2>&1) ||
            fail "$shell: example $block exited $?: $printed"
        [ "$printed" = "$(cat "$work/$block.out")" ] ||
            fail "$shell: example $block, $(paste -sd';' "$work/$block.sh"), printed:
$printed
where the page shows:
$(cat "$work/$block.out")"
    done
    echo "ok: $blocks examples print what the page shows, under $shell ($(readlink -f "$(command -v "$shell")"))"
done
