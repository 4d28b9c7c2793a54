#!/usr/bin/env bash
# Whole-process cost of shared-event beside its floor (an empty C program built and linked
# the same way) and coreutils' true: instructions executed (valgrind's callgrind, which
# counts and so repeats exactly) and peak memory (GNU time's maximum resident set size).
# Every run gets an empty environment and no arguments, so the figures do not depend on the
# caller's shell.
#
# Usage: bench/process_cost.sh [BUILD_DIR]   (default build/release; build it first)
set -euo pipefail
build=${1:-build/release}
cd "$(dirname "$0")/.."

programs=("$build/src/driver/shared-event" "$build/bench/floor/floor" "$(type -P true)")
names=("shared-event" "floor (empty C)" "true (coreutils)")
for p in "${programs[@]}"; do
    [ -x "$p" ] || { echo "missing $p: build $build first" >&2; exit 1; }
done

instructions() {
    env -i valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

# The smallest of a few runs: the resident set is the one figure here that varies a little.
peak_kib() {
    local best=
    for _ in 1 2 3 4 5; do
        local kib
        kib=$(env -i /usr/bin/time -f '%M' "$1" 2>&1 >/dev/null | tail -n 1)
        if [ -z "$best" ] || [ "$kib" -lt "$best" ]; then best=$kib; fi
    done
    echo "$best"
}

floor_ir=$(instructions "${programs[1]}")
floor_kib=$(peak_kib "${programs[1]}")
printf '%-18s %14s %9s %14s %9s\n' program instructions "x floor" "peak RSS KiB" "x floor"
for i in "${!programs[@]}"; do
    ir=$(instructions "${programs[$i]}")
    kib=$(peak_kib "${programs[$i]}")
    printf '%-18s %14s %9s %14s %9s\n' "${names[$i]}" "$ir" \
        "$(awk -v a="$ir" -v b="$floor_ir" 'BEGIN { printf "%.3f", a / b }')" "$kib" \
        "$(awk -v a="$kib" -v b="$floor_kib" 'BEGIN { printf "%.2f", a / b }')"
done
