#!/usr/bin/env bash
# Checks the built program for the hardening its build promised, on the binary itself, in
# ways that survive inlining and link-time optimisation: whole-program properties from the
# ELF headers, what the dynamic program links (no unwinder, no libgcc_s or libstdc++), and,
# in the program's own functions (whichever of main, wmain, GetSharedEvent and
# InitSharedEventFn are left after inlining), the stack guard, fortified output and the
# control-flow protection that the architecture has (table below).
# Usage: check_hardening.sh PROGRAM COMPILER_ID HARDENED LINK OBJDUMP READELF NM
#   PROGRAM      the unstripped program, as the build tree has it
#   COMPILER_ID  CMake's: GNU or Clang
#   HARDENED     1 if the build configuration is hardened, 0 if not (then nothing to check)
#   LINK         how the build links it: dynamic or static (a static PIE)
#   OBJDUMP, READELF, NM  the target's GNU binutils
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
program=$1
compiler=$2
hardened=$3
link=$4
objdump=$5
readelf=$6
nm=$7
failures=0

if [ "$hardened" != 1 ]; then
    skip "this configuration does not optimise, so it is not hardened"
fi
for tool in "$objdump" "$readelf" "$nm"; do
    command -v "$tool" >/dev/null || fail "no $tool"
done

lacks() {  # lacks REGEX: standard input has no line that REGEX matches
    ! grep -Eq "$1"
}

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

header=$("$readelf" -hW "$program") || fail "$readelf cannot read the ELF header of $program"
segments=$("$readelf" -lW "$program") || fail "$readelf cannot read the segments of $program"
dynamic=$("$readelf" -dW "$program") || fail "$readelf cannot read the dynamic section of $program"
sections=$("$readelf" -SW "$program") || fail "$readelf cannot read the sections of $program"
machine=$(sed -n 's/^ *Machine: *//p' <<<"$header")
linked=$(link_of "$program") || exit 1

# The program's own functions, as objdump shows them: "ADDRESS <NAME>:" and the lines after.
disassembly=$("$objdump" -d --no-show-raw-insn "$program") || fail "$objdump cannot disassemble $program"
own=$(awk '
    /^[0-9a-f]+ <.*>:$/ {
        name = $2; sub(/^</, "", name); sub(/>:$/, "", name)
        keep = name ~ /^main$|wmain|GetSharedEvent|InitSharedEventFn/
    }
    keep' <<<"$disassembly")
# The first instruction of main, where an indirectly called function starts.
main_entry=$(awk '/^[0-9a-f]+ <main>:$/ { getline; print; exit }' <<<"$own")

check "position-independent executable (ELF type DYN)" grep -q 'Type:[[:space:]]*DYN' <<<"$header"
check "marked PIE" grep -q 'FLAGS_1.*PIE' <<<"$dynamic"
check "RELRO segment" grep -q 'GNU_RELRO' <<<"$segments"
check "immediate binding (BIND_NOW)" grep -Eq '\(FLAGS\).*BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic"
check "non-executable stack" grep -Eq 'GNU_STACK([[:space:]]+[^[:space:]]+){5}[[:space:]]+RW[[:space:]]' <<<"$segments"
check "linked as the build says: $link" test "$linked" = "$link"
case $link in
dynamic)
    check "loads neither libgcc_s nor libstdc++" lacks 'NEEDED.*(libgcc_s|libstdc\+\+)' <<<"$dynamic"
    # No unwinder, linked in or loaded: the one-time initialization's exception cleanup
    # refers to it weakly (init_once_guard.c), so the program's own link, which throws
    # nothing, defines none of it. Those weak and undefined references (w _Unwind_Resume,
    # V DW.ref.__gcc_personality_v0) are meant. A definition, even a local one that only
    # the symbol table shows, means the unwinder came in; hence the unstripped program.
    # 32-bit ARM names its personality routine in a directive that cannot be weak, so there
    # the unwinder is linked in, by design.
    if [ "$machine" = ARM ]; then
        echo "none: 32-bit ARM links the unwinder in (its personality routine cannot be weak)"
    else
        grep -q '\.symtab' <<<"$sections" ||
            fail "$program has no symbol table: this check reads the unstripped program"
        symbols=$("$nm" "$program") || fail "$nm cannot read the symbols of $program"
        check "carries no unwinder (defines neither _Unwind_RaiseException nor __gcc_personality_v0)" \
            lacks ' [Tt] (_Unwind_RaiseException|__gcc_personality_v0)$' <<<"$symbols"
    fi
    ;;
static)
    # A static glibc needs the unwinder itself, so a static program always carries it.
    symbols=$("$objdump" -t "$program") || fail "$objdump cannot read the symbols of $program"
    check "static-pie: relocates itself" grep -q '_dl_relocate_static_pie' <<<"$symbols"
    ;;
*)
    fail "unknown link '$link'"
    ;;
esac

check "the program's own functions found" grep -q '<main>:' <<<"$own"
# GetSharedEvent takes the address of a local, so -fstack-protector-strong guards it, where
# it stands or wherever it was inlined.
case $machine in
"MIPS R3000")
    # Calls and the guard go through the GOT (a jalr t9), which objdump does not name; the
    # GOT's global entries do.
    got=$("$readelf" -AW "$program") || fail "$readelf cannot read the GOT of $program"
    check "stack protector: the guard in the GOT" grep -q '__stack_chk_guard' <<<"$got"
    check "stack protector: the failure call in the GOT" grep -q '__stack_chk_fail' <<<"$got"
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
    fail "no hardening expectations for compiler '$compiler'"
    ;;
esac

if [ "$failures" -ne 0 ]; then
    echo "$failures hardening check(s) failed for $program"
    exit 1
fi
