#!/usr/bin/env bash
# What configure makes of the install folders and the package's architecture, in fresh trees
# of the program alone (tests off), one a row:
#   datarootdir  -DCMAKE_INSTALL_DATAROOTDIR moves the documentation with the manual page
#                (GNUInstallDirs' own DOCDIR), and the install holds exactly that;
#   native       dpkg-architecture gives nothing: a native build's package takes the build
#                machine's architecture, and configure says so;
#   cross        the same for a cross build: configure says in one line that there is none,
#                and cpack refuses, saying why, and makes nothing.
# Usage: check_configurations.sh CMAKE CPACK SOURCE_DIR GENERATOR [-DVAR=VALUE...]
#   the -D settings are the build's own (compilers, flags); empty ones are left out
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
cmake=$1
cpack=$2
source=$3
generator=$4
shift 4
build_settings "$@"
work=$(mktemp -d) || fail "no temporary directory"
trap 'rm -rf "$work"' EXIT
# A dpkg-architecture that knows no triplet, as an older dpkg or an unknown port's does.
printf '#!/bin/sh\necho "dpkg-architecture: error: unknown GNU system type" >&2\nexit 2\n' \
    >"$work/refusing-dpkg-architecture"
chmod +x "$work/refusing-dpkg-architecture"

configure() {  # configure ROW -DVAR=VALUE...: a fresh tree in $work/ROW, its output in ROW.log
    local row=$1
    shift
    "$cmake" -S "$source" -B "$work/$row" -G "$generator" -DSHARED_EVENT_BUILD_TESTS=OFF \
        "${SETTINGS[@]}" "$@" >"$work/$row.log" 2>&1 ||
        fail "$row: configure: $(tail -n 20 "$work/$row.log")"
}
cached() {  # cached ROW VARIABLE: the value CPack's configuration gives VARIABLE
    sed -n "s/^set($2 \"\\(.*\\)\")\$/\\1/p" "$work/$1/CPackConfig.cmake"
}

configure datarootdir -DCMAKE_INSTALL_DATAROOTDIR=data
"$cmake" --build "$work/datarootdir" --target shared-event manual_page >>"$work/datarootdir.log" 2>&1 ||
    fail "datarootdir: build: $(tail -n 20 "$work/datarootdir.log")"
"$cmake" --install "$work/datarootdir" --prefix "$work/prefix" >>"$work/datarootdir.log" 2>&1 ||
    fail "datarootdir: install: $(tail -n 20 "$work/datarootdir.log")"
installed=$(cd "$work/prefix" && find . ! -type d | sort)
[ "$installed" = $'./bin/shared-event\n./data/doc/shared-event/LICENSE\n./data/man/man1/shared-event.1.gz' ] ||
    fail "datarootdir: installed under -DCMAKE_INSTALL_DATAROOTDIR=data: $installed"

if have dpkg "the build machine's Debian architecture is not known here (dpkg)"; then
    build_arch=$(dpkg --print-architecture)
    configure native -DDPKG_ARCHITECTURE_PROGRAM="$work/refusing-dpkg-architecture"
    grep -q "^-- shared-event package: architecture $build_arch, the build machine's, for this native build: dpkg-architecture .* gives none (2: dpkg-architecture: error: unknown GNU system type)$" \
        "$work/native.log" || fail "native: configure did not say which architecture it took: $(cat "$work/native.log")"
    [ "$(cached native CPACK_DEBIAN_PACKAGE_ARCHITECTURE)" = "$build_arch" ] ||
        fail "native: the package's architecture is '$(cached native CPACK_DEBIAN_PACKAGE_ARCHITECTURE)'"
fi

configure cross -DCMAKE_SYSTEM_NAME=Linux -DDPKG_ARCHITECTURE_PROGRAM="$work/refusing-dpkg-architecture"
{ [ "$(grep -c 'shared-event package' "$work/cross.log")" -eq 1 ] &&
    grep -q '^-- shared-event package: no Debian architecture for the program: dpkg-architecture .* gives none (2: .*); cpack will refuse to make a package$' "$work/cross.log"; } ||
    fail "cross: configure did not say in one line that there is no architecture: $(cat "$work/cross.log")"
if "$cpack" -G DEB --config "$work/cross/CPackConfig.cmake" -B "$work/cross-out" >"$work/cross-cpack.log" 2>&1; then
    fail "cross: cpack made a package with no architecture of the program's: $(find "$work/cross-out" -name '*.deb')"
fi
grep -q 'configure named no Debian architecture for the program' "$work/cross-cpack.log" ||
    fail "cross: cpack failed without saying why it refuses: $(cat "$work/cross-cpack.log")"
[ -z "$(find "$work/cross-out" -name '*.deb' 2>/dev/null)" ] || fail "cross: cpack refused, but left a .deb"
echo "ok: the documentation follows DATAROOTDIR, and an unknown architecture is the build machine's (native) or no package (cross)"
