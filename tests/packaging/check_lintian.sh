#!/usr/bin/env bash
# Debian's package checker on the package CPack makes, with no override at all: no error,
# warning or information tag, pedantic ones included.
# Usage: check_lintian.sh CPACK BUILD_DIR CONFIG VERSION ARCH
#   ARCH  the package's Debian architecture, as configure worked it out
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"

need "the package cannot be checked here (apt-get install lintian dpkg-dev)" lintian dpkg-deb \
    dpkg-shlibdeps
architecture_known "$5" || skip "$no_architecture"
work=$(mktemp -d) || fail "no temporary directory"
trap 'rm -rf "$work"' EXIT
make_package "$1" "$2" "$3" "$4" "$5" "$work/out"

# lintian prints a line a tag, "X: package: tag [where]"; run as root it adds a notice of
# its own, which is no tag. It leaves temporary files behind (mldbm-*), so its temporary
# folder is ours. Its locale is one every system has: perl's warning about a caller's locale
# that is not installed would read as a finding.
mkdir "$work/tmp"
report=$(LC_ALL=C.UTF-8 TMPDIR=$work/tmp lintian --pedantic --no-override --display-info "$PACKAGE" 2>&1 |
    grep -v 'running with root privileges' || true)
[ -z "$report" ] || fail "lintian on $(basename "$PACKAGE"):
$report"
echo "ok: lintian finds nothing in $(basename "$PACKAGE")"
