#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything and runs every test: the test suite, the same suite under
# the address and undefined-behaviour sanitizers, a short run of each fuzzer,
# and the Debian package installed into a scratch root and started.
# Stops at the first stage that fails, and ends with one line per stage
# (passed, failed or not run) and the test functions that skipped, with their
# reasons. With CI=true a skip is a failure (scripts/test-skips.sh says which
# are not).
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

stages=("setup" "build and test" "sanitizers" "fuzzers" "package")
declare -A outcome
for s in "${stages[@]}"; do outcome[$s]="not run"; done
skip_lines=()

summary() {
    printf '\n== summary\n'
    for s in "${stages[@]}"; do
        printf '%-16s %s\n' "$s" "${outcome[$s]}"
    done
    if [ ${#skip_lines[@]} -gt 0 ]; then
        printf '%s\n' "${skip_lines[@]}"
    fi
}

# Runs stage $1 with the command that follows; on failure prints the table
# and exits with the stage's status.
run_stage() {
    local name=$1
    shift
    printf '\n== %s\n' "$name"
    local status=0
    "$@" || status=$?
    if [ $status -eq 0 ]; then
        outcome[$name]=passed
        return 0
    fi
    outcome[$name]="FAILED (status $status)"
    summary
    echo "test.sh: stage \"$name\" failed; the stages after it did not run" >&2
    exit "$status"
}

# The suite in build tree $1, then its skips: CTest counts a skip as a pass.
suite() {
    local build=$1 status=0 skips
    shift
    rm -f "$build/Testing/Temporary/LastTest.log"
    "$@" || status=$?
    # A build that failed ran no test.
    [ -f "$build/Testing/Temporary/LastTest.log" ] || return "$status"
    if ! skips=$("$top/scripts/test-skips.sh" "$build"); then
        [ "$status" -ne 0 ] || status=1
    fi
    while IFS= read -r line; do
        [ -n "$line" ] && skip_lines+=("$line")
    done <<<"$skips"
    return "$status"
}

build_and_test() {
    BUILD_DIR="$top/build" "$top/scripts/build.sh" &&
        ctest --test-dir "$top/build" --output-on-failure -j"$(nproc)"
}

run_stage "setup" "$top/scripts/setup.sh"
run_stage "build and test" suite "$top/build" build_and_test
run_stage "sanitizers" suite "$top/build-asan" "$top/scripts/sanitize.sh"
run_stage "fuzzers" env FUZZ_SECONDS="${FUZZ_SECONDS:-20}" "$top/scripts/fuzz.sh"
run_stage "package" "$top/scripts/package-test.sh"
summary
