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

# The median of several runs: the resident set moves by a few pages from run to run with
# address randomization.
peak_kib() {
    for _ in $(seq 11); do
        env -i /usr/bin/time -f '%M' "$1" 2>&1 >/dev/null | tail -n 1
    done | sort -n | sed -n 6p
}

irs=()
kibs=()
for p in "${programs[@]}"; do
    irs+=("$(instructions "$p")")
    kibs+=("$(peak_kib "$p")")
done
printf '%-18s %14s %9s %14s %9s\n' program instructions "x floor" "peak RSS KiB" "x floor"
for i in "${!programs[@]}"; do
    printf '%-18s %14s %9s %14s %9s\n' "${names[$i]}" "${irs[$i]}" \
        "$(awk -v a="${irs[$i]}" -v b="${irs[1]}" 'BEGIN { printf "%.3f", a / b }')" "${kibs[$i]}" \
        "$(awk -v a="${kibs[$i]}" -v b="${kibs[1]}" 'BEGIN { printf "%.2f", a / b }')"
done
