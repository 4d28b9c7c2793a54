#!/usr/bin/env bash
# The hardening decision (cmake/Hardening.cmake) at each of its branches, read off the command
# lines that configure writes. One tree, configured once, then reconfigured for each row with
# every input the decision reads given: -D, or -U to have CMake fill it anew from its default
# or from the environment; a fresh tree only for another generator. No program is built here
# (hardening.program and hardening.build_types check built ones). In each row configure's
# hardening line matches the row's, and the compile lines of the program's C source
# (init_once_guard.c) and of a C++ one (main.cpp), and its link line, carry what the row's
# hardening is:
#   project  the compile's (-fstack-protector-strong, -fstack-clash-protection) and the link's
#            (-z relro, -z now, -z noexecstack); project:LEVEL, and both compile lines
#            preprocess (-dM -E) to _FORTIFY_SOURCE LEVEL
#   link     the link's alone
#   none     none of either
# and always -fPIE (never -fPIC) on the compile lines, -pie on the link line (-static-pie
# alone for the static program), and the build-path maps on all three (under link-time
# optimisation the link compiles too).
# Usage: check_decision.sh CMAKE SOURCE_DIR C_COMPILER CXX_COMPILER COMPILER_ID
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
cmake=$1
source=$2
cc=$3
cxx=$4
compiler=$5

need "the program's command lines cannot be listed" ninja
work=$(mktemp -d) || fail "no temporary directory"
trap 'rm -rf "$work"' EXIT
# The rows give the flags; none come from the caller (a package build exports them).
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS

# A compiler whose default _FORTIFY_SOURCE is 3, as some distributions' are (Debian 12's define
# none), as a launcher: changing one needs no fresh tree.
cat >"$work/fortify3" <<'EOF'
#!/bin/sh
compiler=$1
shift
exec "$compiler" -D_FORTIFY_SOURCE=3 "$@"
EOF
chmod +x "$work/fortify3"

# Every input of the decision, at the value a row starts from: Release, AUTO, no flags of any
# configuration's (-U: CMake's defaults again), no sanitizer, the dynamic program, no launcher.
inputs=(-DCMAKE_BUILD_TYPE=Release -DSHARED_EVENT_HARDENING=AUTO -DSHARED_EVENT_SANITIZE=
        -DSHARED_EVENT_FUZZ=OFF -DSHARED_EVENT_STATIC_PIE=OFF -DCMAKE_C_FLAGS= -DCMAKE_CXX_FLAGS=
        -DCMAKE_EXE_LINKER_FLAGS= '-UCMAKE_*_FLAGS_*' -DCMAKE_C_COMPILER_LAUNCHER=
        -DCMAKE_CXX_COMPILER_LAUNCHER=)

failures=0
problem() {  # problem ROW TEXT
    echo "FAIL: $1: $2"
    failures=$((failures + 1))
}

# The tree the rows reconfigure, its generator, and what they read in it.
tree=
multi=false
target=shared-event
pie=-pie
c_source=src/platform/kernel32/init_once_guard.c
cxx_source=src/driver/main.cpp
tree() {  # tree NAME GENERATOR: a fresh tree, which the next rows reconfigure
    tree=$work/$1
    multi=false
    [ "$2" != "Ninja Multi-Config" ] || multi=true
    if ! "$cmake" -S "$source" -B "$tree" -G "$2" -DSHARED_EVENT_BUILD_TESTS=OFF \
        -DSHARED_EVENT_WERROR=ON -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
        "${inputs[@]}" >"$work/$1.log" 2>&1; then
        fail "the $1 tree does not configure: $(tail -n 5 "$work/$1.log")"
    fi
}

# configure ROW [VAR=VALUE...] -- [ARGUMENT...]: reconfigures the tree with the environment's
# VAR=VALUEs and the row's ARGUMENTs after the inputs' starting values; the log is ROW.log.
configure() {
    local row=$1 environment=()
    shift
    while [ "$1" != -- ]; do
        environment+=("$1")
        shift
    done
    shift
    env "${environment[@]}" "$cmake" -S "$source" -B "$tree" "${inputs[@]}" "$@" \
        >"$work/$row.log" 2>&1
}

# commands CONFIG: the target's command lines in CONFIG (in a single-configuration tree, the
# one it has).
commands() {
    local file=build.ninja
    ! $multi || file=build-$1.ninja
    ninja -C "$tree" -f "$file" -t commands "$target"
}

# level LINE: the _FORTIFY_SOURCE level that the compile LINE preprocesses to (none if none).
level() {
    local arguments=() argument skip=false
    eval "set -- $1"
    for argument; do
        if $skip; then
            skip=false
        elif [[ $argument =~ ^-(o|MT|MF)$ ]]; then
            skip=true
        elif [ "$argument" = -c ]; then
            arguments+=(-dM -E)
        elif [ "$argument" != -MD ]; then
            arguments+=("$argument")
        fi
    done
    (cd "$tree" && "${arguments[@]}" | sed -n 's/^#define _FORTIFY_SOURCE //p' | grep . ||
        echo none)
}

# check ROW CONFIG HARDENING: CONFIG's command lines against HARDENING (project[:LEVEL], link or
# none).
check() {
    local row=$1 in=${2:+$2: } hardening=${3%%:*} wanted='' lines line what flag got
    [[ $3 != *:* ]] || wanted=${3#*:}
    local compile=(-fstack-protector-strong -fstack-clash-protection)
    local link=('-Wl,-z,relro' '-Wl,-z,now' '-Wl,-z,noexecstack')
    local any='_FORTIFY_SOURCE|FortifySource|-fstack-protector|-fstack-clash-protection'
    any+='|-fcf-protection|-mbranch-protection|-z,?(relro|now|noexecstack)'
    local maps=("-ffile-prefix-map=$tree=." "-ffile-prefix-map=$source=.")
    lines=$(commands "$2") || { problem "$row" "no command lines for $target"; return; }
    for what in C C++ link; do
        case $what in
        C) [ -n "$c_source" ] || continue
           line=$(grep -E -- " -c [^ ]*$c_source\$" <<<"$lines") ;;
        C++) line=$(grep -E -- " -c [^ ]*$cxx_source\$" <<<"$lines") ;;
        link) line=$(grep -E -- " -o [^ ]*$target " <<<"$lines") ;;
        esac || { problem "$row" "${in}no $what line for $target"; continue; }
        local expected=() unexpected=false
        case $what/$hardening in
        link/project | link/link) expected=("${link[@]}") ;;
        link/none) unexpected=true ;;
        */project) expected=("${compile[@]}") ;;
        *) unexpected=true ;;
        esac
        for flag in "${expected[@]}"; do
            [[ $line == *"$flag"* ]] || problem "$row" "${in}$what line without $flag: $line"
        done
        if $unexpected && got=$(grep -Eo -- "$any" <<<"$line"); then
            problem "$row" "${in}$what line with $(xargs <<<"$got") ($hardening): $line"
        fi
        for flag in "${maps[@]}"; do
            [[ $line == *" $flag "* ]] || problem "$row" "${in}$what line without $flag: $line"
        done
        if [ "$what" = link ]; then
            [[ $line == *" $pie "* && ($pie == -pie || $line != *' -pie '*) ]] ||
                problem "$row" "${in}link line not $pie alone: $line"
            continue
        fi
        [[ $line == *' -fPIE '* && $line != *-fPIC* ]] ||
            problem "$row" "${in}$what line not -fPIE alone: $line"
        [ -n "$wanted" ] || continue
        got=$(level "$line")
        [ "$got" = "$wanted" ] ||
            problem "$row" "${in}$what line's _FORTIFY_SOURCE is $got, not $wanted"
    done
}

# row ROW HARDENING LINE [VAR=VALUE...] -- [ARGUMENT...]: configured so, the hardening line is
# one matching the regular expression LINE, and the command lines are HARDENING's; in a
# multi-configuration tree HARDENING is CONFIG=HARDENING for each configuration checked.
row() {
    local row=$1 hardening=$2 wanted=$3 lines before=$failures each
    shift 3
    if ! configure "$row" "$@"; then
        problem "$row" "configure failed: $(tail -n 5 "$work/$row.log")"
        return
    fi
    lines=$(grep '^-- shared-event hardening: ' "$work/$row.log" || true)
    if [ "$(grep -c . <<<"$lines")" -ne 1 ] || ! grep -Eq -- "$wanted" <<<"$lines"; then
        problem "$row" "configure's hardening line is not one matching '$wanted': ${lines:-none}"
    fi
    for each in $hardening; do
        if $multi; then
            check "$row" "${each%%=*}" "${each#*=}"
        else
            check "$row" "" "$each"
        fi
    done
    [ "$failures" -ne "$before" ] || echo "ok:  $row ($hardening): ${lines#-- shared-event }"
}

# refused ROW VALUE: configure stops for SHARED_EVENT_HARDENING=VALUE, and says what it takes.
refused() {
    if configure "$1" -- -DSHARED_EVENT_HARDENING="$2"; then
        problem "$1" "configure takes SHARED_EVENT_HARDENING='$2'"
    elif ! tr -s ' \n' ' ' <"$work/$1.log" |
        grep -q "SHARED_EVENT_HARDENING is AUTO .*not '$2'"; then
        problem "$1" "configure stops without saying why: $(tail -n 5 "$work/$1.log")"
    else
        echo "ok:  $1: '$2' refused"
    fi
}

# compiles ROW: the C and the C++ object compile (warnings as errors, as the tree's are).
compiles() {
    local objects
    objects=$(commands "" | grep -E " -c [^ ]*($c_source|$cxx_source)\$" |
        grep -Eo ' -o [^ ]+' | cut -c5-)
    # shellcheck disable=SC2086 # one object a word
    if ninja -C "$tree" $objects >"$work/$1.build.log" 2>&1; then
        echo "ok:  $1 compiles under -Werror"
    else
        problem "$1" "does not compile: $(grep -m 3 -E 'error|warning' "$work/$1.build.log")"
    fi
}

on='on: no packager flags given'
link_alone() {  # link_alone CONFIG [WHY]
    echo "on \\(at the link alone in $1: it does not optimise\\): ${2:-no packager flags}"
}
given() { echo "off: the packager gave flags \\($1\\)"; }
beside() { echo "SHARED_EVENT_HARDENING=$1, beside the packager.s flags \\($2\\)"; }

tree single Ninja

# The configurations, the packager's flags of each kind and where they come from.
row release project:2 "$on" --
row relwithdebinfo project "$on" -- -DCMAKE_BUILD_TYPE=RelWithDebInfo
row minsizerel project "$on" -- -DCMAKE_BUILD_TYPE=MinSizeRel
row release-lowercase project "$on" -- -DCMAKE_BUILD_TYPE=release
row debug link "$(link_alone Debug)" -- -DCMAKE_BUILD_TYPE=Debug
row none link "$(link_alone None)" -- -DCMAKE_BUILD_TYPE=None
row debug-given none "$(given CMAKE_CXX_FLAGS=-O2)" -- -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS=-O2
row none-given none "$(given CMAKE_CXX_FLAGS=-O2)" -- -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS=-O2
row debug-given-on link "$(link_alone Debug "$(beside ON CMAKE_CXX_FLAGS=-O2)")" -- \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O2 -DSHARED_EVENT_HARDENING=ON
row none-given-on project "on: $(beside ON CMAKE_CXX_FLAGS=-O2)" -- -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_FLAGS=-O2 -DSHARED_EVENT_HARDENING=ON
row none-on link "$(link_alone None 'SHARED_EVENT_HARDENING=ON$')" -- -DCMAKE_BUILD_TYPE=None \
    -DSHARED_EVENT_HARDENING=ON
for variable in CMAKE_C_FLAGS CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS; do
    row "$variable" none "$(given "$variable=-O2")" -- "-D$variable=-O2"
done
for variable in CMAKE_C_FLAGS_RELEASE CMAKE_CXX_FLAGS_RELEASE CMAKE_EXE_LINKER_FLAGS_RELEASE; do
    row "$variable" none "$(given "$variable=-O2")" -- "-D$variable=-O2"
done
row CMAKE_CXX_FLAGS_NONE none "$(given CMAKE_CXX_FLAGS_NONE=-O2)" -- -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_FLAGS_NONE=-O2
row another-configs-flags project "$on" -- -DCMAKE_CXX_FLAGS_DEBUG=-Og \
    -DCMAKE_EXE_LINKER_FLAGS_DEBUG=-Wl,-O1
row blank-flags project "$on" -- '-DCMAKE_C_FLAGS= ' '-DCMAKE_CXX_FLAGS=  '
for variable in CFLAGS:CMAKE_C_FLAGS CXXFLAGS:CMAKE_CXX_FLAGS LDFLAGS:CMAKE_EXE_LINKER_FLAGS; do
    row "${variable%:*}" none "$(given "${variable#*:}=-O2")" "${variable%:*}=-O2" -- \
        "-U${variable#*:}"
done
# A flag from the environment that a later -D clears is gone.
row CXXFLAGS-cleared project "$on" CXXFLAGS=-O2 -- -DCMAKE_CXX_FLAGS=

# The option, in each of its spellings: the true ones beside a packager's flags, where AUTO
# would add nothing, the false ones without, where AUTO would add all.
for value in ON on Yes TRUE true y Y 1; do
    row "option-$value" project "on: $(beside "$value" CMAKE_CXX_FLAGS=-O2)" -- \
        -DSHARED_EVENT_HARDENING="$value" -DCMAKE_CXX_FLAGS=-O2
done
for value in OFF off No FALSE false n N 0; do
    row "option-$value" none "off: SHARED_EVENT_HARDENING=$value\$" -- \
        -DSHARED_EVENT_HARDENING="$value"
done
for value in AUTO auto Auto; do
    row "option-$value" project "$on" -- -DSHARED_EVENT_HARDENING="$value"
done
row option-empty project 'on: SHARED_EVENT_HARDENING empty, so AUTO: no packager flags given' -- \
    -DSHARED_EVENT_HARDENING=
row option-empty-given none \
    "SHARED_EVENT_HARDENING empty, so AUTO: the packager gave flags \\(CMAKE_CXX_FLAGS=-O2\\)" -- \
    -DSHARED_EVENT_HARDENING= -DCMAKE_CXX_FLAGS=-O2
for value in maybe 2 IGNORE; do
    refused "option-$value" "$value"
done

# _FORTIFY_SOURCE: the project's level never lowers the compiler's or the packager's.
row fortify-3-by-default project:3 "$on" -- -DCMAKE_C_COMPILER_LAUNCHER="$work/fortify3" \
    -DCMAKE_CXX_COMPILER_LAUNCHER="$work/fortify3"
row fortify-3-given-on project:3 \
    "on: $(beside ON "CMAKE_C_FLAGS=-O2 -D_FORTIFY_SOURCE=3, CMAKE_CXX_FLAGS")" -- \
    -DSHARED_EVENT_HARDENING=ON '-DCMAKE_C_FLAGS=-O2 -D_FORTIFY_SOURCE=3' \
    '-DCMAKE_CXX_FLAGS=-O2 -D_FORTIFY_SOURCE=3' && compiles fortify-3-given-on
row fortify-1-given-on project:2 \
    "on: $(beside ON "CMAKE_C_FLAGS=-O2 -D_FORTIFY_SOURCE=1, CMAKE_CXX_FLAGS")" -- \
    -DSHARED_EVENT_HARDENING=ON '-DCMAKE_C_FLAGS=-O2 -D_FORTIFY_SOURCE=1' \
    '-DCMAKE_CXX_FLAGS=-O2 -D_FORTIFY_SOURCE=1' && compiles fortify-1-given-on

# The static program is linked -static-pie in place of -pie; hardened as the dynamic one.
pie=-static-pie
row static-pie project "$on" -- -DSHARED_EVENT_STATIC_PIE=ON
pie=-pie

# Sanitizer builds harden the link alone.
row sanitizer link 'on \(at the link alone: a sanitizer build\)' -- -DSHARED_EVENT_SANITIZE=address

# The fuzz tree (Clang's) is a sanitizer build: the link alone. It builds the layer and its
# fuzz targets alone, C++ all.
if [ "$compiler" = Clang ]; then
    target=widen_fuzz c_source='' cxx_source=tests/fuzz/widen_fuzz.cpp
    row fuzz link 'on \(at the link alone: a sanitizer build\)' -- -DSHARED_EVENT_FUZZ=ON
    target=shared-event c_source=src/platform/kernel32/init_once_guard.c
    cxx_source=src/driver/main.cpp
else
    not_here "fuzz: the fuzz tree is Clang's"
fi

# A multi-configuration tree decides for each of its configurations, and reads the flags of
# each of them.
tree multi "Ninja Multi-Config"
row multi "Release=project RelWithDebInfo=project Debug=link" \
    'on \(at the link alone in Debug: it does not optimise\): no packager flags' --
row multi-debug-given "Release=none Debug=none" "$(given CMAKE_CXX_FLAGS_DEBUG=-Og)" -- \
    -DCMAKE_CXX_FLAGS_DEBUG=-Og

[ "$failures" -eq 0 ] || exit 1
