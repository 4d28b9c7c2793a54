#!/usr/bin/env bash
# The hardening check (check_hardening.sh) on the program as distributions and developers
# build it: a Release build, Debian's build (build type None, dpkg-buildflags with
# hardening=+all, CPPFLAGS merged into CFLAGS and CXXFLAGS as debhelper does), the same with
# link-time optimisation, the same with _FORTIFY_SOURCE=3, and Release under a multi-config
# generator, each with warnings as errors, so that a flag repeated or redefined fails the
# build. A packager's opt-out (-fno-stack-protector) must hold: that build must lack the
# stack protector and nothing else.
# Usage: check_build_types.sh CMAKE SOURCE_DIR C_COMPILER CXX_COMPILER COMPILER_ID OBJDUMP READELF
set -uo pipefail
source "$(dirname "$0")/../packaging/common.sh"
cmake=$1
source=$2
cc=$3
cxx=$4
compiler=$5
objdump=$6
readelf=$7
check=$(dirname "$0")/check_hardening.sh

need "Debian's build flags cannot be had (apt-get install dpkg-dev)" dpkg-buildflags
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# flags VAR OPTIONS: the named dpkg-buildflags variable under DEB_BUILD_MAINT_OPTIONS=OPTIONS.
flags() {
    DEB_BUILD_MAINT_OPTIONS=$2 dpkg-buildflags --get "$1"
}
debian() {  # debian OPTIONS [EXTRA]: cache settings for Debian's build
    echo "-DCMAKE_BUILD_TYPE=None"
    echo "-DCMAKE_C_FLAGS=$(flags CFLAGS "$1") $(flags CPPFLAGS "$1") ${2:-}"
    echo "-DCMAKE_CXX_FLAGS=$(flags CXXFLAGS "$1") $(flags CPPFLAGS "$1") ${2:-}"
    echo "-DCMAKE_EXE_LINKER_FLAGS=$(flags LDFLAGS "$1")"
}

# build NAME GENERATOR CONFIG SETTING...: the program alone, in $work/NAME.
build() {
    local name=$1 generator=$2 config=$3
    shift 3
    "$cmake" -S "$source" -B "$work/$name" -G "$generator" -DSHARED_EVENT_BUILD_TESTS=OFF \
        -DSHARED_EVENT_WERROR=ON -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" "$@" \
        >"$work/$name.log" 2>&1 &&
        "$cmake" --build "$work/$name" --config "$config" --target shared-event \
            >>"$work/$name.log" 2>&1
}

mapfile -t debian_all < <(debian "hardening=+all")
mapfile -t debian_lto < <(debian "hardening=+all optimize=+lto")
mapfile -t debian_fortify3 < <(debian "hardening=+all" "-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3")
mapfile -t opted_out < <(debian "hardening=+all" "-fno-stack-protector")
names=(release debian debian-fortify3 multi-config opted-out)
build release Ninja Release -DCMAKE_BUILD_TYPE=Release &
build debian Ninja None "${debian_all[@]}" &
build debian-fortify3 Ninja None "${debian_fortify3[@]}" &
build multi-config "Ninja Multi-Config" Release &
build opted-out Ninja None "${opted_out[@]}" &
if [ "$compiler" = GNU ]; then
    names+=(debian-lto)
    build debian-lto Ninja None "${debian_lto[@]}" &
else
    echo "none: debian-lto: dpkg-buildflags' LTO flags are GCC's (-ffat-lto-objects)"
fi

# Each build's outcome is judged below, by what it left.
wait
failures=0
for name in "${names[@]}"; do
    program=$(find "$work/$name" -name shared-event -type f -perm -u+x | head -n 1)
    if [ -z "$program" ]; then
        echo "FAIL: $name: not built: $(grep -m 3 -E "error|Error" "$work/$name.log")"
        failures=$((failures + 1))
        continue
    fi
    report=$(bash "$check" "$program" "$compiler" 1 dynamic "$objdump" "$readelf")
    status=$?
    failed=$(grep '^FAIL: ' <<<"$report" | grep -v 'failed for' || true)
    if [ "$name" = opted-out ]; then
        # It must lack the stack protector, and that alone.
        if [ "$failed" = "FAIL: stack protector in the program's code" ]; then
            status=0
        else
            status=1
        fi
    fi
    if [ "$status" -eq 0 ]; then
        echo "ok: $name"
    else
        echo "FAIL: $name:"
        echo "$report"
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] || exit 1
