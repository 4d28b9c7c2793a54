#!/usr/bin/env bash
# Whole-process cost of shared-event beside its floor (an empty C program built and linked
# the same way) and coreutils' true:
#   - instructions executed (valgrind's callgrind, which counts and so repeats exactly),
#     under an empty environment and under the caller's own;
#   - wall time per run under the caller's own environment, the program and the floor
#     started by turns (process_time_bench, Google Benchmark, from the native release build),
#     each copied to a path of the same length first, since the path itself costs time;
#   - peak memory (GNU time's maximum resident set size, empty environment);
#   - the number of write calls shared-event makes into a pipe (strace).
# Needs valgrind, GNU time (/usr/bin/time) and strace.
#
# Usage: bench/process_cost.sh [BUILD_DIR]   (default build/release; build it first)
#   TIMER=PATH  the process_time_bench to use (default build/release/bench/process_time_bench)
set -euo pipefail
build=${1:-build/release}
cd "$(dirname "$0")/.."
timer=${TIMER:-build/release/bench/process_time_bench}

programs=("$build/src/driver/shared-event" "$build/bench/floor/floor" "$(type -P true)")
names=("shared-event" "floor (empty C)" "true (coreutils)")
for p in "${programs[@]}" "$timer"; do
    [ -x "$p" ] || { echo "missing $p: build it first" >&2; exit 1; }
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
    awk -v a="$1" -v b="$2" -v d="${3:-3}" 'BEGIN { printf "%.*f", d, a / b }'
}

# Prints "PROGRAM_US FLOOR_US RATIO", the medians of 15 repetitions of half a second each.
wall_us() {  # wall_us PROGRAM FLOOR
    local place
    place=$(mktemp -d)
    mkdir "$place/a" "$place/b"
    cp "$1" "$place/a/run"
    cp "$2" "$place/b/run"
    "$timer" "$place/a/run" "$place/b/run" --benchmark_min_time=0.5 \
        --benchmark_repetitions=15 --benchmark_report_aggregates_only=true \
        --benchmark_format=csv 2>/dev/null |
        awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) column[$i] = i }
                 /_median"/ { printf "%.1f %.1f %.3f\n", $column["\"program_us\""],
                                     $column["\"floor_us\""], $column["\"ratio\""] }'
    rm -rf "$place"
}

empty=()
own=()
kibs=()
for p in "${programs[@]}"; do
    empty+=("$(instructions "$p" env -i)")
    own+=("$(instructions "$p" env)")
    kibs+=("$(peak_kib "$p")")
done
read -r wall_program wall_floor wall_ratio < <(wall_us "${programs[0]}" "${programs[1]}")
walls=("$wall_program" "$wall_floor" "")
wall_ratios=("$wall_ratio" "1.000" "")

echo "the caller's environment is $(env | wc -c) bytes"
printf '%-18s %10s %7s %10s %7s %9s %7s %9s %6s\n' program "instr" "x floor" "own env" \
    "x floor" "wall us" "x floor" "peak KiB" "x floor"
for i in "${!programs[@]}"; do
    printf '%-18s %10s %7s %10s %7s %9s %7s %9s %6s\n' "${names[$i]}" \
        "${empty[$i]}" "$(ratio "${empty[$i]}" "${empty[1]}")" \
        "${own[$i]}" "$(ratio "${own[$i]}" "${own[1]}")" \
        "${walls[$i]:--}" "${wall_ratios[$i]:--}" \
        "${kibs[$i]}" "$(ratio "${kibs[$i]}" "${kibs[1]}" 2)"
done
echo "(instr: under env -i; own env and wall time: under the caller's environment)"

trace=$(mktemp)
strace -qq -e trace=write -o "$trace" "${programs[0]}" | cat >/dev/null
echo "write calls into a pipe: $(grep -c '^write(1,' "$trace")"
rm -f "$trace"
