# shellcheck shell=bash
# Sourced by the test scripts of every folder (and bench/process_cost.sh): what a normal run of the program prints,
# helpers to report and to skip, how a program is linked and its Debian architecture, and the
# Debian package made into a folder of the caller's.
expected_output() {
    printf 'CreateEvent() is OK\nInitOnceExecuteOnce() is OK...\n'
}

fail() {
    echo "FAIL: $*"
    exit 1
}

skip() {
    echo "SKIP: $*"
    exit 77
}

# Skips unless every named program is on PATH. Where every tool the tests use is installed, as
# in CI, SHARED_EVENT_REQUIRE_TOOLS=1 makes a missing one a failure instead of a skip.
need() {  # need WHY PROGRAM...
    local why=$1 program
    shift
    for program in "$@"; do
        command -v "$program" >/dev/null && continue
        [ "${SHARED_EVENT_REQUIRE_TOOLS:-}" != 1 ] ||
            fail "$program not found: $why (SHARED_EVENT_REQUIRE_TOOLS=1: a missing tool fails)"
        skip "$program not found: $why"
    done
}

# The Debian architecture that PROGRAM's own ELF header names (not the build machine's).
# Called in $(...), so a failure is said on standard error, where the caller's output shows it.
program_architecture() {  # program_architecture PROGRAM
    local header machine class data flags
    header=$(readelf -hW "$1") || fail "readelf cannot read $1" >&2
    machine=$(sed -n 's/^ *Machine: *//p' <<<"$header")
    class=$(sed -n 's/^ *Class: *//p' <<<"$header")
    data=$(sed -n 's/^ *Data: *//p' <<<"$header")
    flags=$(sed -n 's/^ *Flags: *//p' <<<"$header")
    case "$machine/$class/$data" in
    "Advanced Micro Devices X86-64/ELF64/"*) echo amd64 ;;
    "Intel 80386/ELF32/"*) echo i386 ;;
    "AArch64/ELF64/"*little*) echo arm64 ;;
    "ARM/ELF32/"*little*)
        case $flags in
        *hard-float*) echo armhf ;;
        *) echo armel ;;
        esac
        ;;
    "PowerPC64/ELF64/"*little*) echo ppc64el ;;
    "IBM S/390/ELF64/"*) echo s390x ;;
    "MIPS R3000/ELF64/"*little*) echo mips64el ;;
    "RISC-V/ELF64/"*) echo riscv64 ;;
    *) fail "no Debian architecture known for $machine, $class, $data" >&2 ;;
    esac
}

# Makes the package of BUILD_DIR's configuration CONFIG into OUT; sets PACKAGE to its path.
# Not for $(...): a failure must end the caller, not a subshell.
make_package() {  # make_package CPACK BUILD_DIR CONFIG PROGRAM VERSION OUT
    local cpack=$1 build=$2 config=$3 program=$4 version=$5 out=$6
    mkdir -p "$out"
    "$cpack" -G DEB -C "$config" --config "$build/CPackConfig.cmake" -B "$out" \
        >"$out/cpack.log" 2>&1 || fail "cpack: $(cat "$out/cpack.log")"
    local arch
    arch=$(program_architecture "$program") || exit 1
    PACKAGE=$out/shared-event_${version}_$arch.deb
    [ -f "$PACKAGE" ] || fail "no $(basename "$PACKAGE") among: $(ls "$out")"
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
