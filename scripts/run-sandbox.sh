#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the program and starts it on a fresh sandbox: removable drives A: and
# B: with sample files and folders, and a fixed C:. Only what it starts is
# built (scripts/test.sh builds everything); the sandbox goes when it ends.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "brelvox: no display found; run this in a desktop session (DISPLAY or WAYLAND_DISPLAY unset)" >&2
    exit 1
fi
"$top/scripts/setup.sh"
BUILD_DIR="$top/build" "$top/scripts/build.sh" --target brelvox-sandbox
sandbox=$(mktemp -d "${TMPDIR:-/tmp}/brelvox-sandbox.XXXXXX")
# Never across a mount a user may have made inside a sandbox drive.
trap 'rm -rf --one-file-system "$sandbox"' EXIT
"$top/scripts/make-sandbox.sh" "$sandbox"
echo "brelvox: sandbox drives are in $sandbox (removed when the program ends)"
"$top/build/app/brelvox-sandbox" "$sandbox"
