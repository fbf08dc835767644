#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Pictures of the real program for the README: its main window on a fresh
# sandbox (docs/screenshot-main.png) and its About dialog
# (docs/screenshot-about.png), taken on Xvfb, so without window borders.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
# shellcheck source-path=SCRIPTDIR/.. source=tests/package/x_session.sh
. "$top/tests/package/x_session.sh"

fail() {
    echo "screenshot: $*" >&2
    exit 1
}

if [ "${1:-}" = --gui ]; then
    grab=$2
    export XDG_RUNTIME_DIR
    XDG_RUNTIME_DIR=$(mktemp -d)
    sandbox=$(mktemp -d)
    trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$XDG_RUNTIME_DIR" "$sandbox"' EXIT
    "$top/scripts/make-sandbox.sh" "$sandbox"
    "$build/app/brelvox-sandbox" "$sandbox" &
    pid=$!
    main=$(xs_wait_window Brelvox) || fail "the program showed no main window"
    # Let the first paint finish before the picture is taken.
    sleep 0.5
    "$grab" "$main" "$top/docs/screenshot-main.png" || fail "could not grab the main window"
    about=$(xs_menu_opens "$main" h a "About Brelvox") || fail "Help > About opened no About dialog"
    sleep 0.5
    "$grab" "$about" "$top/docs/screenshot-about.png" || fail "could not grab the About dialog"
    # OK has the focus.
    xdotool mousemove --window "$about" 5 5 windowfocus --sync "$about" key Return
    xs_wait_gone "$about" || fail "the About dialog did not close on Return"
    xs_menu_pick "$main" p x
    xs_wait_exit "$pid" 20 || fail "the program did not exit cleanly"
    exit 0
fi

"$top/scripts/setup.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target brelvox-sandbox -j"$(nproc)"
cmake -S "$top/tests/package" -B "$build/package-test-tools" >/dev/null
cmake --build "$build/package-test-tools" --target window-grab >/dev/null
mkdir -p "$top/docs"
xvfb-run -a -s '-screen 0 1024x768x24' "$0" --gui "$build/package-test-tools/window-grab"
echo "screenshot: docs/screenshot-main.png $(png_size "$top/docs/screenshot-main.png"), docs/screenshot-about.png $(png_size "$top/docs/screenshot-about.png")"
