#!/usr/bin/env bash
# The skip helpers as a test meets them: for want of a tool, a git work tree or the Debian
# architecture, common.sh's helpers skip (77) or leave a part out ("none:"), and fail (1),
# with the same cause, under SHARED_EVENT_REQUIRE_TOOLS=1; a part that cannot apply says so
# and never fails. The C++ helper (skips.h), seen through the system-call audit without
# strace, where the build has the audit. And no test decides a skip of its own: GTEST_SKIP,
# exit 77 and the helpers' words appear nowhere else.
# Usage: check_skips.sh SOURCE_DIR [END_TO_END_TEST]
set -euo pipefail
source "$(dirname "$0")/common.sh"
source_dir=$1
end_to_end_test=${2:-}
work=$(mktemp -d) || fail "no temporary directory"
trap 'rm -rf "$work"' EXIT
common=$source_dir/tests/support/common.sh

# Runs the shell COMMAND with common.sh sourced, REQUIRED the variable's value; expects STATUS
# and a line of output matching LINE.
expect() {  # expect REQUIRED STATUS LINE COMMAND
    local required=$1 status=$2 line=$3 command=$4 out got=0
    out=$(SHARED_EVENT_REQUIRE_TOOLS=$required SHARED_EVENT_NO_DEB_ARCH="the reason" \
        bash -c "source '$common'; $command" 2>&1) || got=$?
    [ "$got" = "$status" ] || fail "'$command' with SHARED_EVENT_REQUIRE_TOOLS='$required' exited $got, not $status: $out"
    grep -Eq -- "$line" <<<"$out" ||
        fail "'$command' with SHARED_EVENT_REQUIRE_TOOLS='$required' printed no line like '$line': $out"
}

missing=no-such-tool-shared-event
note='\(SHARED_EVENT_REQUIRE_TOOLS=1: what a test needs and lacks is a failure\)$'
for required in "" 0; do
    expect "$required" 77 "^SKIP: $missing not found: why$" "need why $missing"
    expect "$required" 0 "^none: $missing not found: why$" "have $missing why || echo left out"
    expect "$required" 77 "^SKIP: why$" "skip why"
    expect "$required" 0 "^ok$" "fail_if_required $missing why; echo ok"
    expect "$required" 0 "^none: .*: the reason$" \
        "architecture_known '' || for_want_of part \"\$no_architecture\""
    expect "$required" 77 "^SKIP: $work is not a git work tree" "copy_sources $work $work/copy"
done
expect 1 1 "^FAIL: $missing not found: why $note" "need why $missing"
expect 1 1 "^FAIL: $missing not found: why $note" "have $missing why || echo left out"
expect 1 1 "^FAIL: why $note" "skip why"
expect 1 1 "^FAIL: $missing not found: why $note" "fail_if_required $missing why"
expect 1 1 "^FAIL: configure named no Debian architecture for the program: the reason $note" \
    "architecture_known ''"
expect 1 1 "^FAIL: $work is not a git work tree" "copy_sources $work $work/copy"
expect 1 0 "^ok$" "need why bash; have bash why; architecture_known amd64; echo ok"
for required in "" 1; do
    expect "$required" 0 "^n/a: why$" "not_here why"
done
echo "ok: common.sh skips, leaves out and fails as SHARED_EVENT_REQUIRE_TOOLS says"

if [ -n "$end_to_end_test" ]; then
    # A PATH without strace, the program's only way to it.
    audit() {  # audit REQUIRED: the audit's Pipe row, its status and output in $work/audit.*
        local status=0
        env PATH=/nonexistent SHARED_EVENT_REQUIRE_TOOLS="$1" "$end_to_end_test" \
            --gtest_filter='*SystemAudit*/Pipe' >"$work/audit.out" 2>&1 || status=$?
        echo "$status" >"$work/audit.status"
    }
    audit ""
    if [ "$(cat "$work/audit.status")" != 0 ] ||
        ! grep -q '^\[  SKIPPED \] .*SystemAudit' "$work/audit.out"; then
        fail "the audit without strace did not skip: $(cat "$work/audit.out")"
    fi
    audit 1
    if [ "$(cat "$work/audit.status")" != 1 ] ||
        ! grep -Eq "^strace not found on PATH: .*$note" "$work/audit.out"; then
        fail "the audit without strace did not fail with its cause under" \
            "SHARED_EVENT_REQUIRE_TOOLS=1: $(cat "$work/audit.out")"
    fi
    echo "ok: skips.h skips the audit without strace, and fails it with the cause where every tool is required"
fi

# Every skip through the helpers: no other GTEST_SKIP, exit 77, "SKIP:" or "none:" line.
bypasses=$(cd "$source_dir" && grep -rnE 'GTEST_SKIP|exit 77|"(SKIP|none):' tests bench tools \
    --exclude=skips.h --exclude=common.sh --exclude=check_skips.sh --exclude='skip_reasons*' \
    --exclude-dir=corpus) || true
[ -z "$bypasses" ] || fail "skips that do not go through tests/support/skips.h or common.sh:
$bypasses"
echo "ok: every skip goes through skips.h or common.sh"
