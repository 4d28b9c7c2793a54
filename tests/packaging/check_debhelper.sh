#!/usr/bin/env bash
# Debian's own tools on the project: the tracked sources as they stand in the work tree, with
# the packaging in tests/packaging/debhelper/ as debian/, built by dpkg-buildpackage without
# the tests (nocheck) in a temporary folder. Its version and its changelog's date must be the
# project's, the build must leave the test suite out, lintian must find no tag at all in what
# it made, and the package must hold the copyright file and no second copy of the licence,
# and a program that runs.
# Its description must be the CPack package's (cmake/Packaging.cmake, its one home), and its
# Build-Depends must name every package that the tests its build runs (all but self-build)
# ask for when they skip for want of a tool ("apt-get install PACKAGE..."), so that a
# distribution's clean build runs the whole suite.
# Usage: check_debhelper.sh SOURCE_DIR VERSION RELEASE_EPOCH BUILD_DIR
#   RELEASE_EPOCH  the release's date (SHARED_EVENT_RELEASE_EPOCH)
#   BUILD_DIR      a configured tree of the suite, whose test list is read (ctest -N)
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
source=$1
version=$2
release=$3
build=$4
fixture=$(cd "$(dirname "$0")/debhelper" && pwd) || fail "no debhelper packaging beside $0"

need "Debian's package build cannot run here (apt-get install debhelper dpkg-dev lintian)" \
    dpkg-buildpackage dh dpkg-parsechangelog dpkg-deb lintian
need "the tracked sources cannot be listed" git
work=$(mktemp -d) || fail "no temporary directory"
trap 'rm -rf "$work"' EXIT

# The packages named in the skips of the scripts that the build's tests run and of the C++
# tests, against the Build-Depends' names and what every Debian build has: build-essential's
# and the Essential packages.
ctest --test-dir "$build" -N -V -LE self-build >"$work/tests" 2>&1 || fail "ctest -N: $(cat "$work/tests")"
mapfile -t scripts < <(grep -o '[^ "]*\.sh' "$work/tests" | sort -u)
[ ${#scripts[@]} -gt 0 ] || fail "no test of $build runs a script"
mapfile -t cxx < <(find "$source/tests" -name '*.cpp' -o -name '*.h')
asked=$(grep -ho 'apt-get install [^)"]*' "${scripts[@]}" "${cxx[@]}" | cut -d' ' -f3- | tr ' ' '\n' |
        sort -u)
declared=$(awk '/^Build-Depends:/ { field = 1; sub(/^Build-Depends:/, ""); print; next }
                field && /^ / { print; next } { field = 0 }' "$fixture/control" |
           tr ',' '\n' | awk 'NF { print $1 }' | sort -u)
for package in $asked; do
    grep -qx "$package" <<<"$declared" && continue
    case $package in gcc | g++ | make | dpkg-dev | libc6-dev) continue ;; esac
    [ "$(dpkg-query -W -f='${Essential}' "$package" 2>/dev/null)" = yes ] && continue
    fail "the suite's tests ask for $package, which $fixture/control's Build-Depends do not name: a distribution's build would skip them"
done

tree=$work/shared-event-$version
copy_sources "$source" "$tree"
cp -R "$fixture" "$tree/debian"

packaged=$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Version) ||
    fail "dpkg-parsechangelog cannot read $fixture/changelog"
[ "${packaged%-*}" = "$version" ] ||
    fail "the debhelper packaging is of version $packaged, the project of $version"
# Its date is the one Debian's build gives the package's files (SOURCE_DATE_EPOCH).
[ "$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Timestamp)" = "$release" ] ||
    fail "$fixture/changelog is dated $(dpkg-parsechangelog -l "$tree/debian/changelog" -S Date), the release $(date -u -d "@$release" -R)"

# With Debian's default compilers and dpkg-buildflags' flags, as Debian builds it, whatever
# the caller's environment says (debhelper keeps flags that are set, and so does a nested
# debhelper build). The nocheck profile leaves GoogleTest out of the build dependencies too.
(cd "$tree" && env -u CC -u CXX -u CFLAGS -u CXXFLAGS -u CPPFLAGS -u LDFLAGS \
    -u DH_INTERNAL_BUILDFLAGS DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -us -uc -b -Pnocheck) \
    >"$work/build.log" 2>&1 ||
    fail "dpkg-buildpackage: $(tail -n 30 "$work/build.log")"
# Of this machine's architecture, the only one it builds for.
made=("$work/shared-event_${packaged}_"*.deb "$work/shared-event_${packaged}_"*.changes)
{ [ ${#made[@]} -eq 2 ] && [ -f "${made[0]}" ] && [ -f "${made[1]}" ]; } ||
    fail "not one shared-event_${packaged}_*.deb and one .changes among: $(ls "$work")"
deb=${made[0]}
changes=${made[1]}

# nocheck skips dh_auto_test alone: the packaging must keep the suite, and GoogleTest, out.
built=$(find "$tree" -maxdepth 1 -name 'obj-*' -type d)
[ -n "$built" ] || fail "no obj-* build folder in $tree"
[ ! -e "$built/tests" ] || fail "the nocheck build configured the test suite: $built/tests"

# The .changes names the binary packages, the debugging symbols' among them, and the
# build's record. lintian prints a line a tag; run as root it adds a notice, which is no tag.
# It leaves temporary files behind (mldbm-*), so its temporary folder is ours. Its locale is
# one every system has: perl's warning about a caller's locale that is not installed would
# read as a finding.
mkdir "$work/tmp"
status=0
report=$(LC_ALL=C.UTF-8 TMPDIR=$work/tmp lintian --pedantic --display-info --no-override "$changes" 2>&1) ||
    status=$?
report=$(grep -v 'running with root privileges' <<<"$report" || true)
if [ -n "$report" ] || [ "$status" -ne 0 ]; then
    fail "lintian (exit $status) on $(basename "$changes"):
$report"
fi

# Every file, with its mode and owner: the licence only in the copyright file.
contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6, $1, $2 }' | sort) ||
    fail "dpkg-deb cannot list $(basename "$deb")"
expected="./usr/bin/shared-event -rwxr-xr-x root/root
./usr/share/doc/shared-event/changelog.Debian.gz -rw-r--r-- root/root
./usr/share/doc/shared-event/copyright -rw-r--r-- root/root
./usr/share/man/man1/shared-event.1.gz -rw-r--r-- root/root"
[ "$contents" = "$expected" ] || fail "contents of $(basename "$deb"):
$contents"

# The package's description has its home in cmake/Packaging.cmake (the CPack package's):
# the one debian/control gives is the same, in a control file's form.
# shellcheck disable=SC2016 # CMake's variables, expanded by cmake
printf 'include("%s/CPackConfig.cmake")\nmessage("${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\\n${CPACK_PACKAGE_DESCRIPTION}")\n' \
    "$build" >"$work/description.cmake"
home=$(cmake -P "$work/description.cmake" 2>&1 | sed '1!{s/^$/./; s/^/ /}') ||
    fail "cannot read the description in $build/CPackConfig.cmake"
[ "$(dpkg-deb -f "$deb" Description)" = "$home" ] ||
    fail "the description in $fixture/control is not cmake/Packaging.cmake's:
$(diff <(dpkg-deb -f "$deb" Description) <(printf '%s\n' "$home"))"

root=$work/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb cannot unpack $(basename "$deb")"
cmp -s "$root/usr/share/doc/shared-event/copyright" "$fixture/copyright" ||
    fail "the packaged copyright file is not debian/copyright"
# The hand-written copyright file states the tree's licence, line for line.
sed -n '/^Permission is/,$p' "$source/LICENSE" >"$work/permission"
sed -n '/^ Permission is/,$p' "$fixture/copyright" | sed 's/^ //; s/^\.$//' >"$work/stated"
cmp -s "$work/permission" "$work/stated" || fail "$fixture/copyright: the licence text is not LICENSE's"

"$root/usr/bin/shared-event" >"$work/out.txt" || fail "the packaged program exited $?"
cmp -s "$work/out.txt" <(expected_output) || fail "the packaged program printed: $(cat "$work/out.txt")"
echo "ok: $(basename "$deb"), made by dpkg-buildpackage, and lintian finds nothing in it"
