#!/usr/bin/env bash
# The debhelper packaging's own tests (tests/packaging/debhelper/tests/) against the package
# it builds, as Debian runs them: the tracked sources with the packaging as debian/, built by
# dpkg-buildpackage (nocheck: the suite is the build's business, not the installed
# program's), then autopkgtest in a clean testbed, a minbase Debian 12 made by mmdebstrap from
# apt's own Debian mirror, run by autopkgtest's unshare runner. As root, that runner needs a
# subordinate id range for root (the first line of /etc/subuid and /etc/subgid), as any user
# does. Takes a few tens of seconds: CI runs it, CTest does not.
# Usage: tests/packaging/autopkgtest.sh [SOURCE_DIR]   (default: this work tree)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/common.sh"
source=${1:-$here/../..}

need "autopkgtest's clean testbed cannot be made here (apt-get install autopkgtest mmdebstrap uidmap)" \
    autopkgtest autopkgtest-virt-unshare mmdebstrap newuidmap
need "the tracked sources cannot be listed" git
need "Debian's package build cannot run here (apt-get install debhelper dpkg-dev)" \
    dpkg-buildpackage dh dpkg-parsechangelog
user=$(id -un)
for ids in /etc/subuid /etc/subgid; do
    grep -q "^$user:" "$ids" 2>/dev/null ||
        fail "$ids gives $user no subordinate id range, which the unshare runner needs"
done
# apt's own Debian 12 mirror, the one this machine installs from.
# shellcheck disable=SC2016 # apt's own format, not the shell's
mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Origin: Debian' 'Label: Debian' \
         'Codename: bookworm' 'Created-By: Packages' 2>/dev/null | head -n 1)
[ -n "$mirror" ] || fail "apt has no Debian 12 (bookworm) mirror to make the testbed from"
work=$(mktemp -d) || fail "no temporary directory"
trap 'rm -rf "$work"' EXIT

start=$SECONDS
version=$(dpkg-parsechangelog -l "$here/debhelper/changelog" -S Version) ||
    fail "dpkg-parsechangelog cannot read $here/debhelper/changelog"
tree=$work/shared-event-${version%-*}
copy_sources "$source" "$tree"
cp -R "$here/debhelper" "$tree/debian"
(cd "$tree" && env -u CC -u CXX -u CFLAGS -u CXXFLAGS -u CPPFLAGS -u LDFLAGS \
    -u DH_INTERNAL_BUILDFLAGS DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -us -uc -b -Pnocheck) \
    >"$work/build.log" 2>&1 || fail "dpkg-buildpackage: $(tail -n 30 "$work/build.log")"
debs=("$work/shared-event_${version}_"*.deb)
[ -f "${debs[0]}" ] || fail "no shared-event_${version}_*.deb among: $(ls "$work")"

mmdebstrap --variant=minbase --quiet bookworm "$work/testbed.tar" "deb $mirror bookworm main" \
    >"$work/mmdebstrap.log" 2>&1 || fail "mmdebstrap: $(tail -n 20 "$work/mmdebstrap.log")"
# The testbed's apt has no package lists until it is updated; the tests' Depends come from
# the mirror.
status=0
autopkgtest --output-dir="$work/out" --setup-commands='apt-get update' "${debs[0]}" "$tree" \
    -- unshare --release bookworm --tarball "$work/testbed.tar" >"$work/autopkgtest.log" 2>&1 ||
    status=$?
[ "$status" -eq 0 ] || fail "autopkgtest exited $status: $(tail -n 40 "$work/autopkgtest.log")"
# Every test in debian/tests/control ran and passed: none skipped, none superficial.
[ "$(tr -s ' ' <"$work/out/summary")" = "smoke PASS" ] ||
    fail "autopkgtest's summary: $(cat "$work/out/summary")"
echo "ok: the installed package's tests pass in a clean Debian 12 testbed, in $((SECONDS - start)) s"
