#!/usr/bin/env bash
# Whole-process cost of shared-event in both link modes, each beside its floor (an empty C
# program linked the same way), beside the peers a user would write instead (a plain C
# program and a C++ one, linked as distributions link programs) and coreutils' true:
#   - instructions executed (valgrind's callgrind, which counts and so repeats exactly),
#     under an empty environment and under the caller's own;
#   - wall time per run under the caller's own environment: each link mode's programs and
#     its floor started by turns (process_time_bench, Google Benchmark), 15 repetitions of
#     half a second, medians;
#   - peak memory (GNU time's maximum resident set size, empty environment, median of 11);
#   - the number of write calls shared-event makes into a pipe (strace).
# Every program is first copied to a path of the same length, since the path itself costs
# time. Needs valgrind, GNU time (/usr/bin/time) and strace, and says so without them.
#
# Usage: bench/process_cost.sh [DEFAULT_TREE [STATIC_TREE]]   (CONFIG=Release: the build type)
#   DEFAULT_TREE  the default (dynamic) build with the benchmarks: its program, floor, peers
#                 and process_time_bench (default build/bench: cmake --workflow --preset bench)
#   STATIC_TREE   a SHARED_EVENT_STATIC_PIE build with the benchmarks, for its program and
#                 floor (default build/static: cmake --preset static
#                 -DSHARED_EVENT_BUILD_BENCHMARKS=ON && cmake --build build/static);
#                 without one, the static rows are left out
#   Each tree says where its programs are in bench/programs-CONFIG.sh, which CMake writes.
set -euo pipefail
cd "$(dirname "$0")/.."
source tests/support/common.sh
default_tree=${1:-build/bench}
static_tree=${2:-build/static}
config=${CONFIG:-Release}

for tool in valgrind strace readelf; do
    command -v "$tool" >/dev/null || fail "$tool not found (apt-get install valgrind strace binutils)"
done
[ -x /usr/bin/time ] || fail "GNU time not found at /usr/bin/time (apt-get install time)"

# programs_of TREE NAME: the path of NAME (program, floor, plain_c, call_once, timer) in TREE,
# from the list CMake writes there; nothing if TREE has no such list.
programs_of() {
    local list=$1/bench/programs-$config.sh
    [ -f "$list" ] || return 0
    sed -n "s/^$2='\\(.*\\)'\$/\\1/p" "$list"
}
timer=$(programs_of "$default_tree" timer)

# The rows, in the order printed, each with its title, its program and the floor of its link
# mode that its ratios are taken against (the dynamic one for true).
rows=(program floor plain_c call_once)
declare -A title=([program]="shared-event" [floor]="floor (empty C)" [plain_c]="plain C peer"
                  [call_once]="C++ peer" [static_program]="static shared-event"
                  [static_floor]="static floor" [true]="true (coreutils)")
declare -A path floor_of
for row in "${rows[@]}"; do
    path[$row]=$(programs_of "$default_tree" "${row}")
    floor_of[$row]=floor
done
for p in "${path[@]}" "$timer"; do
    [ -x "${p:-}" ] || fail "missing ${p:-programs}: build $default_tree with the benchmarks first"
done
[ "$(link_of "${path[program]}")" = dynamic ] || fail "$default_tree: not the dynamic program"
static=false
static_program=$(programs_of "$static_tree" program)
static_floor=$(programs_of "$static_tree" floor)
if [ -n "$static_program" ] && [ -x "$static_program" ] && [ -x "$static_floor" ]; then
    [ "$(link_of "$static_program")" = static ] || fail "$static_tree: not a SHARED_EVENT_STATIC_PIE build"
    static=true
    rows+=(static_program static_floor)
    path[static_program]=$static_program
    path[static_floor]=$static_floor
    floor_of[static_program]=static_floor
    floor_of[static_floor]=static_floor
else
    echo "no static program and floor in $static_tree (built with the benchmarks): static rows left out" >&2
fi
rows+=(true)
path[true]=$(type -P true)
floor_of[true]=floor

place=$(mktemp -d) || fail "no temporary directory"
trap 'rm -rf "$place"' EXIT
# Numbered, not named: every copy's path has the same length (the relinked programs' too).
declare -A copy
for i in "${!rows[@]}"; do
    row=${rows[$i]}
    mkdir "$place/c$i"
    cp "${path[$row]}" "$place/c$i/run"
    copy[$row]=$place/c$i/run
done

# Each program measured prints what the tests expect (the plain C and C++ peers too): a
# figure of a program that does less would compare nothing.
for row in "${rows[@]}"; do
    [ "$row" = floor ] || [ "$row" = static_floor ] || [ "$row" = true ] ||
        cmp -s <("${copy[$row]}") <(expected_output) || fail "${title[$row]} does not print the two lines"
done

instructions() {  # instructions PROGRAM [env -i]
    local run=$1
    shift
    # From /: the working directory is in the environment valgrind gives its client, and
    # its length moves the count too.
    (cd / && "$@" valgrind --tool=callgrind --callgrind-out-file=/dev/null "$run" 2>&1 >/dev/null) |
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

# Times a floor and its programs by turns. Prints one line per column: the floor's median µs,
# then each program's median µs and median ratio to the floor, and for the first program its
# median ratio to each other program, then the same over the floor (what each costs beyond
# the empty program), each ratio taken within a repetition.
wall() {  # wall FLOOR PROGRAM...
    local programs=$(($# - 1))
    "$timer" "$@" --benchmark_min_time=0.5 --benchmark_repetitions=15 --benchmark_format=csv \
        2>/dev/null |
        awk -F, -v n="$programs" '
            NR == 1 { for (i = 1; i <= NF; i++) column[$i] = i; next }
            /_(mean|median|stddev|cv)"/ { next }
            { r++
              v[0, r] = $column["\"floor_us\""]
              for (p = 1; p <= n; p++) {
                  v[2 * p - 1, r] = $column["\"p" p "_us\""]
                  v[2 * p, r] = $column["\"p" p "_x\""]
              }
              for (p = 2; p <= n; p++) {
                  v[2 * n + p - 1, r] = v[1, r] / v[2 * p - 1, r]
                  v[3 * n + p - 2, r] = (v[1, r] - v[0, r]) / (v[2 * p - 1, r] - v[0, r])
              } }
            function median(c,   i, j, t, a) {
                for (i = 1; i <= r; i++) a[i] = v[c, i]
                for (i = 2; i <= r; i++)
                    for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
                return r % 2 ? a[(r + 1) / 2] : (a[r / 2] + a[r / 2 + 1]) / 2 }
            END { if (r == 0) exit 1
                  for (c = 0; c <= (n > 1 ? 4 * n - 2 : 3 * n - 1); c++) print median(c) }'
}

declare -A empty own kibs walls wall_ratios
for row in "${rows[@]}"; do
    empty[$row]=$(instructions "${copy[$row]}" env -i)
    own[$row]=$(instructions "${copy[$row]}" env)
    kibs[$row]=$(peak_kib "${copy[$row]}")
done

# The dynamic floor, then the program and its two peers: the floor's µs, each one's µs and
# ratio to the floor, then the program's ratio to each peer, whole and over the floor.
mapfile -t dynamic < <(wall "${copy[floor]}" "${copy[program]}" "${copy[plain_c]}" "${copy[call_once]}")
[ "${#dynamic[@]}" -eq 11 ] || fail "process_time_bench failed on the dynamic programs"
walls[floor]=${dynamic[0]}
wall_ratios[floor]=1
walls[program]=${dynamic[1]}
wall_ratios[program]=${dynamic[2]}
walls[plain_c]=${dynamic[3]}
wall_ratios[plain_c]=${dynamic[4]}
walls[call_once]=${dynamic[5]}
wall_ratios[call_once]=${dynamic[6]}
over_plain=${dynamic[7]}
over_cxx_floor=${dynamic[10]}
if $static; then
    mapfile -t statics < <(wall "${copy[static_floor]}" "${copy[static_program]}")
    [ "${#statics[@]}" -eq 3 ] || fail "process_time_bench failed on the static programs"
    walls[static_floor]=${statics[0]}
    wall_ratios[static_floor]=1
    walls[static_program]=${statics[1]}
    wall_ratios[static_program]=${statics[2]}
fi

echo "the caller's environment is $(env | wc -c) bytes; load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-20s %10s %7s %10s %7s %9s %7s %9s %6s\n' program "instr" "x floor" "own env" \
    "x floor" "wall us" "x floor" "peak KiB" "x floor"
for row in "${rows[@]}"; do
    f=${floor_of[$row]}
    wall_us=-
    wall_x=-
    if [ -n "${walls[$row]:-}" ]; then
        wall_us=$(awk -v a="${walls[$row]}" 'BEGIN { printf "%.1f", a }')
        wall_x=$(awk -v a="${wall_ratios[$row]}" 'BEGIN { printf "%.3f", a }')
    fi
    printf '%-20s %10s %7s %10s %7s %9s %7s %9s %6s\n' "${title[$row]}" \
        "${empty[$row]}" "$(ratio "${empty[$row]}" "${empty[$f]}")" \
        "${own[$row]}" "$(ratio "${own[$row]}" "${own[$f]}")" \
        "$wall_us" "$wall_x" "${kibs[$row]}" "$(ratio "${kibs[$row]}" "${kibs[$f]}" 2)"
done
echo "(instr: under env -i; own env and wall time: under the caller's environment;"
echo " x floor: against the floor of the same link mode, the dynamic one for true)"

goal() {  # goal TEXT MEASURED LIMIT
    local verdict
    verdict=$(awk -v m="$2" -v l="$3" 'BEGIN { print (m <= l) ? "met" : "MISSED" }')
    printf '  %-52s %6.3f  (goal <= %s)  %s\n' "$1" "$2" "$3" "$verdict"
}
echo "goals, wall time per run:"
goal "shared-event / plain C peer (1% is the noise)" "$over_plain" 1.01
goal "shared-event / empty dynamic C program" "${wall_ratios[program]}" 1.10
goal "shared-event / C++ peer, each beyond the floor" "$over_cxx_floor" 0.50
if $static; then
    goal "static shared-event / empty static-pie C program" "${wall_ratios[static_program]}" 1.05
fi

# What the unwinder would cost (src/platform/kernel32/init_once_guard.c says why the program
# has none): the program relinked from its own objects by its own link command (Ninja's),
# loading libgcc_s or linking the unwinder in. -static-libgcc alone links it byte for byte the
# same, since nothing refers to the unwinder strongly; the -u options make the cleanup's two
# weak references strong.
program_target=${path[program]#"$(cd "$default_tree" && pwd)/"}
if link=$(ninja -C "$default_tree" -t commands "$program_target" 2>/dev/null | tail -n 1) &&
    [[ $link == *" -o $program_target "* ]]; then
    variants=(as_built loaded static_libgcc linked_in)
    declare -A flags=([as_built]="" [loaded]="-Wl,--no-as-needed -lgcc_s -Wl,--as-needed"
                      [static_libgcc]="-static-libgcc"
                      [linked_in]="-static-libgcc -Wl,-u,_Unwind_Resume -Wl,-u,__gcc_personality_v0")
    declare -A variant
    for i in "${!variants[@]}"; do
        v=${variants[$i]}
        mkdir "$place/u$i"
        variant[$v]=$place/u$i/run
        relink=${link/ -o $program_target / -o ${variant[$v]} }
        relink=${relink% && :}" ${flags[$v]}"
        (cd "$default_tree" && eval "$relink") || fail "cannot relink the program with ${flags[$v]}"
    done
    mapfile -t unwound < <(wall "${copy[floor]}" "${variant[as_built]}" "${variant[loaded]}" "${variant[linked_in]}")
    [ "${#unwound[@]}" -eq 11 ] || fail "process_time_bench failed on the relinked programs"
    declare -A unwound_x=([as_built]=${unwound[2]} [loaded]=${unwound[4]} [linked_in]=${unwound[6]})
    echo "the program relinked (NEEDED; bytes; instr under env -i; wall x floor, own env):"
    for v in "${variants[@]}"; do
        if [ "$v" = static_libgcc ] && cmp -s "${variant[$v]}" "${variant[as_built]}"; then
            printf '  %-66s the same program, byte for byte\n' "${flags[$v]}"
            continue
        fi
        printf '  %-66s %-24s %6s %7s %6.3f\n' "${flags[$v]:-as built}" \
            "$(readelf -d "${variant[$v]}" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | xargs)" \
            "$(stat -c %s "${variant[$v]}")" "$(instructions "${variant[$v]}" env -i)" "${unwound_x[$v]}"
    done
else
    echo "no Ninja link command for $program_target in $default_tree: the relinked programs left out" >&2
fi

trace=$place/trace
writers=(program plain_c)
! $static || writers+=(static_program)
for row in "${writers[@]}"; do
    strace -qq -e trace=write -o "$trace" "${copy[$row]}" | cat >/dev/null
    awk -v who="${title[$row]}" '/^write\(1,/ { calls++; bytes += $NF }
        END { printf "%s: %d write calls into a pipe, %d bytes\n", who, calls, bytes }' "$trace"
done
