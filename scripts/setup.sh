#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that the build, the tests and the program need.
# Does nothing when they are all present.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-base-private-dev qt6-base-dev-tools libqt6dbus6 qt6-qpa-plugins
    qt6-tools-dev qt6-l10n-tools qt6-translations-l10n libqt6svg6
    fonts-dejavu-core fonts-liberation
    dbus xvfb xauth libudev-dev libfuse3-dev udisks2
    dosfstools mtools exfatprogs e2fsprogs ntfs-3g fusefat fuse2fs exfat-fuse rsync
    clang libclang-rt-14-dev
    desktop-file-utils appstream lintian
    x11-utils xdotool inotify-tools
    at-spi2-core python3-pyatspi
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
# A fresh system's automatic upgrades may hold apt's locks for a while: wait
# for them rather than fail at once.
wait_for_locks=(-o DPkg::Lock::Timeout=900)
# apt-get update takes the package lists' lock without that timeout: try again.
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
deadline=$((SECONDS + 900))
until "${sudo[@]}" apt-get "${wait_for_locks[@]}" update -q 2>"$errors"; do
    cat "$errors" >&2
    grep -q 'Could not get lock' "$errors" && [ $SECONDS -lt $deadline ] || exit 1
    echo "setup: another package manager holds apt's lock; waiting for it" >&2
    sleep 5
done
cat "$errors" >&2
"${sudo[@]}" apt-get "${wait_for_locks[@]}" install -y -q --no-install-recommends "${missing[@]}"
