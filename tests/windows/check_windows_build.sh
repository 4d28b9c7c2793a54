#!/usr/bin/env bash
# Compile-checks the program's own code (src/driver/, src/shared_event/) for its real target,
# 32-bit x86 Windows: configures the build's WIN32 branch with clang-cl against the stand-in
# headers in tests/windows/include, compiles it (no link, so no import library is needed) and
# checks the objects with llvm-nm: they must take from the platform exactly the three KERNEL32
# functions, imported and stdcall, and the runtime's cdecl wprintf, and the initialization
# callback must be stdcall. The toolchain file picks the LLVM (clang-cl, llvm-lib, llvm-rc,
# llvm-nm, all of one version); this reads what it picked from the configured tree. Exits
# non-zero on any mismatch, saying what.
# Usage: tests/windows/check_windows_build.sh [build-dir]   (default: build/windows)
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/../.."
build=${1:-build/windows}

fail() {
    echo "windows check: FAIL: $*" >&2
    exit 1
}

command -v ninja >/dev/null || fail "ninja not found (package ninja-build)"

# What the code takes from outside itself: KERNEL32's functions through their import-table
# pointers (stdcall: _name@argument-bytes), the C runtime's wprintf by its plain cdecl name.
expected_imports=(
    __imp__CreateEventW@16
    __imp__GetLastError@0
    __imp__InitOnceExecuteOnce@16
    _wprintf
)
# What the compiler itself may call on its own, not the program: the /GS stack-cookie check.
known_helpers=(
    ___security_cookie
    @__security_check_cookie@4
)

if ! log=$(cmake --fresh -S . -B "$build" -G Ninja --toolchain tests/windows/i686-pc-windows-msvc.cmake \
               -DCMAKE_BUILD_TYPE=Release -DSHARED_EVENT_WERROR=ON 2>&1); then
    printf '%s\n' "$log" >&2
    fail "configure failed"
fi
nm=$(sed -n 's/^SHARED_EVENT_WINDOWS_NM:INTERNAL=//p' "$build/CMakeCache.txt")
[ -x "${nm:-}" ] || fail "the configured tree names no llvm-nm (SHARED_EVENT_WINDOWS_NM)"

# The warnings must be the MSVC front end's own, as errors: any GNU-only flag would mean the
# build's Linux branch had been taken.
commands=$(grep '"command"' "$build/compile_commands.json") ||
    fail "$build/compile_commands.json has no command line"
compiler=$(head -n 1 <<<"$commands" | sed 's/^ *"command": "\([^ ]*\) .*/\1/')
[[ $(basename "$compiler") == clang-cl* ]] || fail "the compile commands do not run clang-cl: $compiler"
without=$(grep -v ' /W4 ' <<<"$commands"; grep -v ' /WX ' <<<"$commands" || true)
if [ -n "$without" ] || grep -q -e ' -W' -e ' -f' <<<"$commands"; then
    printf '%s\n' "$commands" >&2
    fail "the compile commands do not carry /W4 /WX alone"
fi

# Every object the build compiles, and the one library; the program itself is not linked.
mapfile -t objects < <(ninja -C "$build" -t targets all | sed -n 's/^\(.*\.obj\): CXX_COMPILER_.*/\1/p')
[ ${#objects[@]} -gt 0 ] || fail "the build has no objects to compile"
ninja -C "$build" --quiet shared_event "${objects[@]}" || fail "compile failed"
objects=("${objects[@]/#/$build/}")

symbols() {
    local listed
    listed=$("$nm" --format=just-symbols "$@" "${objects[@]}") || fail "$nm cannot read the objects" >&2
    grep -v -e '^$' -e ':$' <<<"$listed" | sort -u
}
defined=$(symbols --defined-only --extern-only) || exit 1
undefined=$(symbols --undefined-only) || exit 1
imports=$(comm -23 <(echo "$undefined") <(echo "$defined") |
          grep -vxF -f <(printf '%s\n' "${known_helpers[@]}") || true)
expected=$(printf '%s\n' "${expected_imports[@]}" | sort)
if [ "$imports" != "$expected" ]; then
    echo "missing:    $(comm -13 <(echo "$imports") <(echo "$expected") | xargs)" >&2
    echo "unexpected: $(comm -23 <(echo "$imports") <(echo "$expected") | xargs)" >&2
    fail "the objects' imports differ from the expected ones"
fi

callback=$(grep '^?InitSharedEventFn@@' <<<"$defined" || true)
[ -n "$callback" ] || fail "InitSharedEventFn is not defined"
[[ $callback == '?InitSharedEventFn@@YG'* ]] || fail "InitSharedEventFn is not stdcall (YG): $callback"
grep -qx _wmain <<<"$defined" || fail "wmain is not defined under its C name _wmain"

echo "windows check: compiled for i686-pc-windows-msvc with $compiler /W4 /WX, not linked:"
printf '  %s\n' "${objects[@]#"$build"/}"
echo "windows check: imports exactly: $(xargs <<<"$imports")"
echo "windows check: compiler helpers left aside: $(comm -12 <(echo "$undefined") \
    <(printf '%s\n' "${known_helpers[@]}" | sort) | xargs)"
echo "windows check: InitSharedEventFn is stdcall: $callback"
echo "windows check: wmain is unmangled: _wmain"
echo "windows check: OK"
