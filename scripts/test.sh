#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything and runs every test: the test suite, the same suite under
# the address and undefined-behaviour sanitizers, a short run of each fuzzer,
# and the Debian package installed into a scratch root and started.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
stage() { printf '\n== %s\n' "$*"; }

"$top/scripts/setup.sh"

stage "build and test"
BUILD_DIR="$top/build" "$top/scripts/build.sh"
ctest --test-dir "$top/build" --output-on-failure -j"$(nproc)"

stage "sanitizers"
"$top/scripts/sanitize.sh"

stage "fuzzers"
FUZZ_SECONDS=${FUZZ_SECONDS:-20} "$top/scripts/fuzz.sh"

stage "package"
"$top/scripts/package-test.sh"
