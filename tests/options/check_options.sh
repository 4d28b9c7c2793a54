#!/usr/bin/env bash
# Every option in the README's table, and the install folders docs/packaging.md names, tried at
# a value other than its default, by configuring alone and reading what the tree gives: its
# cache, its targets (ninja -t targets), the program's compile and link lines (ninja -t
# commands), its install scripts and its package configuration. First a plain configure, whose
# cache must hold the README's defaults; then each row reconfigures that one tree, each giving
# every option it does not try back its default (-U), so that no row depends on another. A
# row needing another compiler (the fuzz tree's Clang) configures a tree of its own.
# SHARED_EVENT_HARDENING's values are hardening.decision's (tests/hardening).
# Usage: check_options.sh CMAKE NINJA SOURCE_DIR
# shellcheck disable=SC2016 # the checks' $ are expanded as they run, the install scripts' are theirs
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
cmake=$1
ninja=$2
source=$3
need "the trees' targets and command lines are read with it" "$ninja"
work=$(mktemp -d) || fail "no temporary directory"
trap 'rm -rf "$work"' EXIT
tree=$work/tree

# The README's options: "| `NAME` | DEFAULT | what |", DEFAULT without its backticks, "empty"
# for the empty value.
mapfile -t table < <(sed -n 's/^| `\([A-Z_]*\)` | \([^|]*\) |.*/\1=\2/p' "$source/README.md" |
    sed 's/ *$//; s/`//g; s/=empty$/=/')
[ "${#table[@]}" -gt 5 ] || fail "no option table in $source/README.md: ${table[*]}"

# Each option a row below tries, and those tried elsewhere.
tried_elsewhere=(SHARED_EVENT_HARDENING)
# Options whose default is a program found on PATH, and only in a build that needs it: not
# in a plain configure's cache.
found_when_needed=(SHARED_EVENT_HOST_CC)
reset=()
for entry in "${table[@]}"; do
    reset+=("-U${entry%%=*}")
done
reset+=(-UCMAKE_INSTALL_BINDIR -UCMAKE_INSTALL_MANDIR -UCMAKE_INSTALL_DOCDIR
        -UCMAKE_DISABLE_FIND_PACKAGE_GTest -UCMAKE_CROSSCOMPILING_EMULATOR)

configure() {  # configure TREE ARGS...: fails with configure's output
    local dir=$1
    shift
    "$cmake" -S "$source" -B "$dir" -G Ninja "$@" >"$work/configure.log" 2>&1 ||
        fail "configure $*: $(tail -n 20 "$work/configure.log")"
}
cache() {  # cache TREE NAME: the value in TREE's cache
    sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}
targets() {  # targets TREE: its targets' names, one a line
    "$ninja" -C "$1" -t targets all | sed 's/: .*//'
}
program_lines() {  # program_lines TREE: the program's compile and link lines
    "$ninja" -C "$1" -t commands shared-event
}
installs() {  # installs TREE: every install script's destinations and files
    find "$1" -name cmake_install.cmake -exec grep -h 'file(INSTALL' {} +
}

configure "$tree"
for entry in "${table[@]}"; do
    [[ " ${found_when_needed[*]} " != *" ${entry%%=*} "* ]] || continue
    [ "$(cache "$tree" "${entry%%=*}")" = "${entry#*=}" ] ||
        fail "${entry%%=*}: the README's default is '${entry#*=}', a plain configure's '$(cache "$tree" "${entry%%=*}")'"
done
[ "$(cache "$tree" CMAKE_BUILD_TYPE)" = Release ] ||
    fail "a plain configure is not the release build: CMAKE_BUILD_TYPE=$(cache "$tree" CMAKE_BUILD_TYPE)"
for flag in -Werror -fsanitize= -static-pie; do
    ! grep -qe " $flag" <<<"$(program_lines "$tree")" ||
        fail "a plain configure's program is built with $flag"
done
installs "$tree" >"$work/default.installs"
grep -q 'share/doc/shared-event" .*LICENSE' "$work/default.installs" ||
    fail "a plain configure does not install LICENSE in share/doc/shared-event: $(cat "$work/default.installs")"
echo "ok: a plain configure is the release build, with the README's ${#table[@]} defaults"

# Each row: OPTION, what it is set to, and what the tree must then show.
rows=0
tried=()
row() {  # row OPTION WHAT ARGS... -- CHECK...: CHECK, run in the reconfigured tree, must succeed
    local option=$1 what=$2 args=()
    shift 2
    while [ "$1" != -- ]; do
        args+=("$1")
        shift
    done
    shift
    configure "$tree" "${reset[@]}" "${args[@]}"
    "$@" || fail "$option $what (${args[*]}): not so in the configured tree"
    echo "ok: $option $what"
    rows=$((rows + 1))
    tried+=("$option")
}
# Each reads its listing whole before grep, which may stop at the first match.
lacks_target() { ! grep -qx "$1" <<<"$(targets "$tree")"; }
has_target() { grep -qx "$1" <<<"$(targets "$tree")"; }
program_has() { grep -qe "$1" <<<"$(program_lines "$tree")"; }
installs_has() { grep -qe "$1" <<<"$(installs "$tree")"; }
installs_lacks() { ! grep -qe "$1" <<<"$(installs "$tree")"; }
file_has() { grep -qF -e "$2" "$tree/$1"; }

row BUILD_TESTING "OFF: no test, and no GoogleTest looked for" \
    -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -- lacks_target end_to_end_test
row SHARED_EVENT_BUILD_TESTS "OFF: no test, and no GoogleTest looked for" \
    -DSHARED_EVENT_BUILD_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -- \
    lacks_target end_to_end_test
if [ -e /usr/include/benchmark/benchmark.h ]; then
    row SHARED_EVENT_BUILD_BENCHMARKS "ON: the benchmarks" \
        -DSHARED_EVENT_BUILD_BENCHMARKS=ON -- has_target process_time_bench
else
    for_want_of part "SHARED_EVENT_BUILD_BENCHMARKS=ON is not tried: no Google Benchmark (apt-get install libbenchmark-dev)"
    tried+=(SHARED_EVENT_BUILD_BENCHMARKS)
fi
row SHARED_EVENT_WERROR "ON: -Werror" -DSHARED_EVENT_WERROR=ON -- program_has ' -Werror\b'
row SHARED_EVENT_SANITIZE "address,undefined: -fsanitize= those" \
    -DSHARED_EVENT_SANITIZE=address,undefined -- program_has ' -fsanitize=address,undefined\b'
row SHARED_EVENT_STATIC_PIE "ON: linked -static-pie" -DSHARED_EVENT_STATIC_PIE=ON -- \
    program_has ' -static-pie\b'
row SHARED_EVENT_GTEST_FROM_SOURCE "ON: GoogleTest built here" \
    -DSHARED_EVENT_GTEST_FROM_SOURCE=ON -- has_target gtest
# A copy of the sources elsewhere, which the build must read from.
if [ -d /usr/src/googletest ]; then
    cp -r /usr/src/googletest "$work/googletest"
    row SHARED_EVENT_GTEST_SOURCE_DIR "another folder: GoogleTest built from it" \
        -DSHARED_EVENT_GTEST_FROM_SOURCE=ON -DSHARED_EVENT_GTEST_SOURCE_DIR="$work/googletest" -- \
        eval 'grep -qF "$work/googletest/googletest/src/gtest-all.cc" <<<"$("$ninja" -C "$tree" -t commands gtest)"'
else
    for_want_of part "SHARED_EVENT_GTEST_SOURCE_DIR is not tried: no GoogleTest sources (apt-get install googletest)"
    tried+=(SHARED_EVENT_GTEST_SOURCE_DIR)
fi
row SHARED_EVENT_INSTALL_LICENSE "OFF: no LICENSE installed" \
    -DSHARED_EVENT_INSTALL_LICENSE=OFF -- installs_lacks LICENSE
maintainer="A Packager <packager@example.invalid>"
row SHARED_EVENT_PACKAGE_MAINTAINER "'$maintainer': the package's Maintainer and changelog signer" \
    -DSHARED_EVENT_PACKAGE_MAINTAINER="$maintainer" -- \
    eval 'file_has CPackConfig.cmake "CPACK_DEBIAN_PACKAGE_MAINTAINER \"$maintainer\"" &&
          file_has packaging/changelog " -- $maintainer  "'
row CMAKE_INSTALL_BINDIR "libexec/x: the program there" -DCMAKE_INSTALL_BINDIR=libexec/x -- \
    installs_has '${CMAKE_INSTALL_PREFIX}/libexec/x" TYPE EXECUTABLE .*/shared-event"'
row CMAKE_INSTALL_MANDIR "/opt/man, absolute: the page there" -DCMAKE_INSTALL_MANDIR=/opt/man -- \
    installs_has '"/opt/man/man1" TYPE FILE .*/shared-event.1.gz"'
row CMAKE_INSTALL_DOCDIR "share/doc/x: the licence there" -DCMAKE_INSTALL_DOCDIR=share/doc/x -- \
    installs_has '${CMAKE_INSTALL_PREFIX}/share/doc/x" TYPE FILE .*LICENSE"'

# The host's compiler, which a tree whose tests run under an emulator reads the host's system
# call numbers with: any emulator will do for configure (env), and the wrapper says it ran.
printf '#!/bin/sh\necho ran >>"%s"\nexec cc "$@"\n' "$work/host_cc.log" >"$work/host-cc"
chmod +x "$work/host-cc"
row SHARED_EVENT_HOST_CC "a wrapper: the host's system call numbers read with it" \
    -DCMAKE_CROSSCOMPILING_EMULATOR=env -DSHARED_EVENT_HOST_CC="$work/host-cc" -- \
    test -s "$work/host_cc.log"

# The fuzz tree: Clang, no test but the fuzz targets, and no program.
if have clang++ "SHARED_EVENT_FUZZ=ON is not tried (apt-get install clang)"; then
    fuzz_tree=$work/fuzz
    configure "$fuzz_tree" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DSHARED_EVENT_BUILD_TESTS=OFF -DSHARED_EVENT_FUZZ=ON
    fuzz_targets=$(targets "$fuzz_tree")
    if ! grep -qx widen_fuzz <<<"$fuzz_targets" || ! grep -qx format_fuzz <<<"$fuzz_targets" ||
        grep -qx shared-event <<<"$fuzz_targets" ||
        ! grep -q -- '-fsanitize=fuzzer\b' <<<"$("$ninja" -C "$fuzz_tree" -t commands widen_fuzz)"; then
        fail "SHARED_EVENT_FUZZ ON: not the fuzz targets alone, with libFuzzer"
    fi
    echo "ok: SHARED_EVENT_FUZZ ON: the fuzz targets alone, with libFuzzer"
    rows=$((rows + 1))
fi
tried+=(SHARED_EVENT_FUZZ "${tried_elsewhere[@]}")

for entry in "${table[@]}"; do
    grep -qx "${entry%%=*}" <<<"$(printf '%s\n' "${tried[@]}")" ||
        fail "${entry%%=*}, in the README's table, is tried at no other value"
done
echo "ok: $rows rows; every option of the README's table tried at another value"
