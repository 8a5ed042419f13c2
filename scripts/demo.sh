#!/usr/bin/env bash
# The user story on the simulated board: each step is one CLI call, and the
# board keeps its memories in a folder between the calls, as hardware would.
# A feature shows itself by adding one step line at the end.
set -euo pipefail
bin=${1:-build/bin}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
board="$work/board"   # the simulated board's memories
files="$work/files"   # the DAT, SPI and UPD files the steps hand in
mkdir -p "$files"
sim="--sim=board=$board"

step() { echo; echo "\$ usb-updater $*"; "$bin/usb-updater" "$@"; }

step list "$sim"
step "$sim" idcode
step "$sim" led on
step "$sim" led off

# Programmer firmware update on a second board that starts in firmware update
# mode; plugged in again afterwards, it is a JTAG programmer with the new code.
fwboard="$work/fw-board"
head -c 12288 /dev/urandom > "$files/programmer.upd"
step "--sim=mode=bootloader,board=$fwboard" fw-update "$files/programmer.upd"
step list "--sim=board=$fwboard"
