#!/usr/bin/env bash
# Whole-process cost of shared-event beside its floor (an empty C program built and linked
# the same way) and coreutils' true: instructions executed (valgrind's callgrind, which
# counts and so repeats exactly), under an empty environment and under the caller's own,
# and peak memory (GNU time's maximum resident set size, empty environment). Last, the
# number of write calls shared-event makes into a pipe (strace, if installed).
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

instructions() {  # instructions PROGRAM [env -i]
    local program=$1
    shift
    "$@" valgrind --tool=callgrind --callgrind-out-file=/dev/null "$program" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

# The median of several runs: the resident set moves by a few pages from run to run with
# address randomization.
peak_kib() {
    for _ in $(seq 11); do
        env -i /usr/bin/time -f '%M' "$1" 2>&1 >/dev/null | tail -n 1
    done | sort -n | sed -n 6p
}

ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'
}

empty=()
own=()
kibs=()
for p in "${programs[@]}"; do
    empty+=("$(instructions "$p" env -i)")
    own+=("$(instructions "$p" env)")
    kibs+=("$(peak_kib "$p")")
done
echo "instructions; the caller's environment is $(env | wc -c) bytes"
printf '%-18s %12s %8s %12s %8s %10s %8s\n' program "env -i" "x floor" "own env" "x floor" \
    "peak KiB" "x floor"
for i in "${!programs[@]}"; do
    printf '%-18s %12s %8s %12s %8s %10s %8s\n' "${names[$i]}" \
        "${empty[$i]}" "$(ratio "${empty[$i]}" "${empty[1]}")" \
        "${own[$i]}" "$(ratio "${own[$i]}" "${own[1]}")" \
        "${kibs[$i]}" "$(awk -v a="${kibs[$i]}" -v b="${kibs[1]}" 'BEGIN { printf "%.2f", a / b }')"
done

if command -v strace >/dev/null; then
    trace=$(mktemp)
    strace -qq -e trace=write -o "$trace" "${programs[0]}" | cat >/dev/null
    echo "write calls into a pipe: $(grep -c '^write(1,' "$trace")"
    rm -f "$trace"
fi
