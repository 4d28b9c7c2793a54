#!/bin/sh
# dpkg-shlibdeps for a package of another architecture, as CPack calls it: the libraries
# are looked for in the cross sysroot ($SHARED_EVENT_SYSROOT), in lib/ and, where the
# loader lives there (mips64el), lib64/; the host architecture is
# $SHARED_EVENT_DEB_ARCH, and the ":ARCH" qualifier that dpkg-shlibdeps then adds to each
# package name is taken off again.
set -e
case ${1-} in
--version | --help) exec dpkg-shlibdeps "$@" ;;
esac
export DEB_HOST_ARCH="$SHARED_EVENT_DEB_ARCH"
out=$(dpkg-shlibdeps "-l$SHARED_EVENT_SYSROOT/lib" "-l$SHARED_EVENT_SYSROOT/lib64" "$@")
printf '%s\n' "$out" | sed "s/:$SHARED_EVENT_DEB_ARCH\\b//g"
