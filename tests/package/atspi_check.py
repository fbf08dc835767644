#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Reads the program's accessibility tree as assistive tools see it (AT-SPI)
# and checks one window of it:
#   atspi_check.py about APP   the About dialog: a dialog, two links that can
#                              be pressed, a named picture
#   atspi_check.py help APP    the help window: a window whose page's links
#                              can be pressed, and pressing one opens its page
# Both also check that none of the program's windows is a "filler". Prints
# the window's tree; exits 1 with the reason when a check fails.
import sys
import time

import pyatspi


def fail(why):
    print(f"atspi-check: {why}", file=sys.stderr)
    sys.exit(1)


def actions(acc):
    try:
        action = acc.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def children(acc):
    return [c for c in (acc.getChildAtIndex(i) for i in range(acc.childCount)) if c]


def walk(acc):
    yield acc
    for child in children(acc):
        yield from walk(child)


def show(acc, depth=0):
    print(f"atspi-check: {'  ' * depth}{acc.getRoleName()} {acc.name!r} {actions(acc)}")
    for child in children(acc):
        show(child, depth + 1)


def wait_for(what, find, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = find()
        if found:
            return found
        time.sleep(0.2)
    fail(f"no {what} within {seconds} s")


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    return next((a for a in children(desktop) if a.name == name), None)


def window(app, title):
    return next((w for w in children(app) if w.name == title), None)


def no_fillers(app):
    fillers = [w.name for w in children(app) if w.getRole() == pyatspi.ROLE_FILLER]
    if fillers:
        fail(f"windows reported as fillers: {fillers}")


def links(acc):
    return [a for a in walk(acc) if a.getRole() == pyatspi.ROLE_LINK]


def check_about(app):
    about = wait_for("About dialog", lambda: window(app, "About Brelvox"))
    show(about)
    if about.getRole() != pyatspi.ROLE_DIALOG:
        fail(f"About is a {about.getRoleName()}, not a dialog")
    found = links(about)
    pressable = [a.name for a in found if "Press" in actions(a)]
    if len(found) != 2 or len(pressable) != 2:
        fail(f"About shows {len(found)} links, {len(pressable)} with Press: {pressable}")
    images = [a for a in walk(about) if a.getRole() == pyatspi.ROLE_IMAGE]
    if not images or not all(i.name for i in images):
        fail("About's picture has no name")


def check_help(app):
    help_window = wait_for("help window", lambda: window(app, "Brelvox Help"))
    if help_window.getRole() != pyatspi.ROLE_FRAME:
        fail(f"the help window is a {help_window.getRoleName()}, not a frame")
    found = wait_for("links in the help window", lambda: links(help_window))
    show(help_window)
    clean = next((a for a in found if a.name == "Clean"), None)
    if clean is None or "Press" not in actions(clean):
        fail(f"no link \"Clean\" with Press among {[a.name for a in found]}")
    press = clean.queryAction()
    press.doAction(actions(clean).index("Press"))
    wait_for("the Clean page's link back to the contents",
             lambda: any(a.name == "Contents" for a in links(help_window)))


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("about", "help"):
        fail("usage: atspi_check.py about|help APP")
    app = wait_for(f"application {sys.argv[2]} on the accessibility bus",
                   lambda: application(sys.argv[2]))
    if sys.argv[1] == "about":
        check_about(app)
    else:
        check_help(app)
    no_fillers(app)
    print(f"atspi-check: {sys.argv[1]} passed")


main()
