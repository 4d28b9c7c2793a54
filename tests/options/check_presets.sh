#!/usr/bin/env bash
# Each configure preset's tree is what its description (displayName) says: every preset is
# configured alone, into a folder of its own, and each claim below that its description makes
# is read off the tree: the build type, warnings as errors or not, no tests, the benchmarks, a
# static PIE, Clang, the sanitizers, the fuzz targets alone, the Debian architecture, the
# emulator or none, the pointer size, the byte order, the float ABI and the ARM architecture.
# A preset whose compiler is not installed is left out (a failure where every tool is
# required). Two configure at a time.
# Usage: check_presets.sh CMAKE NINJA SOURCE_DIR
# shellcheck disable=SC2016 # the checks' $ are expanded as they run
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
cmake=$1
ninja=$2
source=$3
need "the trees' targets and command lines are read with it" "$ninja"
work=$(mktemp -d) || fail "no temporary directory"
trap 'rm -rf "$work"' EXIT

# "name|displayName" of each configure preset that is not hidden.
mapfile -t presets < <("$cmake" -S "$source" --list-presets=configure 2>/dev/null |
    sed -n 's/^  "\([^"]*\)" *- \(.*\)$/\1|\2/p')
[ "${#presets[@]}" -gt 3 ] || fail "no configure presets listed in $source: ${presets[*]}"

# The C++ compiler a preset names: its toolchain file's (cmake/debian-cross.cmake's
# /usr/bin/<triplet>-g++), its own cache variable's, or the default c++.
compiler_of() {  # compiler_of PRESET
    local object toolchain compiler
    object=$(sed -n "/\"name\": \"$1\"/,/}/p" "$source/CMakePresets.json")
    toolchain=$(sed -n 's/.*"toolchainFile": "${sourceDir}\/\([^"]*\)".*/\1/p' <<<"$object" | head -n 1)
    compiler=$(sed -n 's/.*"CMAKE_CXX_COMPILER": "\([^"]*\)".*/\1/p' <<<"$object" | head -n 1)
    if [ -n "$toolchain" ]; then
        echo "/usr/bin/$(sed -n 's/^set(debian_triplet \(.*\))$/\1/p' "$source/$toolchain")-g++"
    else
        echo "${compiler:-c++}"
    fi
}

# Configures each preset, two at a time; each tree's log beside it.
configure_one() {  # configure_one PRESET
    "$cmake" -S "$source" --preset "$1" -B "$work/$1" >"$work/$1.log" 2>&1 || echo "$1" >>"$work/refused"
}
export -f configure_one
export cmake source work
to_configure=()
for entry in "${presets[@]}"; do
    preset=${entry%%|*}
    compiler=$(compiler_of "$preset")
    if command -v "$compiler" >/dev/null; then
        to_configure+=("$preset")
    else
        for_want_of part "the $preset preset is not configured: $compiler not found (its Debian cross compiler)"
    fi
done
printf '%s\n' "${to_configure[@]}" | xargs -P 2 -I{} bash -c 'configure_one {}'
if [ -s "$work/refused" ]; then
    while read -r preset; do
        echo "configure --preset $preset: $(tail -n 20 "$work/$preset.log")"
    done <"$work/refused"
    fail "presets that do not configure: $(xargs <"$work/refused")"
fi

# What a tree shows.
cache() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }
compiler_fact() {  # compiler_fact TREE VARIABLE: from the C++ compiler's CMake file
    sed -n "s/^set($2 \"\{0,1\}\([^\")]*\)\"\{0,1\})$/\1/p" "$1"/CMakeFiles/*/CMakeCXXCompiler.cmake
}
targets() { "$ninja" -C "$1" -t targets all | sed 's/: .*//'; }
has_target() { grep -qx "$2" <<<"$(targets "$1")"; }
# Every compile and link line of the build's own first program: the program's, or in the fuzz
# tree widen_fuzz's.
own_lines() {
    if has_target "$1" shared-event; then
        "$ninja" -C "$1" -t commands shared-event
    else
        "$ninja" -C "$1" -t commands widen_fuzz
    fi
}
# The command CTest runs for the fuzz targets' replay, or their run in the fuzz tree: whatever
# runs the build's programs (the emulator) is in front.
test_command() { grep -h 'add_test' "$1/tests/fuzz/CTestTestfile.cmake" | head -n 1; }

claims=0
check() {  # check PRESET CLAIM COMMAND...
    local preset=$1 claim=$2
    shift 2
    "$@" || fail "preset $preset says '$claim', and its tree does not show it"
    claims=$((claims + 1))
}

for entry in "${presets[@]}"; do
    preset=${entry%%|*} says=${entry#*|} tree=$work/${entry%%|*}
    [ -d "$tree" ] || continue
    lines=$(own_lines "$tree")
    [[ $says != Release* ]] ||
        check "$preset" Release [ "$(cache "$tree" CMAKE_BUILD_TYPE)" = Release ]
    [[ $says != *"warnings as errors"* ]] ||
        check "$preset" "warnings as errors" grep -q -- ' -Werror\b' <<<"$lines"
    [[ $says != *"warning stays a warning"* ]] ||
        check "$preset" "a warning stays a warning" eval '! grep -q -- " -Werror\b" <<<"$lines"'
    [[ $says != *"no tests"* ]] ||
        check "$preset" "no tests" eval '! has_target "$tree" end_to_end_test && [ ! -d "$tree/tests" ]'
    [[ $says != *"with the benchmarks"* ]] ||
        check "$preset" "with the benchmarks" has_target "$tree" process_time_bench
    [[ $says != *"static PIE"* ]] || check "$preset" "a static PIE" grep -q -- ' -static-pie\b' <<<"$lines"
    [[ $says != *Clang* ]] ||
        check "$preset" Clang [ "$(compiler_fact "$tree" CMAKE_CXX_COMPILER_ID)" = Clang ]
    [[ $says != *AddressSanitizer* ]] ||
        check "$preset" AddressSanitizer grep -q -- ' -fsanitize=[a-z,-]*address' <<<"$lines"
    [[ $says != *UndefinedBehaviorSanitizer* ]] ||
        check "$preset" UndefinedBehaviorSanitizer grep -q -- ' -fsanitize=[a-z,-]*undefined' <<<"$lines"
    [[ $says != *ThreadSanitizer* ]] ||
        check "$preset" ThreadSanitizer grep -q -- ' -fsanitize=thread\b' <<<"$lines"
    [[ $says != *"libFuzzer targets"*alone* ]] ||
        check "$preset" "the libFuzzer targets alone" eval \
            'has_target "$tree" widen_fuzz && ! has_target "$tree" shared-event &&
             grep -q -- " -fsanitize=fuzzer\b" <<<"$lines"'
    if [[ $says =~ Debian\'s\ ([a-z0-9]+) ]]; then
        arch=${BASH_REMATCH[1]}
        if architecture_known "$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "\(.*\)")$/\1/p' "$tree/CPackConfig.cmake")"; then
            check "$preset" "Debian's $arch" grep -qx "set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE \"$arch\")" \
                "$tree/CPackConfig.cmake"
        else
            for_want_of part "preset $preset: Debian's $arch is not checked: $no_architecture"
        fi
    fi
    if [[ $says =~ under\ (qemu-[a-z0-9]+) ]]; then
        check "$preset" "under ${BASH_REMATCH[1]}" \
            grep -q "add_test(\[=*\[fuzz\.replay\.widen\]=*\] \"[^\"]*/${BASH_REMATCH[1]}-static\"" \
            <<<"$(test_command "$tree")"
    fi
    [[ $says != *"run natively"* && $says != *"(native)"* ]] ||
        check "$preset" "run natively" eval '! grep -q qemu <<<"$(test_command "$tree")"'
    [[ $says != *"(native)"* ]] ||
        check "$preset" "native" [ -z "$(cache "$tree" CMAKE_TOOLCHAIN_FILE)" ]
    if [[ $says =~ (32|64)-bit ]]; then
        check "$preset" "${BASH_REMATCH[1]}-bit" \
            [ "$(compiler_fact "$tree" CMAKE_CXX_SIZEOF_DATA_PTR)" = $((BASH_REMATCH[1] / 8)) ]
    fi
    if [[ $says =~ pointers\ ([0-9]+)-byte\ aligned ]]; then
        check "$preset" "pointers ${BASH_REMATCH[1]}-byte aligned" \
            "$(compiler_fact "$tree" CMAKE_CXX_COMPILER)" -fsyntax-only -x c++ - \
            <<<"static_assert(alignof(void *) == ${BASH_REMATCH[1]});"
    fi
    [[ $says != *big-endian* ]] ||
        check "$preset" big-endian [ "$(compiler_fact "$tree" CMAKE_CXX_BYTE_ORDER)" = BIG_ENDIAN ]
    [[ $says != *little-endian* ]] ||
        check "$preset" little-endian [ "$(compiler_fact "$tree" CMAKE_CXX_BYTE_ORDER)" = LITTLE_ENDIAN ]
    # The float ABI and the ARM architecture, as the compiler defines them.
    if [[ $says =~ (hard|soft)\ float || $says =~ ARMv([0-9]+) ]]; then
        defines=$("$(compiler_fact "$tree" CMAKE_CXX_COMPILER)" -dM -E -x c++ /dev/null)
        [[ $says != *"hard float"* ]] ||
            check "$preset" "hard float" grep -q '^#define __ARM_PCS_VFP 1$' <<<"$defines"
        [[ $says != *"soft float"* ]] ||
            check "$preset" "soft float" eval '! grep -q __ARM_PCS_VFP <<<"$defines"'
        if [[ $says =~ ARMv([0-9]+) ]]; then
            check "$preset" "ARMv${BASH_REMATCH[1]}" \
                grep -q "^#define __ARM_ARCH ${BASH_REMATCH[1]}$" <<<"$defines"
        fi
    fi
    echo "ok: $preset: $says"
done
echo "ok: $claims claims of ${#presets[@]} presets' descriptions, each as its tree shows"
