#!/usr/bin/env bash
# Checks the built release program for the usual hardening, on the binary itself:
#   position independent (a static-pie when linked statically), full RELRO with immediate
#   binding, no executable stack, and, in the program's own code, control-flow protection,
#   the stack protector and, where the compiler provides it for this code, fortified calls.
# Usage: check_hardening.sh PROGRAM COMPILER_ID   (CMake's compiler id: GNU or Clang)
set -uo pipefail
program=$1
compiler=$2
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
accessor=$(objdump -d --no-show-raw-insn --disassemble=_Z14GetSharedEventv "$program")

check "position-independent executable (ELF type DYN)" grep -q 'Type:[[:space:]]*DYN' <<<"$header"
check "marked PIE" grep -q 'FLAGS_1.*PIE' <<<"$dynamic"
if ! grep -q 'INTERP' <<<"$segments"; then
    check "static-pie: relocates itself" grep -q '_dl_relocate_static_pie' < <(nm "$program")
fi
check "RELRO segment" grep -q 'GNU_RELRO' <<<"$segments"
check "immediate binding (BIND_NOW)" grep -Eq '\(FLAGS\).*BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic"
check "non-executable stack" grep -Eq 'GNU_STACK([[:space:]]+[^[:space:]]+){5}[[:space:]]+RW[[:space:]]' <<<"$segments"
# -fcf-protection starts every function that may be reached indirectly with an end-branch
# marker; GetSharedEvent has external linkage, so it is one of them.
check "control-flow protection in the program's code" grep -Eq 'endbr(64|32)' <<<"$accessor"
# GetSharedEvent takes the address of a local, so -fstack-protector-strong guards it, with
# GCC and Clang alike.
check "stack protector in the program's code" grep -q '__stack_chk_fail' <<<"$accessor"
case $compiler in
GNU)
    # glibc's headers turn the variadic wprintf into __wprintf_chk under _FORTIFY_SOURCE=2.
    check "_FORTIFY_SOURCE in the program's code" grep -q '__wprintf_chk' <<<"$accessor"
    ;;
Clang)
    # glibc's headers fortify a variadic call only through GCC's __builtin_va_arg_pack,
    # which Clang lacks, and wprintf is the only C library call the program's code makes:
    # Clang emits no fortified call here, so there is none to look for.
    echo "none: _FORTIFY_SOURCE has no call to fortify in the program's code with Clang"
    ;;
*)
    echo "FAIL: no hardening expectations for compiler '$compiler'"
    failures=$((failures + 1))
    ;;
esac

if [ "$failures" -ne 0 ]; then
    echo "$failures hardening check(s) failed for $program"
    exit 1
fi
