#!/usr/bin/env bash
# Reproducible packages: two copies of the tracked sources, at paths of different lengths,
# configured and built alike, one with SOURCE_DATE_EPOCH set and one without, and packaged a
# second apart with it unset, give bit-identical Debian packages: neither the build's path
# nor the time nor a caller's SOURCE_DATE_EPOCH at configure reaches the package (the manual
# page and the changelog carry the release's date). So in the build's own configuration and
# in RelWithDebInfo, whose debug information names source files: there the unstripped
# programs must be the same too, which the build-path maps make them.
# Usage: check_reproducible.sh CMAKE CPACK SOURCE_DIR GENERATOR CONFIG VERSION [-DVAR=VALUE...]
#   the -D settings are the build's own (compilers, toolchain file, flags); empty ones are
#   left out
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
cmake=$1
cpack=$2
source=$3
generator=$4
config=$5
version=$6
shift 6
build_settings "$@"

need "the tracked sources cannot be listed" git
work=$(mktemp -d) || fail "no temporary directory"
trap 'rm -rf "$work"' EXIT

# package COPY CONFIG EPOCH: copies the sources to COPY, configures and builds the program
# alone in CONFIG with SOURCE_DATE_EPOCH set to EPOCH (- for unset), and packages it with
# SOURCE_DATE_EPOCH unset; the package lands in COPY/out.
package() {
    local copy=$1 config=$2 epoch=$3 date_env=(env -u SOURCE_DATE_EPOCH)
    [ "$epoch" = - ] || date_env=(env SOURCE_DATE_EPOCH="$epoch")
    copy_sources "$source" "$copy/src"
    "${date_env[@]}" "$cmake" -S "$copy/src" -B "$copy/build" -G "$generator" \
        -DCMAKE_BUILD_TYPE="$config" -DSHARED_EVENT_BUILD_TESTS=OFF "${SETTINGS[@]}" \
        >"$copy/log" 2>&1 || fail "configure: $(tail -n 20 "$copy/log")"
    "${date_env[@]}" "$cmake" --build "$copy/build" --config "$config" >>"$copy/log" 2>&1 ||
        fail "build: $(tail -n 20 "$copy/log")"
    env -u SOURCE_DATE_EPOCH "$cpack" -G DEB -C "$config" --config "$copy/build/CPackConfig.cmake" \
        -B "$copy/out" >>"$copy/log" 2>&1 || fail "cpack: $(tail -n 20 "$copy/log")"
}

# differing FIRST SECOND: what differs between two packages, member by member.
differing() {
    local deb
    for deb in "$1" "$2"; do
        mkdir -p "$deb.x" && (cd "$deb.x" && ar x "$deb" && mkdir data && tar -xf data.tar.* -C data)
    done
    diff -rq "$1.x" "$2.x" | sed "s|$work/||g" || true
}

configs=("$config")
[ "$config" = RelWithDebInfo ] || configs+=(RelWithDebInfo)
for built in "${configs[@]}"; do
    short=$work/$built/a
    long=$work/$built/a-copy-at-a-longer-path
    package "$short" "$built" 1718192021
    sleep 1
    package "$long" "$built" -
    first=$(ls "$short"/out/shared-event_"${version}"_*.deb) || fail "the first $built copy made no package"
    second=$(ls "$long"/out/shared-event_"${version}"_*.deb) || fail "the second $built copy made no package"
    cmp -s "$first" "$second" || fail "two $built builds of the same sources give different packages:
$(differing "$first" "$second")"
    if [ "$built" = RelWithDebInfo ]; then
        programs=()
        for copy in "$short" "$long"; do
            programs+=("$(find "$copy/build" -type f -name shared-event)")
        done
        cmp -s "${programs[@]}" ||
            fail "two $built builds of the same sources give different unstripped programs; the build paths they name:
$(strings -a "${programs[@]}" | grep -F "$work" | sed "s|$work/||g" | sort -u | head -n 10 || true)"
    fi
done
echo "ok: $(basename "$first") is the same, byte for byte, from two copies of the sources, in ${configs[*]}"
