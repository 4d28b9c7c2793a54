#!/usr/bin/env bash
# The program as distributions and developers build it where it differs from the test tree's,
# each tree anew, warnings as errors (so that a flag defined twice fails the build), one tree
# at a time on two jobs (check_decision.sh checks the decision itself, on command lines alone):
#   debian        as debhelper builds it: build type None, dpkg-buildflags' flags under
#                 hardening=+all through the environment, CPPFLAGS merged into CFLAGS and
#                 CXXFLAGS: theirs alone; with GCC, blhc --all finds nothing missing in the
#                 verbose build log
#   fedora        (GCC: the flags are GCC's) as Fedora's %cmake builds it: its flags through
#                 the environment, -g and link-time optimisation among them, no build type,
#                 -DNDEBUG for Release's own: theirs alone, so a single _FORTIFY_SOURCE, theirs
#   debug         no flags, Debug: the project's link hardening alone
#   forced-off    no flags, Release, -DSHARED_EVENT_HARDENING=OFF: none; and the check of the
#                 program fails for what that lacks, and for that alone
# In every row: configure's hardening line, once a configure, says what the row expects; the
# program passes check_hardening.sh for its hardening and names neither the build's folder
# nor the sources' (the build-path maps, which the link needs too under link-time
# optimisation); and where the project adds none, its command lines carry no hardening flag
# once the packager's flags are taken out of them.
# Usage: check_build_types.sh CMAKE SOURCE_DIR C_COMPILER CXX_COMPILER COMPILER_ID OBJDUMP READELF NM
#                             ARCH
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
cmake=$1
source=$2
cc=$3
cxx=$4
compiler=$5
objdump=$6
readelf=$7
nm=$8
arch=$9
check=$(dirname "$0")/check_hardening.sh

need "Debian's build flags cannot be had (apt-get install dpkg-dev)" dpkg-buildflags
need "the program's command lines cannot be listed" ninja
work=$(mktemp -d) || fail "no temporary directory"
trap 'rm -rf "$work"' EXIT
# The rows give the flags; none come from the caller (a package build exports them).
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS

# Debian's flags, as debhelper gives them to CMake: CPPFLAGS merged into CFLAGS and CXXFLAGS.
# Called in $(...), so a failure is said on standard error.
debian() {  # debian VAR
    local flags cppflags
    local get=(env -i PATH="$PATH" DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get)
    flags=$("${get[@]}" "$1") || fail "dpkg-buildflags --get $1 failed" >&2
    cppflags=$("${get[@]}" CPPFLAGS) || fail "dpkg-buildflags --get CPPFLAGS failed" >&2
    [ "$1" = LDFLAGS ] || flags+=" $cppflags"
    echo "$flags"
}
debian_c=$(debian CFLAGS) && debian_cxx=$(debian CXXFLAGS) && debian_ld=$(debian LDFLAGS) || exit 1
fedora='-O2 -flto=auto -ffat-lto-objects -fexceptions -g -grecord-gcc-switches -pipe -Wall
-Werror=format-security -Wp,-U_FORTIFY_SOURCE,-D_FORTIFY_SOURCE=3 -Wp,-D_GLIBCXX_ASSERTIONS
-fstack-protector-strong -m64 -mtune=generic -fasynchronous-unwind-tables
-fstack-clash-protection -fcf-protection -fno-omit-frame-pointer -mno-omit-leaf-frame-pointer'
fedora=${fedora//$'\n'/ }
fedora_ld='-Wl,-z,relro -Wl,--as-needed -Wl,-z,now -flto=auto'

failures=0
problem() {  # problem ROW TEXT
    echo "FAIL: $1: $2"
    failures=$((failures + 1))
}

# configure ROW LINE [VAR=VALUE...] -- [ARGUMENT...]: configures ROW's tree with the
# environment's VAR=VALUEs and CMake's ARGUMENTs; its hardening line must match the regular
# expression LINE.
configure() {
    local row=$1 wanted=$2 environment=() log lines
    shift 2
    while [ "$1" != -- ]; do
        environment+=("$1")
        shift
    done
    shift
    log=$work/$row.configure.log
    if ! env "${environment[@]}" "$cmake" -S "$source" -B "$work/$row" -G Ninja \
        -DSHARED_EVENT_BUILD_TESTS=OFF -DSHARED_EVENT_WERROR=ON -DCMAKE_C_COMPILER="$cc" \
        -DCMAKE_CXX_COMPILER="$cxx" "$@" >"$log" 2>&1; then
        problem "$row" "configure failed: $(tail -n 5 "$log")"
        return 1
    fi
    lines=$(grep '^-- shared-event hardening: ' "$log" || true)
    if [ "$(grep -c . <<<"$lines")" -ne 1 ] || ! grep -Eq -- "$wanted" <<<"$lines"; then
        problem "$row" "configure's hardening line is not one matching '$wanted': ${lines:-none}"
        return 1
    fi
    echo "     $row: ${lines#-- }"
}

# build ROW HARDENING COMPILE_FLAGS LINK_FLAGS: builds ROW's configured tree and checks what it
# made, the program against HARDENING, and where that is given, the command lines (the
# packager's flags are COMPILE_FLAGS and LINK_FLAGS).
build() {
    local row=$1 hardening=$2 compile=$3 link=$4 program commands line rest status=0 report paths
    local before=$failures
    local hardening_flag='_FORTIFY_SOURCE|FortifySource|-fstack-protector|-fstack-clash-protection'
    hardening_flag+='|-fcf-protection|-mbranch-protection|-z,?(relro|now|noexecstack)'
    if ! "$cmake" --build "$work/$row" --target shared-event -j 2 -v >"$work/$row.build.log" 2>&1
    then
        problem "$row" "not built: $(grep -m 3 -E 'error|Error' "$work/$row.build.log")"
        return 0
    fi
    program=$work/$row/src/driver/shared-event
    report=$(bash "$check" "$program" "$compiler" "$hardening" dynamic "$arch" "$objdump" "$readelf" \
        "$nm" "$compile" "$link") || status=$?
    [ "$status" -eq 0 ] || problem "$row" "the program's check ($hardening):"$'\n'"$report"
    if paths=$(strings -a "$program" | grep -F -e "$work" -e "$source"); then
        problem "$row" "the program names the build's paths: $(sort -u <<<"$paths" | head -n 5)"
    fi

    # Where the packager hardens, the program's compile lines and its link line.
    if [ "$hardening" = given ]; then
        commands=$(ninja -C "$work/$row" -t commands shared-event |
            grep -E ' -c | -o src/driver/shared-event ') ||
            fail "$row: no command line for the program in $work/$row"
        while IFS= read -r line; do
            rest=${line//"$compile"/}
            rest=${rest//"$link"/}
            if grep -Eq -- "$hardening_flag" <<<"$rest"; then
                problem "$row" "a hardening flag the packager did not give:" \
                    "$(grep -Eo -- "$hardening_flag" <<<"$rest" | xargs), in: $line"
                break
            fi
        done <<<"$commands"
    fi
    [ "$failures" -ne "$before" ] || echo "ok:  $row ($hardening)"
}

if configure debian 'off: the packager gave flags \(CMAKE_C_FLAGS=' \
    CFLAGS="$debian_c" CXXFLAGS="$debian_cxx" LDFLAGS="$debian_ld" -- -DCMAKE_BUILD_TYPE=None; then
    build debian given "$debian_cxx" "$debian_ld"
    if [ "$compiler" != GNU ]; then
        not_here "blhc recognises GCC's command lines alone"
    elif have blhc "the build log's flags are not checked (apt-get install blhc)"; then
        # blhc reads a dpkg-buildpackage log: it starts at that tool's first line and takes
        # the architecture from it.
        { echo "dpkg-buildpackage: info: host architecture $(dpkg --print-architecture)"
          cat "$work/debian.build.log"; } >"$work/debian.blhc.log"
        missing=$(blhc --all "$work/debian.blhc.log" 2>&1) || true
        [ -z "$missing" ] || problem debian "blhc --all: $missing"
    fi
fi

if [ "$compiler" = GNU ]; then
    configure fedora 'off: the packager gave flags \(CMAKE_C_FLAGS=-O2 .*CMAKE_CXX_FLAGS_RELEASE\)' \
        CFLAGS="$fedora" CXXFLAGS="$fedora" LDFLAGS="$fedora_ld" -- \
        -DCMAKE_C_FLAGS_RELEASE=-DNDEBUG -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG &&
        build fedora given "$fedora -DNDEBUG" "$fedora_ld"
else
    not_here "fedora: its flags are GCC's (-flto=auto -ffat-lto-objects)"
fi

configure debug 'on \(at the link alone in Debug: it does not optimise\): no packager flags' -- \
    -DCMAKE_BUILD_TYPE=Debug && build debug link "" ""

# must_fail ROW HARDENING COMPILE_FLAGS LINK_FLAGS LACKING...: check_hardening.sh, asked for
# HARDENING, fails on ROW's program for each LACKING property, and for nothing else.
must_fail() {
    local row=$1 hardening=$2 compile=$3 link=$4 report failed expected
    shift 4
    ! command -v hardening-check >/dev/null || set -- "$@" "hardening-check --nocfprotection"
    if report=$(bash "$check" "$work/$row/src/driver/shared-event" "$compiler" "$hardening" dynamic \
        "$arch" "$objdump" "$readelf" "$nm" "$compile" "$link"); then
        problem "$row" "the check ($hardening) passes a program without that hardening"
    fi
    failed=$(sed -n 's/^FAIL: //p' <<<"$report")
    expected=$(printf '%s\n' "$@")
    if [ "$failed" = "$expected" ]; then
        echo "ok:  $row fails the check ($hardening) for what it lacks"
    else
        problem "$row" "the check ($hardening) must fail for exactly:"$'\n'"$expected"$'\n'"$report"
    fi
}

# The program without any hardening also shows that the check fails for what is asked of it
# and the program lacks, and for that alone: asked for the project's hardening, and for what
# Debian's flags ask (the toolchain's own defaults give RELRO and a stack that is not
# executable).
if configure forced-off 'off: SHARED_EVENT_HARDENING=OFF$' -- \
    -DCMAKE_BUILD_TYPE=Release -DSHARED_EVENT_HARDENING=OFF; then
    build forced-off given "" ""
    lacking=("immediate binding (BIND_NOW)" "stack protector in the program's code")
    case $arch in
    amd64) cfi=("control-flow protection at main's entry (endbr64)") ;;
    i386) cfi=("control-flow protection at main's entry (endbr32)") ;;
    arm64) cfi=("control-flow protection at main's entry (paciasp|bti)") ;;
    *) cfi=() ;;
    esac
    fortify=()
    [ "$compiler" != GNU ] || fortify=("_FORTIFY_SOURCE in the program's code")
    must_fail forced-off project "" "" "${lacking[@]}" "${cfi[@]}" "${fortify[@]}"
    must_fail forced-off given "$debian_cxx" "$debian_ld" "${lacking[@]}" "${fortify[@]}"
fi

[ "$failures" -eq 0 ] || exit 1
