#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package, unpacks it into a scratch root and checks what a
# user would get: the control fields, the installed files, the desktop entry
# and metainfo as installed, and the installed program itself on Xvfb: its
# window comes up, its help viewer finds the installed help, and it exits
# cleanly. Leaves the package in $PACKAGE_BUILD_DIR (default build-package/)
# and the windows' pictures in $PACKAGE_BUILD_DIR/package-test/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PACKAGE_BUILD_DIR:-$top/build-package}
app_id=example.morvale.Brelvox
# shellcheck source-path=SCRIPTDIR/.. source=tests/package/x_session.sh
. "$top/tests/package/x_session.sh"

fail() {
    echo "package-test: $*" >&2
    exit 1
}

# The part that runs on the X server: $1 the scratch root, $2 the grab tool,
# $3 where the pictures go.
gui_checks() {
    local root=$1 grab=$2 out=$3
    export XDG_RUNTIME_DIR
    XDG_RUNTIME_DIR=$(mktemp -d)
    work=$(mktemp -d)
    trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$XDG_RUNTIME_DIR" "$work"' EXIT

    # Which help file the viewer really reads: the program also knows the
    # source tree's copy, so a window alone would not prove the installed
    # one was found.
    local help_dir=$root/usr/share/brelvox/help
    inotifywait -m -e open --format '%e %f' "$help_dir" >"$work/opened" 2>"$work/inotify.err" &
    inotifywait -m -e open --format '%e %f' "$help_dir/de" >"$work/opened-de" 2>"$work/inotify-de.err" &
    local deadline=$((SECONDS + 10))
    until grep -q 'Watches established' "$work/inotify.err" && grep -q 'Watches established' "$work/inotify-de.err"; do
        [ $SECONDS -lt $deadline ] || fail "inotifywait did not start: $(cat "$work/inotify.err")"
        sleep 0.1
    done

    "$top/scripts/make-sandbox.sh" "$work/sandbox"
    local before
    before=$(cd "$work/sandbox" && find . | sort)
    "$root/usr/bin/brelvox-sandbox" "$work/sandbox" &
    local pid=$!
    local main
    main=$(xs_wait_window Brelvox 20 "$pid") || fail "the installed brelvox-sandbox showed no main window"
    grab_to "$grab" "$main" "$out/main.png"
    echo "package-test: main window $(png_size "$out/main.png") in $out/main.png"

    local help
    help=$(xs_menu_opens "$main" h c "Brelvox Help") || fail "Help > Content opened no help window"
    # A help file that cannot be found is reported in a box with the same
    # title; that box is a dialog, the help window a normal window.
    [ "$(xs_window_type "$help")" = _NET_WM_WINDOW_TYPE_NORMAL ] ||
        fail "\"Brelvox Help\" is a $(xs_window_type "$help"), not the help window"
    deadline=$((SECONDS + 10))
    until grep -qx 'OPEN BRELVOX.hlp' "$work/opened"; do
        [ $SECONDS -lt $deadline ] ||
            fail "the help window did not read $help_dir/BRELVOX.hlp (opened there: $(tr '\n' ' ' <"$work/opened"))"
        sleep 0.1
    done
    grab_to "$grab" "$help" "$out/help.png"
    echo "package-test: help window shows the installed $help_dir/BRELVOX.hlp"

    # Captions stand as they are given, with nothing of the program's added.
    local about
    about=$(xs_menu_opens "$main" h a "About Brelvox") || fail "Help > About opened no window titled exactly \"About Brelvox\""
    # OK is the only control that takes the keyboard focus: Tab leaves it
    # there, so Return closes the dialog instead of opening a link.
    xdotool windowfocus --sync "$about" key Tab
    xdotool key Return
    xs_wait_gone "$about" || fail "the About dialog did not close on Tab, Return: a link took the focus"
    # On X11 the desktop ties a window to its entry by WM_CLASS, checked below
    # for the entry's own command; the desktop file name is Wayland's tie.
    echo "package-test: the captions stand as given; Tab leaves the focus on OK"

    xs_menu_pick "$main" p x
    local status=0
    xs_wait_exit "$pid" 20 || status=$?
    [ $status -eq 0 ] || fail "brelvox-sandbox exited with status $status after Program > Exit"
    [ "$(cd "$work/sandbox" && find . | sort)" = "$before" ] ||
        fail "the sandbox changed although Clean was never pressed"
    echo "package-test: brelvox-sandbox exited with status 0 after Program > Exit"

    # What assistive tools see, on a session bus of its own with the
    # accessibility bridge on from the start.
    dbus-run-session -- "$0" --a11y "$root" "$work" || fail "the accessibility checks failed"

    # Under a German locale the installed program speaks German.
    LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 "$root/usr/bin/brelvox-sandbox" "$work/sandbox" &
    pid=$!
    main=$(xs_wait_window Brelvox 20 "$pid") || fail "brelvox-sandbox showed no main window under a German locale"
    xs_menu_opens "$main" h i "Brelvox-Hilfe" >/dev/null ||
        fail "under a German locale Hilfe > Inhalt opened no window \"Brelvox-Hilfe\""
    grep -qx 'OPEN BRELVOX.hlp' "$work/opened-de" ||
        fail "the German help window did not read $help_dir/de/BRELVOX.hlp"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "package-test: under a German locale the menus, the help window and its pages are German"

    clean_error_box "$root" "$work"

    # The desktop entry's command, run as the menu would run it. This is the
    # program on the machine's real drives, so it gets no keystrokes at all.
    local exec_line wm_class
    exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/$app_id.desktop")
    wm_class=$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/$app_id.desktop")
    local -a command
    read -r -a command <<<"$exec_line"
    PATH="$root/usr/bin:$PATH" "${command[@]}" &
    pid=$!
    main=$(xs_wait_window Brelvox 20 "$pid") || fail "the desktop entry's Exec=$exec_line showed no window"
    [ "$(xs_wm_class "$main")" = "$wm_class" ] ||
        fail "the window's WM_CLASS is \"$(xs_wm_class "$main")\", the desktop entry says StartupWMClass=$wm_class"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "package-test: Exec=$exec_line shows its window, WM_CLASS $wm_class"
}

# A clean that meets another filesystem mounted inside the drive fails: its
# error box is titled exactly "Error". Mounting needs root; others skip it.
clean_error_box() {
    local root=$1 work=$2
    if [ "$(id -u)" -ne 0 ]; then
        echo "package-test: skipped the error box's caption: mounting a tmpfs needs root"
        return 0
    fi
    "$top/scripts/make-sandbox.sh" "$work/failing"
    mkdir "$work/failing/A/MOUNTED"
    mount -t tmpfs -o size=1m brelvox-test "$work/failing/A/MOUNTED" || {
        echo "package-test: skipped the error box's caption: tmpfs mount refused"
        return 0
    }
    "$root/usr/bin/brelvox-sandbox" "$work/failing" &
    local pid=$! main box
    main=$(xs_wait_window Brelvox 20 "$pid") || { umount "$work/failing/A/MOUNTED"; fail "no main window for the failing clean"; }
    xdotool mousemove --window "$main" 5 5 windowfocus --sync "$main" key --clearmodifiers alt+c
    box=$(xs_wait_window Error) || { umount "$work/failing/A/MOUNTED"; fail "a failing clean showed no box titled exactly \"Error\""; }
    xdotool windowfocus --sync "$box" key Return
    xs_wait_gone "$box" || true
    xs_menu_pick "$main" p x
    xs_wait_exit "$pid" 20 || true
    umount "$work/failing/A/MOUNTED"
    echo "package-test: a failing clean's box is titled \"Error\""
}

# The accessibility tree of the first About dialog after the start, and of
# the help window, through AT-SPI: $1 the scratch root, $2 a scratch folder.
a11y_checks() {
    local root=$1 work=$2 main about
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    "$top/scripts/make-sandbox.sh" "$work/a11y"
    "$root/usr/bin/brelvox-sandbox" "$work/a11y" &
    a11y_pid=$!
    trap 'kill "$a11y_pid" 2>/dev/null || true' EXIT
    main=$(xs_wait_window Brelvox 20 "$a11y_pid") || fail "no main window with the accessibility bridge on"
    about=$(xs_menu_opens "$main" h a "About Brelvox") || fail "Help > About opened no dialog"
    "$top/tests/package/atspi_check.py" about brelvox-sandbox
    xdotool windowfocus --sync "$about" key Return
    xs_wait_gone "$about" || fail "the About dialog did not close on Return"
    xs_menu_opens "$main" h c "Brelvox Help" >/dev/null || fail "Help > Content opened no help window"
    "$top/tests/package/atspi_check.py" help brelvox-sandbox
    echo "package-test: assistive tools see the first About's two links and the help's links, and no window as a filler"
}

grab_to() {
    "$1" "$2" "$3" || fail "could not grab window $2"
}

if [ "${1:-}" = --a11y ]; then
    shift
    a11y_checks "$@"
    exit 0
fi
if [ "${1:-}" = --gui ]; then
    shift
    gui_checks "$@"
    exit 0
fi

"$top/scripts/setup.sh"
started=$SECONDS

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DBRELVOX_TESTS=OFF -DBRELVOX_BENCH=OFF -DBRELVOX_HELP_FROM_SOURCE=OFF -DBRELVOX_HARDENING=ON >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}"
rm -f "$build"/brelvox_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
cmake -S "$top/tests/package" -B "$build/package-test-tools" >/dev/null
cmake --build "$build/package-test-tools" >/dev/null
tools=$build/package-test-tools
grab=$tools/window-grab

debs=("$build"/brelvox_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    fail "cpack made no single brelvox_*.deb in $build"
fi
deb=${debs[0]}
echo "package-test: built $deb"

# Debian's own checks: no error and no warning; the pedantic remarks that are
# left are listed, each answered in tests/package/lintian-notes.
lintian --pedantic --info --display-level '>=pedantic' --color never "$deb" >"$build/lintian.log" 2>&1 || true
if grep -E '^[EW]: ' "$build/lintian.log"; then
    fail "lintian reports errors or warnings (all of it in $build/lintian.log)"
fi
unanswered=$(sed -n 's/^[IPX]: [^ ]*: \([^ ]*\).*/\1/p' "$build/lintian.log" | sort -u |
    grep -vxF -f <(sed -n 's/^\([a-z0-9-]*\):.*/\1/p' "$top/tests/package/lintian-notes") || true)
[ -z "$unanswered" ] || fail "lintian remarks not answered in tests/package/lintian-notes: $unanswered"
echo "package-test: lintian clean of errors and warnings; its remarks are answered"

# Every source the package is built from names its licence.
unlicensed=$(cd "$top" && git ls-files -- '*.cpp' '*.h' '*.sh' '*CMakeLists.txt' '*.cmake' 2>/dev/null |
    while read -r f; do head -n 3 "$f" | grep -q 'SPDX-License-Identifier: GPL-3.0-or-later' || echo "$f"; done)
[ -z "$unlicensed" ] || fail "sources without an SPDX licence line: $unlicensed"
echo "package-test: every source carries its SPDX licence line"

# Control fields.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = brelvox ] || fail "Package is \"$(field Package)\""
[ "$(field Version)" = "$version" ] || fail "Version is \"$(field Version)\", the project is $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is \"$(field Architecture)\""
has_relation() {
    local name=$1 package=$2
    field "$name" | tr ',' '\n' | sed 's/^ *//; s/[ (].*//' | grep -qx "$package" ||
        fail "$name lacks $package: $(field "$name")"
}
for p in libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6; do has_relation Depends "$p"; done
for p in udisks2 dosfstools exfatprogs; do has_relation Recommends "$p"; done
for p in e2fsprogs ntfs-3g; do has_relation Suggests "$p"; done
# Dependencies apt can satisfy here, checked without installing anything.
apt-get install --simulate -q "$deb" >"$build/apt-simulate.log" 2>&1 ||
    fail "apt cannot install the package: $(tail -n 5 "$build/apt-simulate.log")"
echo "package-test: control fields and dependencies are sound"

# The installed tree.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
for f in usr/bin/brelvox usr/bin/brelvox-sandbox; do
    [ -x "$root/$f" ] || fail "/$f is missing or not executable"
done
for f in usr/share/brelvox/help/BRELVOX.hlp usr/share/applications/$app_id.desktop \
    usr/share/metainfo/$app_id.metainfo.xml usr/share/man/man1/brelvox.1.gz \
    usr/share/man/man1/brelvox-sandbox.1.gz; do
    [ -s "$root/$f" ] || fail "/$f is missing or empty"
done
scalable=$root/usr/share/icons/hicolor/scalable/apps/$app_id.svg
[ -s "$scalable" ] || fail "no scalable icon $scalable"
for size in 16 32 48 64 128; do
    icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
    [ -f "$icon" ] || fail "no ${size}x${size} icon"
    [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $(png_size "$icon")"
    case $size in
    16) picture=$top/app/resources/MAINICON_16.xpm ;;
    32) picture=$top/app/resources/MAINICON_32.xpm ;;
    *) picture=$scalable ;;
    esac
    "$tools/icon-compare" "$picture" "$icon" || fail "the ${size}x${size} icon is not $(basename "$picture")"
done
for page in brelvox brelvox-sandbox; do
    gzip -t "$root/usr/share/man/man1/$page.1.gz" || fail "$page.1.gz is not a sound gzip file"
    if command -v man >/dev/null; then
        warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "man page $page.1 has warnings: $warnings"
    fi
done
echo "package-test: program, help, icons and man pages are installed"

desktop=$root/usr/share/applications/$app_id.desktop
desktop-file-validate "$desktop" || fail "the installed desktop entry does not validate"
exec_binary=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$root/usr/bin/$exec_binary" ] || fail "the desktop entry runs $exec_binary, which the package does not install"
[ "$(sed -n 's/^Icon=//p' "$desktop")" = "$app_id" ] || fail "the desktop entry's Icon is not $app_id"
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "the installed metainfo does not validate"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $app_id.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"
echo "package-test: the installed desktop entry and metainfo validate"

out=$build/package-test
mkdir -p "$out"
xvfb-run -a -s '-screen 0 1024x768x24' "$0" --gui "$root" "$grab" "$out"
echo "package-test: passed in $((SECONDS - started)) s"
