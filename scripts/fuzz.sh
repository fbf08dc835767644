#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets in fuzz/ with clang into build-fuzz/ (or
# $BUILD_DIR) and runs each for FUZZ_SECONDS (20) at once, starting from its
# seeds in fuzz/corpus/. Fails when any target crashes or breaks a property;
# the input that did it is kept in build-fuzz/artifacts/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build-fuzz}
seconds=${FUZZ_SECONDS:-20}
"$top/scripts/setup.sh"

cmake -S "$top/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

targets=()
for seeds in "$top"/fuzz/corpus/*/; do
    targets+=("$(basename "$seeds")")
done

mkdir -p "$build/artifacts" "$build/logs"
pids=()
for t in "${targets[@]}"; do
    # New inputs go to the build folder's corpus; the seeds in the tree stay as they are.
    mkdir -p "$build/corpus/$t"
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
        "$build/corpus/$t" "$top/fuzz/corpus/$t" >"$build/logs/$t.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    if wait "${pids[$i]}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$t.log")
        echo "fuzz_$t: no fault in ${runs:-?} runs"
    else
        failed=1
        echo "fuzz_$t: FAILED; log $build/logs/$t.log" >&2
        grep -E 'ERROR:|property broken|runtime error|Test unit written' "$build/logs/$t.log" >&2 || true
        echo "  replay: $build/fuzz_$t <artifact>" >&2
    fi
done
exit "$failed"
