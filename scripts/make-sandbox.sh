#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Lays out a sandbox: one folder per drive letter, its kind and label beside it.
set -euo pipefail
dir=${1:?usage: make-sandbox.sh DIR}
mkdir -p "$dir"/{A,B,C}
printf 'floppy\n' >"$dir/A.type"
printf 'floppy\n' >"$dir/B.type"
printf 'fixed\n' >"$dir/C.type"
printf 'HOMEWORK\n' >"$dir/A.label"

printf 'Dear diary,\n' >"$dir/A/DIARY.TXT"
printf 'x = 1\n' >"$dir/A/notes"
printf 'hidden\n' >"$dir/A/.hidden"
mkdir -p "$dir/A/PHOTOS/2026" "$dir/A/EMPTY"
head -c 4096 /dev/urandom >"$dir/A/PHOTOS/2026/BEACH.JPG"
printf 'report\n' >"$dir/B/REPORT.DOC"
mkdir -p "$dir/B/GAMES/SAVE"
printf 'level 3\n' >"$dir/B/GAMES/SAVE/SLOT1.SAV"
printf 'system\n' >"$dir/C/AUTOEXEC.BAT"
