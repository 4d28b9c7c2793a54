#!/usr/bin/env bash
# The Debian package CPack makes: its name, control fields and contents, a program that runs
# once unpacked, and the package's own files: the copyright file in Debian's format with the
# tree's licence, and a changelog in Debian's format for this version.
# Usage: check_package.sh CPACK BUILD_DIR CONFIG VERSION ARCH
#   ARCH  the package's Debian architecture, as configure worked it out
#   SHARED_EVENT_EMULATOR  what runs a program of the build's architecture, if not this machine
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
cpack=$1
build=$2
config=$3
version=$4
arch=$5
licence=$(dirname "$0")/../../LICENSE

need "a Debian package cannot be made or read here (apt-get install dpkg-dev)" dpkg-deb dpkg-shlibdeps \
    dpkg-parsechangelog
[ -n "$arch" ] ||
    skip "configure named no Debian architecture for the program (dpkg-architecture, from dpkg-dev)"
work=$(mktemp -d) || fail "no temporary directory"
trap 'rm -rf "$work"' EXIT
make_package "$cpack" "$build" "$config" "$version" "$arch" "$work/out"
deb=$PACKAGE

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = shared-event ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
field Maintainer | grep -Eq '^[^<]+ <[^@>]+@[^>]+>$' || fail "Maintainer: $(field Maintainer)"
# The C library, of the package's own architecture: a plain package name, no ":arch".
field Depends | grep -Eqx 'libc6 \(>= [0-9]+(\.[0-9]+)+\)' || fail "Depends: '$(field Depends)'"
description=$(field Description)
summary=$(head -n 1 <<<"$description")
{ [ -n "$summary" ] && [ ${#summary} -le 80 ]; } || fail "synopsis: '$summary'"
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "no long description"
grep -qF 'InitOnceExecuteOnce() is OK...' <<<"$description" || fail "description: $description"

# Path, mode and owner of everything in the package.
contents=$(dpkg-deb -c "$deb" | awk '{ print $6, $1, $2 }' | sort) ||
    fail "dpkg-deb cannot list $deb"
expected="./usr/ drwxr-xr-x root/root
./usr/bin/ drwxr-xr-x root/root
./usr/bin/shared-event -rwxr-xr-x root/root
./usr/share/ drwxr-xr-x root/root
./usr/share/doc/ drwxr-xr-x root/root
./usr/share/doc/shared-event/ drwxr-xr-x root/root
./usr/share/doc/shared-event/changelog.gz -rw-r--r-- root/root
./usr/share/doc/shared-event/copyright -rw-r--r-- root/root
./usr/share/man/ drwxr-xr-x root/root
./usr/share/man/man1/ drwxr-xr-x root/root
./usr/share/man/man1/shared-event.1.gz -rw-r--r-- root/root"
[ "$contents" = "$expected" ] || fail "contents:
$contents"

root=$work/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb cannot unpack $deb"
${SHARED_EVENT_EMULATOR:-} "$root/usr/bin/shared-event" >"$work/out.txt" || fail "the packaged program exited $?"
cmp -s "$work/out.txt" <(expected_output) || fail "the packaged program printed: $(cat "$work/out.txt")"
! readelf -SW "$root/usr/bin/shared-event" | grep -q '\.comment' ||
    fail "the packaged program keeps its .comment section"
zcat "$root/usr/share/man/man1/shared-event.1.gz" | grep -q '^\.TH SHARED-EVENT 1 ' ||
    fail "the packaged manual page is not shared-event(1)"

# The copyright file: Debian's format 1.0, every file under the Expat licence, and that
# licence's text the tree's own, line for line.
copyright=$root/usr/share/doc/shared-event/copyright
head -n 1 "$copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright: not in Debian's format 1.0"
grep -qx 'Copyright: 2026 The shared-event authors' "$copyright" || fail "copyright: no holder"
[ "$(grep -c '^License: Expat$' "$copyright")" -eq 2 ] || fail "copyright: no Expat licence"
sed -n '/^Permission is/,$p' "$licence" >"$work/permission" || fail "cannot read $licence"
sed -n '/^ Permission is/,$p' "$copyright" | sed 's/^ //; s/^\.$//' >"$work/stated" ||
    fail "cannot read $copyright"
cmp -s "$work/permission" "$work/stated" || fail "copyright: the licence text is not LICENSE's"

# The changelog: gzip without a name or time inside, and a first entry for this version that
# dpkg's own parser reads.
changelog=$root/usr/share/doc/shared-event/changelog.gz
gzip -lv "$changelog" >/dev/null || fail "changelog.gz is not gzip"
# The header's flags and time: no name field, no time stamp.
[ "$(od -An -tu1 -j3 -N5 "$changelog" | tr -s ' ')" = " 0 0 0 0 0" ] ||
    fail "changelog.gz carries a name or a time stamp"
zcat "$changelog" >"$work/changelog" || fail "changelog.gz cannot be unpacked"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
    fail "changelog version: $(dpkg-parsechangelog -l "$work/changelog" -S Version)"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Maintainer)" = "$(field Maintainer)" ] ||
    fail "changelog maintainer is not the package's"
# The package's time stamps default to this date, so it must not lie ahead of a build.
released=$(dpkg-parsechangelog -l "$work/changelog" -S Timestamp) ||
    fail "dpkg-parsechangelog reads no time stamp in the changelog"
[ "$released" -le "$(date +%s)" ] ||
    fail "the changelog is dated in the future: $(dpkg-parsechangelog -l "$work/changelog" -S Date)"
echo "ok: $(basename "$deb")"
