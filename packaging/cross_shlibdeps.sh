#!/bin/sh
# The Depends of a program of another Debian architecture, by dpkg-shlibdeps: the libraries
# are looked for in the cross sysroot, in lib/ and, where the loader lives there (mips64el),
# lib64/, for that host architecture; the ":ARCH" qualifier that the cross libraries' shlibs
# give each package name is taken off, since a package's Depends names its own
# architecture's packages plain.
# Usage: cross_shlibdeps.sh DEB_ARCH SYSROOT PROGRAM   (prints the Depends field's value)
set -eu
arch=$1
sysroot=$2
program=$3
# dpkg-shlibdeps reads the source package's debian/control, which may be empty.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/debian"
: >"$work/debian/control"
out=$(cd "$work" && DEB_HOST_ARCH=$arch dpkg-shlibdeps "-l$sysroot/lib" "-l$sysroot/lib64" -O \
    "$program")
printf '%s\n' "$out" | sed -n "s/^shlibs:Depends=//; T; s/:$arch\\b//g; p"
