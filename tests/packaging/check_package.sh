#!/usr/bin/env bash
# The Debian package CPack makes: its name, control fields and contents, a program that runs
# once unpacked, and the package's own files: the copyright file in Debian's format with the
# tree's licence, and a changelog in Debian's format for this version. The package is made
# under each row's umask and SOURCE_DATE_EPOCH: its members' modes are the same whatever
# the umask, their times are SOURCE_DATE_EPOCH where it is set and the release's where it
# is not, and the manual page and the changelog are dated the release's day either way.
# Usage: check_package.sh CPACK BUILD_DIR CONFIG VERSION ARCH RELEASE_EPOCH
#   ARCH           the package's Debian architecture, as configure worked it out
#   RELEASE_EPOCH  the release's date (SHARED_EVENT_RELEASE_EPOCH)
#   SHARED_EVENT_EMULATOR  what runs a program of the build's architecture, if not this machine
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
cpack=$1
build=$2
config=$3
version=$4
arch=$5
release=$6
licence=$(dirname "$0")/../../LICENSE

need "a Debian package cannot be made or read here (apt-get install dpkg-dev)" dpkg-deb dpkg-shlibdeps \
    dpkg-parsechangelog ar
architecture_known "$arch" || skip "$no_architecture"
work=$(mktemp -d) || fail "no temporary directory"
trap 'rm -rf "$work"' EXIT
# Dates are read and written in UTC, month names in English.
export TZ=UTC LC_ALL=C

# Path, mode and owner of everything in the package.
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
release_day=$(date -d "@$release" +%Y-%m-%d) || fail "date cannot read the release's epoch $release"

# Each row: the umask and the SOURCE_DATE_EPOCH (- for none) that cpack runs under.
rows=("0022 -" "0002 -" "0027 -" "0077 -" "0022 1718192021")
for row in "${rows[@]}"; do
    read -r mask epoch <<<"$row"
    if [ "$epoch" = - ]; then
        unset SOURCE_DATE_EPOCH
        dated=$release
    else
        export SOURCE_DATE_EPOCH=$epoch
        dated=$epoch
    fi
    saved_mask=$(umask)
    umask "$mask"
    make_package "$cpack" "$build" "$config" "$version" "$arch" "$work/out-$mask-$epoch"
    umask "$saved_mask"
    unset SOURCE_DATE_EPOCH
    deb=$PACKAGE
    what="the package made under umask $mask and SOURCE_DATE_EPOCH $epoch"

    contents=$(dpkg-deb --fsys-tarfile "$deb" | tar -tv | awk '{ print $6, $1, $2 }' | sort) ||
        fail "dpkg-deb cannot list $deb"
    [ "$contents" = "$expected" ] || fail "contents of $what:
$contents"
    control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -tv | awk '$1 !~ /^d/ { print $6, $1, $2 }' | sort) ||
        fail "dpkg-deb cannot list the control members of $deb"
    [ "$control" = "./control -rw-r--r-- root/root
./md5sums -rw-r--r-- root/root" ] || fail "control members of $what:
$control"
    # Every member's time, those of the archive's own members (control, data) included; ar
    # gives the minute alone.
    times=$({ dpkg-deb --ctrl-tarfile "$deb" | tar -tv --full-time | awk '{ print $4 " " $5 }'
              dpkg-deb --fsys-tarfile "$deb" | tar -tv --full-time | awk '{ print $4 " " $5 }'
            } | sort -u) || fail "cannot read the members' times of $deb"
    [ "$times" = "$(date -d "@$dated" '+%Y-%m-%d %H:%M:%S')" ] ||
        fail "the members of $what are dated: $times"
    ar_times=$(ar tv "$deb" | awk '{ print $4, $5, $7, $6 }' | sort -u) ||
        fail "ar cannot list $deb"
    [ "$ar_times" = "$(date -d "@$dated" '+%b %-d %Y %H:%M')" ] ||
        fail "the archive members of $what are dated: $ar_times"

    root=$work/root-$mask-$epoch
    dpkg-deb -x "$deb" "$root" || fail "dpkg-deb cannot unpack $deb"
    zcat "$root/usr/share/man/man1/shared-event.1.gz" | grep -q "^\.TH SHARED-EVENT 1 $release_day " ||
        fail "the manual page of $what is not dated $release_day: $(zcat "$root/usr/share/man/man1/shared-event.1.gz" | head -n 1)"
    zcat "$root/usr/share/doc/shared-event/changelog.gz" >"$work/changelog" ||
        fail "the changelog.gz of $what cannot be unpacked"
    stamp=$(dpkg-parsechangelog -l "$work/changelog" -S Timestamp) ||
        fail "dpkg-parsechangelog reads no time stamp in the changelog of $what"
    [ "$stamp" = "$release" ] ||
        fail "the changelog of $what is dated $(dpkg-parsechangelog -l "$work/changelog" -S Date), not the release's"
done
deb=$work/out-0022--/shared-event_${version}_$arch.deb
root=$work/root-0022--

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
grep -qF "$(expected_output | tail -n 1)" <<<"$description" || fail "description: $description"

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
echo "ok: $(basename "$deb"), the same under each of ${#rows[@]} umasks and SOURCE_DATE_EPOCHs"
