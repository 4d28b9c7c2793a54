# Sourced by the checks: what a normal run of the program prints, and a helper to report.
expected_output() {
    printf 'CreateEvent() is OK\nInitOnceExecuteOnce() is OK...\n'
}

fail() {
    echo "FAIL: $*"
    exit 1
}
