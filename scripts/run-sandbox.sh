#!/usr/bin/env bash
# Builds the program and starts it on a fresh sandbox: removable drives A: and
# B: with sample files and folders, and a fixed C:.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "brelvox: no display found; run this in a desktop session (DISPLAY or WAYLAND_DISPLAY unset)" >&2
    exit 1
fi
"$top/scripts/setup.sh"
BUILD_DIR="$top/build" "$top/scripts/build.sh"
sandbox=$(mktemp -d "${TMPDIR:-/tmp}/brelvox-sandbox.XXXXXX")
"$top/scripts/make-sandbox.sh" "$sandbox"
echo "brelvox: sandbox drives are in $sandbox"
exec "$top/build/app/brelvox-sandbox" "$sandbox"
