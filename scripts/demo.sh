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

# The serial flash behind the FPGA: write an image, then read the flash's ID
# and the chip serial kept above the image area.
head -c 65536 /dev/urandom > "$files/flash.spi"
step "$sim" spi-write "$files/flash.spi"
step "$sim" spi-id
step "$sim" chip-serial

# The FPGA: a DAT file with array and FlashROM data (pages 0 and 7) for the
# board's default part, programmed, verified, then the device report.
"$bin/mkdat" --flashrom 0x81 "$files/fpga.dat"
step "$sim" program "$files/fpga.dat"
step "$sim" verify "$files/fpga.dat"
# The engine reads an argument that begins with '/' as an option, so the
# file goes in relative to the current folder.
step "$sim" engine -adevice_info "$(realpath --relative-to=. "$files/fpga.dat")"
# The serial flash read back: the image verified, then the flash's first 64 KiB read into a file.
step "$sim" spi-verify "$files/flash.spi"
step "$sim" --fast-link spi-read "$work/flash-back.bin" --length 0x10000

# Gang programming: the same DAT file onto two more boards at once, each with
# its own folder and USB serial number; a summary ends the run.
step "--sim=board=$work/gang-a,usb_serial=GANG-A" "--sim=board=$work/gang-b,usb_serial=GANG-B" \
  --all program "$files/fpga.dat"
