#!/bin/sh
# Fills DIR with links to every program on PATH but the named ones, for a PATH without them.
# Usage: path_without.sh DIR PROGRAM...
set -eu
dir=$1
shift
mkdir -p "$dir"
old_ifs=$IFS
IFS=:
for bin in $PATH; do
    IFS=$old_ifs
    [ -d "$bin" ] || continue
    for program in "$bin"/*; do
        name=${program##*/}
        for hidden in "$@"; do
            [ "$name" != "$hidden" ] || continue 2
        done
        [ -e "$dir/$name" ] || [ ! -x "$program" ] || ln -s "$program" "$dir/$name"
    done
done
