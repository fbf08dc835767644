#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Lists the test functions that skipped in the last CTest run of a build tree
# (CTest counts them as passed), one line each with its reason. With CI=true,
# a skip is a failure unless its reason is one that holds on a sound CI
# machine too: CI has root, FUSE, loop devices, udevd and udisksd, so a test
# of those parts that skips there means a broken set-up. Exits 1 then.
# Usage: test-skips.sh BUILD_DIR [LABEL]
set -euo pipefail
build=$1
label=${2:-$(basename "$build")}
log=$build/Testing/Temporary/LastTest.log

# Skips that say something about this machine, not about a missing part.
expected_on_ci=(
    'permissions do not hold for root'
    'this kernel mounts FAT: no refused mount to see'
    'this tmpfs keeps no access lists'
    'no second filesystem for a home folder'
)

[ -f "$log" ] || { echo "test-skips: no CTest log in $build" >&2; exit 1; }
# "N/M Test: layer/tst_name" opens each test's output in the log; Qt Test
# writes "SKIP   : Class::function(row) reason".
skips=$(awk '/^[0-9]+\/[0-9]+ Test: / { test = $3 }
    /^SKIP   : / { sub(/^SKIP   : /, ""); print test ": " $0 }' "$log")
[ -n "$skips" ] || { echo "test-skips: $label: no test function skipped"; exit 0; }

failing=0
while IFS= read -r line; do
    verdict=skipped
    if [ "${CI:-}" = true ]; then
        verdict="FAILED (a skip under CI)"
        for reason in "${expected_on_ci[@]}"; do
            case $line in *"$reason"*) verdict=skipped ;; esac
        done
        [ "$verdict" = skipped ] || failing=$((failing + 1))
    fi
    echo "test-skips: $label: $verdict: $line"
done <<<"$skips"
if [ $failing -gt 0 ]; then
    echo "test-skips: $label: $failing test functions skipped under CI=true; the machine lacks a part they test" >&2
    exit 1
fi
