#!/usr/bin/env bash
# The reproducible-builds project's own check on the debhelper packaging: reprotest builds
# the tracked sources, with tests/packaging/debhelper/ as debian/ and the test suite on (no
# nocheck), once in a plain environment and once varied in every way it knows (build path,
# file order through disorderfs, time through faketime, time zone, locale, umask, HOME,
# PATH, CPU count, kernel name, ASLR, environment) but the user and the host name, which
# need other accounts and a UTS namespace. Both builds, and their tests, must pass, and give
# the same .deb files, bit for bit. Takes minutes: CI runs it, CTest does not.
# Usage: tests/packaging/reprotest.sh [SOURCE_DIR]   (default: this work tree)
#   REPROTEST_JOBS  the build's and the tests' jobs (DEB_BUILD_OPTIONS parallel=; default 4)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/common.sh"
source=${1:-$here/../..}
jobs=${REPROTEST_JOBS:-4}

need "reprotest is not installed (apt-get install reprotest faketime disorderfs)" reprotest \
    faketime disorderfs
need "the tracked sources cannot be listed" git
need "Debian's package build cannot run here (apt-get install debhelper dpkg-dev)" \
    dpkg-buildpackage dh dpkg-parsechangelog
variations=+all,-user_group,-domain_host
# disorderfs, which varies the order of files, mounts through FUSE: a machine or a user that
# cannot open /dev/fuse still runs every other variation, and says which it left out.
if ! { : <>/dev/fuse; } 2>/dev/null; then
    variations+=,-fileordering
    for_want_of part "the order of files is not varied: /dev/fuse, which disorderfs needs, cannot be opened"
fi
work=$(mktemp -d) || fail "no temporary directory"
trap 'rm -rf "$work"' EXIT

version=$(dpkg-parsechangelog -l "$here/debhelper/changelog" -S Version) ||
    fail "dpkg-parsechangelog cannot read $here/debhelper/changelog"
tree=$work/shared-event-${version%-*}
copy_sources "$source" "$tree"
cp -R "$here/debhelper" "$tree/debian"

start=$SECONDS
# The source folder's build, as reprotest builds a Debian source folder by default:
# dpkg-buildpackage -b, SOURCE_DATE_EPOCH from debian/changelog, the .deb files beside it.
# The plain build runs on as many CPUs as the build has jobs, not reprotest's one.
status=0
(cd "$work" && DEB_BUILD_OPTIONS="parallel=$jobs" reprotest --verbosity=1 --no-diffoscope \
    --min-cpus="$jobs" --variations="$variations" --store-dir="$work/artifacts" \
    "$(basename "$tree")" -- null) >"$work/reprotest.log" 2>&1 || status=$?
# A build that fails ends the log with reprotest's own trace: what failed is further up.
[ "$status" -eq 0 ] || fail "reprotest exited $status after $((SECONDS - start)) s; what failed:
$(grep -E '^[[:space:]]+[0-9]+ - .*\((Failed|Timeout)\)|tests failed out of|^[a-z_-]+: error' "$work/reprotest.log" || true)
$(grep -E -A 8 '\*\*\*(Failed|Timeout|Exception)' "$work/reprotest.log" | head -n 60 || true)
and the end of its log:
$(grep -v '^ ' "$work/reprotest.log" | tail -n 15)"
grep -qx 'Reproduction successful' "$work/reprotest.log" ||
    fail "reprotest did not say the builds reproduce: $(tail -n 40 "$work/reprotest.log")"
grep -q '  \./\.\./shared-event_[^ ]*\.deb$' "$work/artifacts/SHA256SUMS" ||
    fail "reprotest compared no shared-event .deb: $(cat "$work/artifacts/SHA256SUMS")"
# Each build ran the suite (dh_auto_test), and it passed.
passed=$(grep -c '^100% tests passed, 0 tests failed out of [1-9]' "$work/reprotest.log" || true)
[ "$passed" -eq 2 ] || fail "the test suite passed in $passed of the two builds:
$(grep -E 'tests passed|tests failed|\(Failed\)' "$work/reprotest.log")"
echo "ok: reprotest's varied build of $(basename "$tree") reproduces the package, its tests passing, in $((SECONDS - start)) s"
