#!/usr/bin/env bash
# Checks the built program on the binary itself, in ways that survive inlining and link-time
# optimisation.
#   Always: a PIE, linked as the build says; what the dynamic program needs (NEEDED, from the
#   program's own imports and interpreter) and exports (by architecture: the table below), no
#   thread-local access that needs the loader, and no unwinder.
#   The hardening that HARDENING names (cmake/Hardening.cmake decides which):
#     project  the project's own: RELRO, immediate binding, a stack that is not executable,
#              the stack protector, fortified output (GCC) and control-flow protection where
#              the architecture has it;
#     link     the project's link hardening alone, in a configuration that does not optimise:
#              RELRO, immediate binding, a stack that is not executable;
#     given    none of the project's: what the packager's COMPILE_FLAGS and LINK_FLAGS ask
#              for, a property for each flag that asks for one (-z relro, -z now,
#              -z noexecstack, -fstack-protector-strong or -all, -D_FORTIFY_SOURCE=N with an
#              -O, -fcf-protection, -mbranch-protection).
#   Then Debian's hardening-check (devscripts), where it is installed, on the same properties.
# The properties in code are looked for in the program's own functions (whichever of main,
# wmain, GetSharedEvent and InitSharedEventFn are left after inlining).
# Usage: check_hardening.sh PROGRAM COMPILER_ID HARDENING LINK ARCH OBJDUMP READELF NM
#                           [COMPILE_FLAGS [LINK_FLAGS]]
#   PROGRAM      the unstripped program, as the build tree has it
#   COMPILER_ID  CMake's: GNU or Clang
#   HARDENING    project, link or given (above)
#   LINK         how the build links it: dynamic or static (a static PIE)
#   ARCH         the program's Debian architecture, as configure worked it out (empty: not
#                known, and what the program exports is not checked)
#   OBJDUMP, READELF, NM  the target's GNU binutils
#   COMPILE_FLAGS, LINK_FLAGS  the packager's C++ compile flags (CMAKE_CXX_FLAGS and the
#                configuration's) and link flags, read where HARDENING is given
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
program=$1
compiler=$2
hardening=$3
link=$4
arch=$5
objdump=$6
readelf=$7
nm=$8
compile_flags=${9:-}
link_flags=${10:-}
failures=0

for tool in "$objdump" "$readelf" "$nm"; do
    command -v "$tool" >/dev/null || fail "no $tool"
done

lacks() {  # lacks REGEX: standard input has no line that REGEX matches
    ! grep -Eq "$1"
}

check() {  # check DESCRIPTION COMMAND...: the command's output is shown where it fails
    local what=$1 output
    shift
    if output=$("$@" 2>&1); then
        echo "ok:   $what"
    else
        echo "FAIL: $what"
        [ -z "$output" ] || echo "      ${output//$'\n'/$'\n'      }"
        failures=$((failures + 1))
    fi
}

same() {  # same EXPECTED ACTUAL: equal, else says both
    [ "$1" = "$2" ] || { echo "expected: ${1:-nothing}"; echo "found:    ${2:-nothing}"; return 1; }
}

header=$("$readelf" -hW "$program") || fail "$readelf cannot read the ELF header of $program"
segments=$("$readelf" -lW "$program") || fail "$readelf cannot read the segments of $program"
dynamic=$("$readelf" -dW "$program") || fail "$readelf cannot read the dynamic section of $program"
sections=$("$readelf" -SW "$program") || fail "$readelf cannot read the sections of $program"
relocations=$("$readelf" -rW "$program") || fail "$readelf cannot read the relocations of $program"
imports=$("$nm" -D --undefined-only "$program" 2>/dev/null | awk '{ sub(/@.*/, "", $2); print $2 }' |
    sort) || true
exports=$("$nm" -D --defined-only "$program" 2>/dev/null | awk '{ print $3 }' | sort | xargs) || true
machine=$(sed -n 's/^ *Machine: *//p' <<<"$header")
linked=$(link_of "$program") || exit 1

# What the build asks for.
want_relro=0 want_now=0 want_noexecstack=0 want_guard=0 want_fortify=0 want_cfi=0
asks() {  # asks REGEX FLAGS: the packager's FLAGS ask for it
    grep -Eq -- "$1" <<<"$2"
}
case $hardening in
project)
    want_relro=1 want_now=1 want_noexecstack=1 want_guard=1 want_fortify=1 want_cfi=1
    ;;
link)
    want_relro=1 want_now=1 want_noexecstack=1
    ;;
given)
    ! asks '-z[ ,]?relro' "$link_flags" || want_relro=1
    ! asks '-z[ ,]?now([ ,]|$)' "$link_flags" || want_now=1
    ! asks '-z[ ,]?noexecstack' "$link_flags" || want_noexecstack=1
    ! asks '-fstack-protector-(strong|all)' "$compile_flags" || want_guard=1
    if asks '-D_FORTIFY_SOURCE=[1-9]' "$compile_flags" &&
        asks '(^| )-O([1-9sgz]|fast)?( |$)' "$compile_flags"; then
        want_fortify=1
    fi
    ! asks '-fcf-protection|-mbranch-protection' "$compile_flags" || want_cfi=1
    echo "the packager's flags ask for: relro $want_relro, now $want_now, noexecstack" \
        "$want_noexecstack, stack protector $want_guard, fortify $want_fortify," \
        "control-flow protection $want_cfi"
    ;;
*)
    fail "unknown hardening '$hardening' (project, link or given)"
    ;;
esac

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
check "linked as the build says: $link" same "$link" "$linked"
# The layer's code is compiled as an executable's (-fPIE): its thread-local last error is
# an offset from the thread pointer, with no call to __tls_get_addr (IBM Z: __tls_get_offset)
# nor a TLS descriptor.
check "no thread-local access through the loader (__tls_get_addr, __tls_get_offset, DTPMOD, TLSDESC)" \
    lacks '__tls_get_(addr|offset)|DTPMOD|TLSDESC' <<<"$imports"$'\n'"$relocations"
case $link in
dynamic)
    # What the program needs, read from the program itself: the C library, and the loader
    # exactly where the program imports the stack protector's guard, __stack_chk_guard,
    # which the C library there leaves to the loader, whose variable it is (x86, POWER and
    # IBM Z keep the guard in the thread control block instead). The loader is the program
    # interpreter the program names, and its file name is its soname.
    interpreter=$(sed -n 's/.*\[Requesting program interpreter: \(.*\)\]$/\1/p' <<<"$segments")
    [ -n "$interpreter" ] || fail "$program is dynamic but names no program interpreter"
    needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' <<<"$dynamic" | sort | xargs)
    expected_needed=libc.so.6
    if grep -qx __stack_chk_guard <<<"$imports"; then
        expected_needed=$(printf '%s\n' libc.so.6 "${interpreter##*/}" | sort | xargs)
    fi
    check "needs $expected_needed (NEEDED)" same "$expected_needed" "$needed"
    # What it exports, by architecture, as the ABI has the linker do it: nothing of the
    # program's own (LinkChoices.cmake: --exclude-libs), but _IO_stdin_used where the C
    # library refers to it (i386, m68k, 32-bit POWER and MIPS); main where the start-up files
    # take its address through a GOT entry (IBM Z, RISC-V, m68k); and on MIPS, whose ABI
    # gives every symbol with a global GOT entry a dynamic one, those symbols. Where the
    # table has no row for the architecture, that part is left out.
    exports_known=1
    case $arch in
    i386 | powerpc) expected_exports='_IO_stdin_used' ;;
    amd64 | arm64 | armhf | armel | ppc64el) expected_exports='' ;;
    s390x | riscv64) expected_exports='main' ;;
    m68k) expected_exports='_IO_stdin_used main' ;;
    mips64el | mipsel) expected_exports='_IO_stdin_used _Z5wmainiPPwS0_ __RLD_MAP main' ;;
    *) exports_known=0 ;;
    esac
    if ! architecture_known "$arch"; then
        for_want_of part "what the program exports, by architecture: $no_architecture"
    elif [ "$exports_known" = 0 ]; then
        for_want_of part "no expected exports for $arch in check_hardening.sh's table: what the program exports is not checked"
    else
        check "$arch: exports ${expected_exports:-nothing} (nm -D)" \
            same "$(xargs -n 1 <<<"$expected_exports" | sort | xargs)" "$exports"
    fi
    # No unwinder, linked in or loaded, but on 32-bit ARM (src/platform/kernel32/
    # init_once_guard.c says why). Its weak and undefined references (w _Unwind_Resume,
    # V DW.ref.__gcc_personality_v0) are meant. A definition, even a local one that only
    # the symbol table shows, means the unwinder came in; hence the unstripped program.
    if [ "$machine" = ARM ]; then
        not_here "32-bit ARM links the unwinder in (its personality routine cannot be weak)"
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
    check "static-pie: exports nothing (nm -D)" same "" "$exports"
    ;;
*)
    fail "unknown link '$link'"
    ;;
esac

if [ "$want_relro" = 1 ]; then
    check "RELRO segment" grep -q 'GNU_RELRO' <<<"$segments"
fi
if [ "$want_now" = 1 ]; then
    check "immediate binding (BIND_NOW)" grep -Eq '\(FLAGS\).*BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic"
fi
if [ "$want_noexecstack" = 1 ]; then
    check "non-executable stack" \
        grep -Eq 'GNU_STACK([[:space:]]+[^[:space:]]+){5}[[:space:]]+RW[[:space:]]' <<<"$segments"
fi

check "the program's own functions found" grep -q '<main>:' <<<"$own"
# GetSharedEvent takes the address of a local, so -fstack-protector-strong guards it, where
# it stands or wherever it was inlined.
if [ "$want_guard" = 1 ]; then
    case $machine in
    "MIPS R3000")
        # Calls and the guard go through the GOT (a jalr t9), which objdump does not name;
        # the GOT's global entries do.
        got=$("$readelf" -AW "$program") || fail "$readelf cannot read the GOT of $program"
        check "stack protector: the guard in the GOT" grep -q '__stack_chk_guard' <<<"$got"
        check "stack protector: the failure call in the GOT" grep -q '__stack_chk_fail' <<<"$got"
        ;;
    *)
        check "stack protector in the program's code" grep -q '__stack_chk_fail' <<<"$own"
        ;;
    esac
fi

# Control-flow protection, by architecture: what the program's main starts with.
case $machine in
"Advanced Micro Devices X86-64") cfi='endbr64' ;;
"Intel 80386") cfi='endbr32' ;;
AArch64) cfi='paciasp|bti' ;;
*) cfi='' ;;
esac
if [ "$want_cfi" = 1 ] && [ -n "$cfi" ]; then
    check "control-flow protection at main's entry ($cfi)" grep -Eq "[[:space:]]($cfi)\\b" <<<"$main_entry"
elif [ "$want_cfi" = 1 ]; then
    not_here "$machine has no control-flow protection for the compiler to add"
fi

if [ "$want_fortify" = 1 ]; then
    case $compiler in
    GNU)
        # glibc's headers turn the variadic wprintf into __wprintf_chk under
        # _FORTIFY_SOURCE; a variadic function is never inlined, so the call stays.
        check "_FORTIFY_SOURCE in the program's code" grep -q '__wprintf_chk' <<<"$own"
        ;;
    Clang)
        # glibc's headers fortify a variadic call only through GCC's __builtin_va_arg_pack,
        # which Clang lacks, and wprintf is the only C library call the program's code
        # makes: Clang emits no fortified call here, so there is none to look for.
        not_here "_FORTIFY_SOURCE has no call to fortify in the program's code with Clang"
        ;;
    *)
        fail "no hardening expectations for compiler '$compiler'"
        ;;
    esac
fi

# Debian's own check, asked for what this build asks for. Its control-flow check reads x86's
# IBT property note, which the linker gives the program only where every object has it, and
# Debian 12's start-up files (crt1.o, crti.o) do not; the check above reads main's entry. It
# judges the stack protector and fortify by the program's imports, which a static program has
# none of.
if [ "$link" = static ]; then
    not_here "hardening-check reads the program's imports, and a static program has none"
elif have hardening-check "Debian's own check is not run (apt-get install devscripts)"; then
    options=(--nocfprotection)
    [ "$want_guard" = 1 ] || options+=(--nostackprotector)
    [ "$want_fortify" = 1 ] || options+=(--nofortify)
    [ "$want_relro" = 1 ] || options+=(--norelro)
    [ "$want_now" = 1 ] || options+=(--nobindnow)
    check "hardening-check ${options[*]}" hardening-check "${options[@]}" "$program"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures hardening check(s) failed for $program"
    exit 1
fi
