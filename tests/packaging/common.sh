# Sourced by the checks: what a normal run of the program prints, a helper to report, and
# the Debian package made into a folder of the caller's.
expected_output() {
    printf 'CreateEvent() is OK\nInitOnceExecuteOnce() is OK...\n'
}

fail() {
    echo "FAIL: $*"
    exit 1
}

# The architecture of the program's own ELF machine, as Debian names it (not the host's).
program_architecture() {  # program_architecture BUILD_DIR
    case $(readelf -hW "$1/src/driver/shared-event" | sed -n 's/^ *Machine: *//p') in
    "Intel 80386") echo i386 ;;
    "Advanced Micro Devices X86-64") echo amd64 ;;
    *) dpkg --print-architecture ;;
    esac
}

# Makes the package into OUT and prints its path.
make_package() {  # make_package CPACK BUILD_DIR VERSION OUT
    local log=$4/cpack.log
    mkdir -p "$4"
    "$1" -G DEB --config "$2/CPackConfig.cmake" -B "$4" >"$log" 2>&1 || fail "cpack: $(cat "$log")"
    local deb
    deb=$4/shared-event_${3}_$(program_architecture "$2").deb
    [ -f "$deb" ] || fail "no $(basename "$deb") among: $(ls "$4")"
    echo "$deb"
}
