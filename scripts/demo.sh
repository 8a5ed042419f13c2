#!/usr/bin/env bash
# The user story on the simulated board: each step is one CLI call, and the
# board keeps its memories in a folder between the calls, as hardware would.
set -euo pipefail
bin=${1:-build/bin}
board=$(mktemp -d)
trap 'rm -rf "$board"' EXIT
sim="--sim=board=$board"

step() { echo; echo "\$ usb-updater $*"; "$bin/usb-updater" "$@"; }

step list "$sim"
step "$sim" idcode
