#!/usr/bin/env bash
# A static-pie tree makes no Debian package: cpack stops and says why, and leaves no .deb.
# Usage: check_no_static_package.sh CPACK BUILD_DIR CONFIG
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
cpack=$1
build=$2
config=$3

out=$(mktemp -d) || fail "no temporary directory"
trap 'rm -rf "$out"' EXIT
if "$cpack" -G DEB -C "$config" --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
    fail "cpack made a package of the static program: $(find "$out" -name "*.deb")"
fi
grep -q 'must not carry a statically linked C library' "$out/cpack.log" ||
    fail "cpack failed without saying why it refuses: $(cat "$out/cpack.log")"
debs=$(find "$out" -name '*.deb')
[ -z "$debs" ] || fail "cpack refused, but left $debs"
echo "ok: cpack refuses to package the static program, and says why"
