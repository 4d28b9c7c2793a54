#!/usr/bin/env bash
# Debian's package checker on the package CPack makes: no error, warning or information
# tag, pedantic ones included. Overrides the package ships itself are honoured.
# Usage: check_lintian.sh CPACK BUILD_DIR VERSION
set -euo pipefail
source "$(dirname "$0")/common.sh"

if ! command -v lintian >/dev/null || ! command -v dpkg-deb >/dev/null; then
    echo "SKIP: lintian not found (apt-get install lintian)"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
deb=$(make_package "$1" "$2" "$3" "$work/out") || { echo "$deb"; exit 1; }

# lintian prints a line a tag, "X: package: tag [where]"; run as root it adds a notice of
# its own, which is no tag.
report=$(lintian --pedantic --display-info "$deb" 2>&1 | grep -v 'running with root privileges' || true)
[ -z "$report" ] || fail "lintian on $(basename "$deb"):
$report"
echo "ok: lintian finds nothing in $(basename "$deb")"
