#!/usr/bin/env bash
# The Debian package CPack makes: its name, control fields and contents, and a program that
# runs once unpacked.
# Usage: check_package.sh CPACK BUILD_DIR VERSION
set -euo pipefail
source "$(dirname "$0")/expected_output.sh"
cpack=$1
build=$2
version=$3

if ! command -v dpkg-deb >/dev/null; then
    echo "SKIP: dpkg-deb not found: a Debian package cannot be read here"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$work/cpack.log")"

# The architecture follows the program's own ELF machine, not the host's.
case $(readelf -hW "$build/src/driver/shared-event" | sed -n 's/^ *Machine: *//p') in
"Intel 80386") arch=i386 ;;
"Advanced Micro Devices X86-64") arch=amd64 ;;
*) arch=$(dpkg --print-architecture) ;;
esac
deb=$work/out/shared-event_${version}_${arch}.deb
[ -f "$deb" ] || fail "no $(basename "$deb") among: $(ls "$work/out")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = shared-event ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
field Maintainer | grep -Eq '^[^<]+ <[^@>]+@[^>]+>$' || fail "Maintainer: $(field Maintainer)"
[ -z "$(field Depends)" ] || fail "Depends: $(field Depends) (the program is static)"
description=$(field Description)
summary=$(head -n 1 <<<"$description")
[ -n "$summary" ] && [ ${#summary} -le 80 ] || fail "synopsis: '$summary'"
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "no long description"
grep -qF 'InitOnceExecuteOnce() is OK...' <<<"$description" || fail "description: $description"

# Path, mode and owner of everything in the package.
contents=$(dpkg-deb -c "$deb" | awk '{ print $6, $1, $2 }' | sort)
expected="./usr/ drwxr-xr-x root/root
./usr/bin/ drwxr-xr-x root/root
./usr/bin/shared-event -rwxr-xr-x root/root
./usr/share/ drwxr-xr-x root/root
./usr/share/man/ drwxr-xr-x root/root
./usr/share/man/man1/ drwxr-xr-x root/root
./usr/share/man/man1/shared-event.1.gz -rw-r--r-- root/root"
[ "$contents" = "$expected" ] || fail "contents:
$contents"

dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/shared-event" >"$work/out.txt" || fail "the packaged program exited $?"
cmp -s "$work/out.txt" <(expected_output) || fail "the packaged program printed: $(cat "$work/out.txt")"
zcat "$work/root/usr/share/man/man1/shared-event.1.gz" | grep -q '^\.TH SHARED-EVENT 1 ' ||
    fail "the packaged manual page is not shared-event(1)"
echo "ok: $(basename "$deb")"
