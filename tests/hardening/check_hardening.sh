#!/usr/bin/env bash
# Checks the built program for the hardening its build promised, on the binary itself, in
# ways that survive inlining and link-time optimisation: whole-program properties from the
# ELF headers, and, in the program's own functions (whichever of main, wmain,
# GetSharedEvent and InitSharedEventFn are left after inlining), the stack guard, fortified
# output and the control-flow protection that the architecture has (table below).
# Usage: check_hardening.sh PROGRAM COMPILER_ID HARDENED LINK OBJDUMP READELF
#   COMPILER_ID  CMake's: GNU or Clang
#   HARDENED     1 if the build configuration is hardened, 0 if not (then nothing to check)
#   LINK         dynamic or static (a static PIE)
set -uo pipefail
program=$1
compiler=$2
hardened=$3
link=$4
objdump=$5
readelf=$6
failures=0

if [ "$hardened" != 1 ]; then
    echo "SKIP: this configuration does not optimise, so it is not hardened"
    exit 77
fi
for tool in "$objdump" "$readelf"; do
    command -v "$tool" >/dev/null || { echo "FAIL: no $tool"; exit 1; }
done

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

header=$("$readelf" -hW "$program")
segments=$("$readelf" -lW "$program")
dynamic=$("$readelf" -dW "$program")
machine=$(sed -n 's/^ *Machine: *//p' <<<"$header")

# The program's own functions, as objdump shows them: "ADDRESS <NAME>:" and the lines after.
own=$("$objdump" -d --no-show-raw-insn "$program" | awk '
    /^[0-9a-f]+ <.*>:$/ {
        name = $2; sub(/^</, "", name); sub(/>:$/, "", name)
        keep = name ~ /^main$|wmain|GetSharedEvent|InitSharedEventFn/
    }
    keep')
# The first instruction of main, where an indirectly called function starts.
main_entry=$(awk '/^[0-9a-f]+ <main>:$/ { getline; print; exit }' <<<"$own")

check "position-independent executable (ELF type DYN)" grep -q 'Type:[[:space:]]*DYN' <<<"$header"
check "marked PIE" grep -q 'FLAGS_1.*PIE' <<<"$dynamic"
check "RELRO segment" grep -q 'GNU_RELRO' <<<"$segments"
check "immediate binding (BIND_NOW)" grep -Eq '\(FLAGS\).*BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic"
check "non-executable stack" grep -Eq 'GNU_STACK([[:space:]]+[^[:space:]]+){5}[[:space:]]+RW[[:space:]]' <<<"$segments"
case $link in
dynamic)
    check "dynamically linked (a program interpreter)" grep -q 'INTERP' <<<"$segments"
    # The unwinder is linked in: loading libgcc_s would cost every run more than the program.
    check "loads neither libgcc_s nor libstdc++" \
        bash -c '! grep -Eq "NEEDED.*(libgcc_s|libstdc\+\+)" <<<"$1"' _ "$dynamic"
    ;;
static)
    check "static (no program interpreter)" bash -c '! grep -q INTERP <<<"$1"' _ "$segments"
    check "static-pie: relocates itself" grep -q '_dl_relocate_static_pie' < <("$objdump" -t "$program")
    ;;
*)
    echo "FAIL: unknown link '$link'"
    failures=$((failures + 1))
    ;;
esac

check "the program's own functions found" grep -q '<main>:' <<<"$own"
# GetSharedEvent takes the address of a local, so -fstack-protector-strong guards it, where
# it stands or wherever it was inlined.
case $machine in
"MIPS R3000")
    # Calls and the guard go through the GOT (a jalr t9), which objdump does not name; the
    # GOT's global entries do.
    got=$("$readelf" -AW "$program")
    check "stack protector: guard and failure call in the GOT" \
        bash -c 'grep -q "__stack_chk_guard" <<<"$1" && grep -q "__stack_chk_fail" <<<"$1"' _ "$got"
    ;;
*)
    check "stack protector in the program's code" grep -q '__stack_chk_fail' <<<"$own"
    ;;
esac

# Control-flow protection, by architecture: what the program's main starts with.
case $machine in
"Advanced Micro Devices X86-64") cfi='endbr64' ;;
"Intel 80386") cfi='endbr32' ;;
AArch64) cfi='paciasp|bti' ;;
*) cfi='' ;;
esac
if [ -n "$cfi" ]; then
    check "control-flow protection at main's entry ($cfi)" grep -Eq "[[:space:]]($cfi)\\b" <<<"$main_entry"
else
    echo "none: $machine has no control-flow protection for the compiler to add"
fi

case $compiler in
GNU)
    # glibc's headers turn the variadic wprintf into __wprintf_chk under _FORTIFY_SOURCE; a
    # variadic function is never inlined, so the call stays.
    check "_FORTIFY_SOURCE in the program's code" grep -q '__wprintf_chk' <<<"$own"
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
