#!/usr/bin/env bash
# Spin's search of the one-time initialization's model over every interleaving: that the
# model holds, or, with a slip planted (-DSLIP), that the one check named for it rejects it.
# pan, the verifier Spin writes, exits 0 whatever it finds, so the verdict is read from
# what it prints.
# Usage: check_model.sh MODEL DIR VERDICT [SLIP]
#   MODEL    the .pml file
#   DIR      this test's own directory: spin -a writes pan.* where it runs, and pan its trail
#   VERDICT  holds: no failed assertion and no invalid end state over the whole search, and
#              no statement of the callers unreached
#            ends: no caller goes round for ever while the others take their turns (no
#              non-progress cycle under weak fairness; the model has no progress labels)
#            unfair: without weak fairness, a caller goes round for ever by the futex's early
#              returns alone, while the holder never moves: the run that fairness keeps out
#              of the search for `ends`, which would pass for nothing without it
#            sleeps: a caller sleeps for ever, an invalid end state (assertions not checked)
#            spins: a caller goes round for ever (assertions not checked)
#            any other word: the name of the property whose assertion must fail first, one
#              of the model's CHECK bits (end states not checked)
#   SLIP     the model's macro that plants the slip
set -euo pipefail
# shellcheck source-path=SCRIPTDIR
source "$(dirname "$0")/../support/common.sh"
model=$1
dir=$2
verdict=$3
slip=${4:-}

# Spin preprocesses the model with gcc, and pan is C built for this machine with it too: the
# host's compiler, whatever compiler the build uses (another architecture's, for the cross
# presets), and none of the build's flags.
need "the model is checked by Spin (apt-get install spin gcc)" spin gcc

# Assertions and end states are a safety search; cycles need pan built for them.
property=
case $verdict in
holds) build=-DSAFETY checks=() ;;
ends) build=-DNP checks=(-l -f) ;;
unfair) build=-DNP checks=(-l) ;;
sleeps) build=-DSAFETY checks=(-A) ;;
spins) build=-DNP checks=(-l -f -A) ;;
*)
    grep -Eq "^bit .*\\b$verdict\\b" "$model" || fail "the model checks no property named $verdict"
    build=-DSAFETY checks=(-E) property=$verdict
    ;;
esac
case $verdict in
holds | ends | unfair) [ -z "$slip" ] || fail "a slip is planted to be rejected, not to hold: $slip" ;;
*) [ -n "$slip" ] || fail "no slip named to be rejected" ;;
esac

# A folder of this run's own inside it: the same test may run twice at once (a test that runs
# the others, beside CTest's own run of them). Kept when the run fails, for its trail.
mkdir -p "$dir" || fail "cannot make $dir"
run=$(mktemp -d "$dir/run.XXXXXX") || fail "no folder for this run in $dir"
trap '[ $? -ne 0 ] || rm -rf "$run"' EXIT
cd "$run"
defines=()
[ -z "$slip" ] || defines=("-D$slip")
spin "${defines[@]}" -a "$model" >spin.log 2>&1 || fail "spin -a: $(cat spin.log)"
gcc -O2 "$build" -o pan pan.c >cc.log 2>&1 || fail "gcc on pan.c: $(cat cc.log)"
# A hash table of 2^22 slots (32 MB) holds the states with few conflicts.
./pan -w22 "${checks[@]}" >search.log 2>&1 || fail "pan exited $?: $(cat search.log)"

errors=$(sed -n 's/.*, errors: \([0-9][0-9]*\)$/\1/p' search.log)
[ -n "$errors" ] || fail "pan printed no error count: $(cat search.log)"
grep -E '^State-vector|states, stored|elapsed time' search.log
# Every state stored whole: a bitstate search (-DBITSTATE) may miss states, and so errors.
grep -q '^Full statespace search for:' search.log ||
    fail "not a full state-space search: $(cat search.log)"
trail=$(basename "$model").trail

if [ "$verdict" = holds ] || [ "$verdict" = ends ]; then
    if [ "$errors" != 0 ]; then
        grep '^pan:1:' search.log || true
        spin -t -p -g -k "$trail" "$model" || true
        fail "Spin found $errors error(s) in the model (the trail is above, and in $run/$trail)"
    fi
    ! grep -q 'max search depth too small' search.log ||
        fail "the search was cut short: max search depth too small (raise pan's -m)"
    ! grep -q -e 'Search not completed' -e 'reached -DMEMLIM' search.log ||
        fail "the search did not complete: $(cat search.log)"
    if [ "$verdict" = ends ]; then
        grep -Eq '^[[:space:]]*non-progress cycles[[:space:]]+\+ \(fairness enabled\)' search.log ||
            fail "pan did not search for non-progress cycles under weak fairness: $(cat search.log)"
        echo "ok: over every run that never ends, no caller goes round for ever while the" \
            "others take their turns"
        exit 0
    fi
    for check in 'assertion violations' 'invalid end states'; do
        grep -Eq "^[[:space:]]*${check}[[:space:]]+\\+" search.log ||
            fail "pan did not check $check: $(cat search.log)"
    done
    # A statement never reached checks nothing: a model whose waits, wake-ups or failures
    # could no longer happen would pass for nothing.
    unreached=$(sed -n '/^unreached in proctype caller$/,/ of [0-9]* states)$/p' search.log)
    [ -n "$unreached" ] || fail "pan printed no unreached-statement report: $(cat search.log)"
    grep -q '(0 of [0-9]* states)$' <<<"$unreached" ||
        fail "statements of the callers never reached: $unreached"
    echo "ok: over every interleaving, no assertion fails and no caller sleeps for ever;" \
        "every statement of the callers is reached"
    exit 0
fi

case $verdict in
sleeps) found='invalid end state' ;;
spins | unfair) found='non-progress cycle' ;;
*) found="assertion violated $property" ;;
esac
if [ "$verdict" = unfair ]; then
    [ "$errors" -ge 1 ] ||
        fail "without fairness, Spin finds no $found: the futex's early return is gone (search: $(cat search.log))"
fi
[ "$errors" -ge 1 ] ||
    fail "Spin accepts the model with $slip planted: no $found (search: $(cat search.log))"
grep -q "^pan:1: $found (at depth [0-9]*)$" search.log ||
    fail "Spin rejects $slip, but not with \"$found\": $(grep '^pan:1:' search.log)"
grep '^pan:1:' search.log
if [ "$verdict" = unfair ]; then
    # The cycle, each step with its line of the model: the futex's early return among them.
    early=$(grep -n 'returns early instead' "$model" | cut -d: -f1)
    [ -n "$early" ] || fail "the model has no early return marked 'returns early instead'"
    spin -t -p -k "$trail" "$model" >trail.log 2>&1 || true
    sed -n '/<<<<<START OF CYCLE>>>>>/,/^spin: trail ends/p' trail.log >cycle.log
    [ -s cycle.log ] || fail "pan's trail shows no cycle: $(cat trail.log)"
    cat cycle.log
    grep -qF "$(basename "$model"):$early " cycle.log ||
        fail "the cycle does not take the futex's early return (line $early of the model)"
    echo "ok: without weak fairness, a caller goes round for ever by early returns"
    exit 0
fi
# The state the trail ends in: who is where, and the word.
spin -t -k "$trail" "${defines[@]}" "$model" || true
echo "ok: Spin rejects the model with $slip planted: $found"
