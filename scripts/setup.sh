#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the program need.
# Does nothing when they are all present.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-base-dev-tools libqt6dbus6 qt6-qpa-plugins
    fonts-dejavu-core fonts-liberation
    dbus xvfb xauth libudev-dev udisks2
    dosfstools mtools exfatprogs e2fsprogs ntfs-3g
    clang libclang-rt-14-dev
    desktop-file-utils appstream
    x11-utils xdotool inotify-tools
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
