#!/usr/bin/env bash
# The hardening check (check_hardening.sh) on the program as distributions and developers
# build it, each tree built anew with warnings as errors, so that a flag repeated or
# redefined fails the build:
#   release          a Release build
#   debian           Debian's: build type None, dpkg-buildflags with hardening=+all, CPPFLAGS
#                    merged into CFLAGS and CXXFLAGS as debhelper does
#   debian-fortify3  the same with -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3
#   multi-config     Release under a multi-config generator
#   opted-out        Debian's with the packager's -fno-stack-protector, which must lose the
#                    stack protector and nothing else
# and, with GCC (dpkg-buildflags' and Fedora's LTO flags are GCC's: -ffat-lto-objects):
#   debian-lto       Debian's with optimize=+lto
#   fedora           Fedora's defaults (less the GCC driver files they name, which Debian lacks), called
#                    as Fedora's %cmake calls CMake: no build type, -DNDEBUG for Release
#   wp-fortify3      -Wp,-D_FORTIFY_SOURCE=3 alone, Arch's spelling
#   lazy             LDFLAGS=-Wl,-z,lazy, which must keep lazy binding and lose nothing else
#   reconfigured     one tree configured with wp-fortify3's flags, then again with none: it
#                    must come out as a plain Release build, nothing kept from the first flags
# Every compile line of the program must carry at most one _FORTIFY_SOURCE of the project's
# own, and none beside a packager's.
# Usage: check_build_types.sh CMAKE SOURCE_DIR C_COMPILER CXX_COMPILER COMPILER_ID OBJDUMP READELF NM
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
check=$(dirname "$0")/check_hardening.sh

need "Debian's build flags cannot be had (apt-get install dpkg-dev)" dpkg-buildflags
need "the program's compile lines cannot be listed" ninja
work=$(mktemp -d) || fail "no temporary directory"
trap 'rm -rf "$work"' EXIT

# flags VAR OPTIONS: the named dpkg-buildflags variable under DEB_BUILD_MAINT_OPTIONS=OPTIONS.
flags() {
    DEB_BUILD_MAINT_OPTIONS=$2 dpkg-buildflags --get "$1" || fail "dpkg-buildflags --get $1 failed" >&2
}

# The packager's flags of each row: compile flags (C and C++ alike) and link flags, and the
# cache settings that give them to CMake, one a line.
declare -A compile_flags link_flags settings generator config
row() {  # row NAME GENERATOR CONFIG COMPILE_FLAGS LINK_FLAGS [SETTING...]
    local name=$1
    generator[$name]=$2
    config[$name]=$3
    compile_flags[$name]=$4
    link_flags[$name]=$5
    shift 5
    settings[$name]=$(printf '%s\n' "$@")
}
debian_row() {  # debian_row NAME OPTIONS [EXTRA_COMPILE_FLAGS]
    local cflags cxxflags cppflags ldflags
    cflags=$(flags CFLAGS "$2") && cxxflags=$(flags CXXFLAGS "$2") &&
        cppflags=$(flags CPPFLAGS "$2") && ldflags=$(flags LDFLAGS "$2") || exit 1
    [ "$cflags" = "$cxxflags" ] || fail "dpkg-buildflags gives C and C++ different flags: $cflags / $cxxflags"
    row "$1" Ninja None "$cflags $cppflags ${3:-}" "$ldflags" -DCMAKE_BUILD_TYPE=None
}
fedora='-O2 -flto=auto -ffat-lto-objects -fexceptions -g -grecord-gcc-switches -pipe -Wall
-Werror=format-security -Wp,-U_FORTIFY_SOURCE,-D_FORTIFY_SOURCE=3 -Wp,-D_GLIBCXX_ASSERTIONS
-fstack-protector-strong -m64 -mtune=generic -fasynchronous-unwind-tables
-fstack-clash-protection -fcf-protection -fno-omit-frame-pointer -mno-omit-leaf-frame-pointer'
fedora=${fedora//$'\n'/ }

row release Ninja Release "" "" -DCMAKE_BUILD_TYPE=Release
debian_row debian "hardening=+all"
debian_row debian-fortify3 "hardening=+all" "-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3"
row multi-config "Ninja Multi-Config" Release "" ""
debian_row opted-out "hardening=+all" "-fno-stack-protector"
names=(release debian debian-fortify3 multi-config opted-out)
if [ "$compiler" = GNU ]; then
    debian_row debian-lto "hardening=+all optimize=+lto"
    row fedora Ninja Release "$fedora" "-Wl,-z,relro -Wl,--as-needed -Wl,-z,now -flto=auto" \
        -DCMAKE_C_FLAGS_RELEASE=-DNDEBUG -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG
    row wp-fortify3 Ninja Release "-Wp,-D_FORTIFY_SOURCE=3" "" -DCMAKE_BUILD_TYPE=Release
    row lazy Ninja Release "" "-Wl,-z,lazy" -DCMAKE_BUILD_TYPE=Release
    row reconfigured Ninja Release "" "" -DCMAKE_BUILD_TYPE=Release
    names+=(debian-lto fedora wp-fortify3 lazy reconfigured)
else
    echo "none: debian-lto, fedora, wp-fortify3, lazy, reconfigured: GCC's rows (-ffat-lto-objects)"
fi
# What a row must fail, and nothing else: the packager's opt-outs.
declare -A opted_out_of=(
    [opted-out]="FAIL: stack protector in the program's code"
    [lazy]="FAIL: immediate binding (BIND_NOW)"
)

# configure NAME COMPILE_FLAGS LINK_FLAGS SETTINGS: NAME's tree configured with them.
configure() {
    local name=$1 compile=$2 link=$3 extra
    mapfile -t extra <<<"$4"
    [ -n "${extra[*]}" ] || extra=()
    "$cmake" -S "$source" -B "$work/$name" -G "${generator[$name]}" -DSHARED_EVENT_BUILD_TESTS=OFF \
        -DSHARED_EVENT_WERROR=ON -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_C_FLAGS="$compile" -DCMAKE_CXX_FLAGS="$compile" \
        -DCMAKE_EXE_LINKER_FLAGS="$link" "${extra[@]}" >>"$work/$name.log" 2>&1
}
# build NAME: the program alone, in $work/NAME; the log in $work/NAME.log.
build() {
    local name=$1
    if [ "$name" = reconfigured ]; then
        configure "$name" "${compile_flags[wp-fortify3]}" "${link_flags[wp-fortify3]}" \
            "${settings[wp-fortify3]}" || return 1
    fi
    configure "$name" "${compile_flags[$name]}" "${link_flags[$name]}" "${settings[$name]}" &&
        "$cmake" --build "$work/$name" --config "${config[$name]}" --target shared-event \
            >>"$work/$name.log" 2>&1
}
for name in "${names[@]}"; do
    build "$name" &
done
# Each build's outcome is judged below, by what it left.
wait

# fortify_count TEXT: how many times TEXT names _FORTIFY_SOURCE.
fortify_count() {
    { grep -o _FORTIFY_SOURCE <<<"$1" || true; } | wc -l
}

failures=0
for name in "${names[@]}"; do
    program=$(find "$work/$name" -name shared-event -type f -perm -u+x | head -n 1)
    if [ -z "$program" ]; then
        echo "FAIL: $name: not built: $(grep -m 3 -E "error|Error" "$work/$name.log")"
        failures=$((failures + 1))
        continue
    fi
    status=0
    report=$(bash "$check" "$program" "$compiler" 1 dynamic "$objdump" "$readelf" "$nm") || status=$?
    failed=$(grep '^FAIL: ' <<<"$report" | grep -v 'failed for' || true)
    expected=${opted_out_of[$name]:-}
    if [ -n "$expected" ] && [ "$status" -eq 1 ] && [ "$failed" = "$expected" ]; then
        status=0
    elif [ -n "$expected" ]; then
        report+=$'\n'"FAIL: the opt-out's check alone must fail: $expected"
        status=1
    fi

    # The project's own _FORTIFY_SOURCE: once where the packager gives none, else never.
    ninja_file=build.ninja
    [ "${generator[$name]}" = Ninja ] || ninja_file=build-${config[$name]}.ninja
    compiles=$(ninja -C "$work/$name" -f "$ninja_file" -t commands shared-event | grep -e ' -c ') ||
        fail "$name: no compile line for the program in $work/$name/$ninja_file"
    given=$(fortify_count "${compile_flags[$name]}")
    wanted=$given
    [ "$given" -gt 0 ] || wanted=1
    while IFS= read -r line; do
        found=$(fortify_count "$line")
        if [ "$found" -ne "$wanted" ]; then
            report+=$'\n'"FAIL: a compile line names _FORTIFY_SOURCE $found times, not $wanted"
            report+=" (the packager's flags name it $given times): $line"
            status=1
            break
        fi
    done <<<"$compiles"

    if [ "$status" -eq 0 ]; then
        echo "ok: $name"
    else
        echo "FAIL: $name:"
        echo "$report"
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] || exit 1
