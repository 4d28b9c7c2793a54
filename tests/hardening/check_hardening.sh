#!/usr/bin/env bash
# Checks the built release program for the usual hardening, on the binary itself:
#   position independent (a static-pie when linked statically), full RELRO with immediate
#   binding, no executable stack, and, in the program's own code, the stack protector and
#   fortified output calls.
# Usage: check_hardening.sh PROGRAM
set -uo pipefail
program=$1
failures=0

check() {  # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@" >/dev/null 2>&1; then
        echo "ok:   $what"
    else
        echo "FAIL: $what"
        failures=$((failures + 1))
    fi
}

header=$(readelf -hW "$program")
segments=$(readelf -lW "$program")
dynamic=$(readelf -dW "$program")
# GetSharedEvent takes the address of a local, so -fstack-protector-strong guards it, and it
# writes with wprintf, which _FORTIFY_SOURCE turns into __wprintf_chk.
accessor=$(objdump -d --no-show-raw-insn --disassemble=_Z14GetSharedEventv "$program")

check "position-independent executable (ELF type DYN)" grep -q 'Type:[[:space:]]*DYN' <<<"$header"
check "marked PIE" grep -q 'FLAGS_1.*PIE' <<<"$dynamic"
if ! grep -q 'INTERP' <<<"$segments"; then
    check "static-pie: relocates itself" grep -q '_dl_relocate_static_pie' < <(nm "$program")
fi
check "RELRO segment" grep -q 'GNU_RELRO' <<<"$segments"
check "immediate binding (BIND_NOW)" grep -Eq '\(FLAGS\).*BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic"
check "non-executable stack" grep -Eq 'GNU_STACK([[:space:]]+[^[:space:]]+){5}[[:space:]]+RW[[:space:]]' <<<"$segments"
check "stack protector in the program's code" grep -q '__stack_chk_fail' <<<"$accessor"
check "_FORTIFY_SOURCE in the program's code" grep -q '__wprintf_chk' <<<"$accessor"

if [ "$failures" -ne 0 ]; then
    echo "$failures hardening check(s) failed for $program"
    exit 1
fi
