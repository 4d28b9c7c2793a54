#!/usr/bin/env bash
# Reproducible packages: two copies of the tracked sources, at paths of different lengths,
# configured and built alike and packaged a second apart with SOURCE_DATE_EPOCH unset, give
# bit-identical Debian packages.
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
settings=()
for setting in "$@"; do
    [[ $setting == *= ]] || settings+=("$setting")
done

need "the tracked sources cannot be listed" git
work=$(mktemp -d) || fail "no temporary directory"
trap 'rm -rf "$work"' EXIT

# package COPY: copies the sources to COPY, builds the program alone and packages it; the
# package lands in COPY/out.
package() {
    local copy=$1
    copy_sources "$source" "$copy/src"
    "$cmake" -S "$copy/src" -B "$copy/build" -G "$generator" -DCMAKE_BUILD_TYPE="$config" \
        -DSHARED_EVENT_BUILD_TESTS=OFF "${settings[@]}" >"$copy/log" 2>&1 ||
        fail "configure: $(tail -n 20 "$copy/log")"
    "$cmake" --build "$copy/build" --config "$config" >>"$copy/log" 2>&1 ||
        fail "build: $(tail -n 20 "$copy/log")"
    env -u SOURCE_DATE_EPOCH "$cpack" -G DEB -C "$config" --config "$copy/build/CPackConfig.cmake" \
        -B "$copy/out" >>"$copy/log" 2>&1 || fail "cpack: $(tail -n 20 "$copy/log")"
}
package "$work/a"
sleep 1
package "$work/a-copy-at-a-longer-path"

first=$(ls "$work"/a/out/shared-event_"${version}"_*.deb) || fail "the first copy made no package"
second=$(ls "$work"/a-copy-at-a-longer-path/out/shared-event_"${version}"_*.deb) ||
    fail "the second copy made no package"
if ! cmp -s "$first" "$second"; then
    # Which members differ, and whether the programs do.
    for deb in "$first" "$second"; do
        mkdir -p "$deb.x" && (cd "$deb.x" && ar x "$deb" && mkdir data && tar -xf data.tar.* -C data)
    done
    differing=$(diff -rq "$first.x" "$second.x" | sed "s|$work/||g" || true)
    fail "two builds of the same sources give different packages:
$differing"
fi
echo "ok: $(basename "$first") is the same, byte for byte, from two copies of the sources"
