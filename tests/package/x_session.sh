# SPDX-License-Identifier: GPL-3.0-or-later
# Shell functions that drive the program's windows on an X server (Xvfb) from
# shellcheck shell=bash
# outside: find a window by its title, use its menus by keyboard, grab it.
# Sourced by scripts/package-test.sh and scripts/screenshot.sh.

# Prints the id of the visible window titled exactly $1, waiting up to $2 s.
# With $3, only a window of that process counts: one that an earlier program
# left behind may still be on the screen for a moment after it ended.
xs_wait_window() {
    local title=$1 deadline=$((SECONDS + ${2:-20})) id
    local -a owner=()
    [ -z "${3:-}" ] || owner=(--all --pid "$3")
    while [ $SECONDS -lt "$deadline" ]; do
        id=$(xdotool search "${owner[@]}" --onlyvisible --name "^${title}\$" 2>/dev/null | head -n1) || true
        if [ -n "$id" ]; then
            printf '%s\n' "$id"
            return 0
        fi
        sleep 0.1
    done
    echo "no window titled \"$title\" appeared within ${2:-20} s" >&2
    return 1
}

# Waits up to $2 s for window $1 to be hidden or destroyed.
xs_wait_gone() {
    local window=$1 deadline=$((SECONDS + ${2:-10}))
    while xwininfo -id "$window" 2>/dev/null | grep -q 'Map State: IsViewable'; do
        if [ $SECONDS -ge "$deadline" ]; then
            echo "window $window is still shown after ${2:-10} s" >&2
            return 1
        fi
        sleep 0.1
    done
}

# Waits up to $1 s for a drop-down menu to be shown. Once it is on the screen,
# the program sends every keystroke to it. A menu is told by its override-
# redirect window: Qt names its type only the first time a menu is shown.
xs_wait_menu() {
    local deadline=$((SECONDS + ${1:-10})) id
    while [ $SECONDS -lt "$deadline" ]; do
        for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
            xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' && return 0
        done
        sleep 0.1
    done
    return 1
}

# Opens menu Alt+$2 of window $1, picks item $3 and waits for the window
# titled $4. Without a window manager keystrokes go to the focused window,
# which may not have the focus yet when Alt comes, so it tries a few times.
xs_menu_opens() {
    local window=$1 menu=$2 item=$3 title=$4 id
    for _ in 1 2 3; do
        xdotool mousemove --window "$window" 5 5 windowfocus --sync "$window"
        xdotool key --clearmodifiers "alt+$menu"
        if ! xs_wait_menu 10; then
            xdotool key Escape Escape
            continue
        fi
        xdotool key --clearmodifiers "$item"
        if id=$(xs_wait_window "$title" 5 2>/dev/null); then
            printf '%s\n' "$id"
            return 0
        fi
        xdotool key Escape Escape
    done
    echo "menu Alt+$menu, $item did not open \"$title\"" >&2
    return 1
}

# Picks item $3 of menu Alt+$2 in window $1 without waiting for what it does.
xs_menu_pick() {
    xdotool mousemove --window "$1" 5 5 windowfocus --sync "$1"
    xdotool key --clearmodifiers "alt+$2"
    xs_wait_menu 10 || {
        echo "menu Alt+$2 of window $1 did not open within 10 s" >&2
        return 1
    }
    xdotool key --clearmodifiers "$3"
}

# Waits up to $2 s for process $1 to end and returns its exit status; a
# process still running then is killed and reported.
xs_wait_exit() {
    local pid=$1 deadline=$((SECONDS + ${2:-20}))
    while kill -0 "$pid" 2>/dev/null; do
        if [ $SECONDS -ge "$deadline" ]; then
            echo "process $pid did not end within ${2:-20} s; killing it" >&2
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            return 124
        fi
        sleep 0.1
    done
    local status=0
    wait "$pid" || status=$?
    return "$status"
}

# The "class" half of a window's WM_CLASS.
xs_wm_class() {
    xprop -id "$1" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p'
}

# How many windows the program $1 has that carry no title of their own (Qt
# names them after the program): its popup menus, and its hidden leader.
xs_unnamed_windows() {
    xwininfo -root -tree | grep -c "^ *0x[0-9a-f]* \"$1\": " || true
}

# The window's _NET_WM_WINDOW_TYPE, e.g. _NET_WM_WINDOW_TYPE_NORMAL.
xs_window_type() {
    xprop -id "$1" _NET_WM_WINDOW_TYPE | sed -n 's/^.* = \([A-Z_]*\).*$/\1/p'
}

# Width and height of a PNG file, read from its header.
png_size() {
    [ "$(od -An -tx1 -N8 "$1" | tr -d ' \n')" = 89504e470d0a1a0a ] || {
        echo "$1 is not a PNG file" >&2
        return 1
    }
    od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4 "x" $5*16777216 + $6*65536 + $7*256 + $8 }'
}
