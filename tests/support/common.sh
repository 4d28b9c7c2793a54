# shellcheck shell=bash
# Sourced by the test scripts of every folder (and bench/process_cost.sh): what a normal run
# of the program prints, helpers to report and to skip, how a program is linked, the Debian
# package made into a folder of the caller's, and a copy of the sources to build anew.
# What the tests expect the program to write, one line a line (the C++ tests read it too).
program_lines=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/program_lines.txt
expected_output() {
    sed -n 1,2p "$program_lines"
}
# All four as the documents show them: the failure lines with N and M for the codes.
documented_lines() {
    sed -e '3s/%d/N/' -e '4s/%d/M/' "$program_lines"
}

fail() {
    echo "FAIL: $*"
    exit 1
}

# The one place that decides what a check does without something it needs from this machine
# (a tool, a git work tree, a device, the program's Debian architecture): it skips (exit 77)
# or leaves that part out, saying why; where SHARED_EVENT_REQUIRE_TOOLS=1 (CI, which installs
# every tool the tests use, so that a missing one would only hide a check) it fails instead,
# with the same cause. What cannot apply to a build is no skip: such a test is not registered
# in it (CMake knows the build), and a part of a check that cannot apply says so with
# not_here. The C++ tests' counterpart is tests/support/skips.h.
tools_required() {
    [ "${SHARED_EVENT_REQUIRE_TOOLS:-}" = 1 ]
}
required_note=" (SHARED_EVENT_REQUIRE_TOOLS=1: what a test needs and lacks is a failure)"
for_want_of() {  # for_want_of skip|part WHY
    local outcome=$1
    shift
    ! tools_required || fail "$*$required_note"
    if [ "$outcome" = skip ]; then
        echo "SKIP: $*"
        exit 77
    fi
    echo "none: $*"
}

# A part of a check that cannot apply to this build (its architecture, compiler or link):
# said as "n/a:", never "none:" (which says what this machine lacks), and never a failure.
not_here() {  # not_here WHY
    echo "n/a: $*"
}

# The whole check skips for want of WHY.
skip() {  # skip WHY
    for_want_of skip "$@"
}

# A missing PROGRAM, needed WHY: a failure where every tool is required, else nothing.
fail_if_required() {  # fail_if_required PROGRAM WHY
    ! tools_required || fail "$1 not found: $2$required_note"
}

# Skips unless every named program is on PATH.
need() {  # need WHY PROGRAM...
    local why=$1 program
    shift
    for program in "$@"; do
        command -v "$program" >/dev/null || for_want_of skip "$program not found: $why"
    done
}

# True if PROGRAM is on PATH, for the part of a check that needs it; else says that part is
# left out, and is false.
have() {  # have PROGRAM WHY
    command -v "$1" >/dev/null && return 0
    for_want_of part "$1 not found: $2"
    return 1
}

# Whether configure named the program's Debian architecture (ARCH), which it asks
# dpkg-architecture (dpkg-dev) for; the checks that need it skip, or leave out their part
# that does, saying no_architecture, with configure's reason (SHARED_EVENT_NO_DEB_ARCH, which
# the tests that are given ARCH are given too). A failure where every tool is required.
no_architecture="configure named no Debian architecture for the program: ${SHARED_EVENT_NO_DEB_ARCH:-no reason given}"
architecture_known() {  # architecture_known ARCH
    [ -n "$1" ] && return 0
    ! tools_required || fail "$no_architecture$required_note"
    return 1
}

# The build's own -DVAR=VALUE settings (compilers, toolchain file, flags), as CTest hands them
# to a check that configures the project anew, into the array SETTINGS: those with an empty
# value, which the build did not set, are left out.
build_settings() {  # build_settings -DVAR=VALUE...
    local setting
    SETTINGS=()
    for setting in "$@"; do
        [[ $setting == *= ]] || SETTINGS+=("$setting")
    done
}

# Makes the package of BUILD_DIR's configuration CONFIG into OUT; sets PACKAGE to its path,
# which names VERSION and ARCH, the Debian architecture that configure worked out.
# Not for $(...): a failure must end the caller, not a subshell.
make_package() {  # make_package CPACK BUILD_DIR CONFIG VERSION ARCH OUT
    local cpack=$1 build=$2 config=$3 version=$4 arch=$5 out=$6
    mkdir -p "$out" || fail "cannot make $out"
    "$cpack" -G DEB -C "$config" --config "$build/CPackConfig.cmake" -B "$out" \
        >"$out/cpack.log" 2>&1 || fail "cpack: $(cat "$out/cpack.log")"
    PACKAGE=$out/shared-event_${version}_$arch.deb
    [ -f "$PACKAGE" ] || fail "no $(basename "$PACKAGE") among: $(ls "$out")"
}

# Copies the tracked files of SOURCE's work tree, as they stand (not a commit's: what is
# tested is what the developer has), to DEST, each dated as it is written (tar -m), as the
# build's own files will be. Their own times, written back through a faketime that fakes
# what stat reads (its default), would lie ahead of every file the build makes, and its
# build system would configure anew for ever.
copy_sources() {  # copy_sources SOURCE DEST
    local source=$1 dest=$2
    git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
        for_want_of skip "$source is not a git work tree: which files are the sources is not known"
    mkdir -p "$dest" || fail "cannot make $dest"
    git -C "$source" ls-files -z >"$dest.files" || fail "git ls-files in $source"
    (cd "$source" && tar --null -T "$dest.files" -cf -) 2>"$dest.log" | tar -C "$dest" -xmf - ||
        fail "copying the tracked files of $source: $(cat "$dest.log")"
    rm -f "$dest.files" "$dest.log"
}

# How PROGRAM is linked: "dynamic" (it names a program interpreter, the dynamic loader) or
# "static". Called in $(...), so a failure is said on standard error.
link_of() {  # link_of PROGRAM
    local segments
    segments=$(readelf -lW "$1") || fail "readelf cannot read the segments of $1" >&2
    if grep -q INTERP <<<"$segments"; then
        echo dynamic
    else
        echo static
    fi
}
