#!/usr/bin/env bash
# A user's path through the README, in a copy of the tracked sources: the run workflow, then
# straight from the tree it leaves the install into a prefix and the package, each command as
# printed. The run prints the program's two lines last, the install holds the program, its
# manual page and the licence, and the package the program, the manual page, the changelog
# and the copyright file.
# Usage: check_run_tree.sh CMAKE CPACK SOURCE_DIR VERSION ARCH
#   ARCH  the package's Debian architecture, as configure worked it out
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
cmake=$1
cpack=$2
source=$3
version=$4
arch=$5

need "the tracked sources cannot be listed" git
need "a Debian package cannot be made or read here (apt-get install dpkg-dev)" dpkg-deb \
    dpkg-shlibdeps
architecture_known "$arch" || skip "$no_architecture"
work=$(mktemp -d) || fail "no temporary directory"
trap 'rm -rf "$work"' EXIT
copy_sources "$source" "$work/src"
cd "$work/src"

"$cmake" --workflow --preset run >"$work/run.log" 2>&1 ||
    fail "cmake --workflow --preset run: $(tail -n 20 "$work/run.log")"
[ "$(tail -n 2 "$work/run.log")" = "$(expected_output)" ] ||
    fail "the run workflow's last lines are not the program's: $(tail -n 5 "$work/run.log")"

prefix=$work/prefix
"$cmake" --install build/program --prefix "$prefix" --strip >"$work/install.log" 2>&1 ||
    fail "cmake --install after the run workflow: $(cat "$work/install.log")"
installed=$(cd "$prefix" && find . ! -type d | sort) || fail "cannot list $prefix"
[ "$installed" = "./bin/shared-event
./share/doc/shared-event/LICENSE
./share/man/man1/shared-event.1.gz" ] || fail "installed after the run workflow: $installed"

(cd build/program && "$cpack" -G DEB) >"$work/cpack.log" 2>&1 ||
    fail "cpack -G DEB after the run workflow: $(cat "$work/cpack.log")"
deb=build/program/shared-event_${version}_$arch.deb
[ -f "$deb" ] || fail "no $(basename "$deb") in build/program: $(ls build/program)"
packaged=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort) ||
    fail "dpkg-deb cannot list $deb"
[ "$packaged" = "./usr/bin/shared-event
./usr/share/doc/shared-event/changelog.gz
./usr/share/doc/shared-event/copyright
./usr/share/man/man1/shared-event.1.gz" ] || fail "packaged after the run workflow: $packaged"
echo "ok: the run workflow's tree installs and packages as the README prints it"
