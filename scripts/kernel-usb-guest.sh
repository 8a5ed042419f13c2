#!/usr/bin/env bash
# Runs inside the guest that scripts/kernel-usb.sh boots: the machine's own
# file system, read-only, as /, with /run on tmpfs.
#   kernel-usb-guest.sh SOURCE_DIR BIN_DIR OUT_DIR
# Each case starts usbip-programmer --attach on a board folder, runs
# usb-updater (the normal build, hidapi backend) on the hidraw node udev
# made, and stops the server; the same commands run on --sim with a board
# folder of their own. A case passes when the command did what it should,
# its trace is the --sim run's byte for byte, the server's transfer counts
# are the trace's, and both board folders hold the same. The table of
# results goes to standard output and OUT_DIR/table.txt.
set -uo pipefail
src=$1 bin=$2 out=$3
updater=$bin/usb-updater
server_program=$bin/usbip-programmer
scratch=/run/kernel-usb
mkdir -p "$scratch"
cd "$scratch"

# ---- the guest's own setup --------------------------------------------------

# Two users: one in plugdev, one not. The machine's files stay as they are:
# the guest sees copies with the two users added.
plugdev_user=ku-plugdev other_user=ku-other
cp /etc/passwd "$scratch/passwd"
cp /etc/group "$scratch/group"
echo "$plugdev_user:x:2001:2001::/run/kernel-usb:/bin/sh" >> "$scratch/passwd"
echo "$other_user:x:2002:2002::/run/kernel-usb:/bin/sh" >> "$scratch/passwd"
echo "$plugdev_user:x:2001:" >> "$scratch/group"
echo "$other_user:x:2002:" >> "$scratch/group"
sed -i "s/^plugdev:\([^:]*\):\([0-9]*\):\(.*\)$/plugdev:\1:\2:\3,$plugdev_user/; s/^plugdev:\([^:]*\):\([0-9]*\):,/plugdev:\1:\2:/" \
  "$scratch/group"
mount --bind "$scratch/passwd" /etc/passwd
mount --bind "$scratch/group" /etc/group

# udev with the project's rule only.
mount -t tmpfs udev-rules /etc/udev/rules.d
cp "$src/udev/70-usb-jtag-spi-updater.rules" /etc/udev/rules.d/
/lib/systemd/systemd-udevd --daemon
chmod 755 "$scratch"

# ---- what the cases use -------------------------------------------------------

"$bin/mkdat" --no-array --flashrom 0x1 "$scratch/small.dat" > /dev/null
head -c 2048 /dev/urandom > "$scratch/image.spi"
# A firmware update: the bootloader's own 4 KiB, then 6 KiB of code.
{ head -c 4096 /dev/zero; head -c 6144 /dev/urandom; } > "$scratch/code.upd"

results=()
failures=0
log=$out/cases.log
: > "$log"

note() { echo "$(cut -d' ' -f1 /proc/uptime) $*" >> "$log"; }

# Records one case: its name, whether it passed, and what it saw.
record() {
  local name=$1 passed=$2 detail=$3 seconds=$4
  if [ "$passed" = yes ]; then
    results+=("$(printf '%-50s pass  %5ss  %s' "$name" "$seconds" "$detail")")
  else
    results+=("$(printf '%-50s FAIL  %5ss  %s' "$name" "$seconds" "$detail")")
    failures=$((failures + 1))
  fi
  note "== $name: $passed ($detail)"
}

hidraw_nodes() { ls /dev/hidraw* 2> /dev/null; }

# Waits for `condition` to hold, at most about 20 s.
wait_until() {
  local i
  for i in $(seq 400); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}
device_ready() {
  local node
  node=$(hidraw_nodes | head -1)
  [ -n "$node" ] || return 1
  udevadm settle -t 5
  [ "$(stat -c %G "$node")" = plugdev ]
}
no_device() { [ -z "$(hidraw_nodes)" ]; }
# A product ID among the hidraw nodes' devices.
device_is() { [ -n "$(hidraw_nodes)" ] && grep -qi "^HID_ID=.*:0000$1\$" /sys/class/hidraw/hidraw*/device/uevent; }

server_pid=
# Starts the server with --attach on board folder $1 with the extra options
# $2; waits for the device.
start_server() {
  note "starting the server"
  start_server_only "$@" --attach
  wait_until device_ready && note "device ready" || { note "no device appeared"; cat "$out/server.err" >> "$log"; return 1; }
}
start_server_only() {
  local board=$1 options=$2
  shift 2
  "$server_program" "$@" "--sim=board=$board${options:+,$options}" > "$out/server.out" 2> "$out/server.err" &
  server_pid=$!
}
# Stops the server (Ctrl-C) and waits for the device to go; sets
# server_requests and server_replies from its last line.
stop_server() {
  [ -n "$server_pid" ] || return 0
  note "stopping the server"
  kill -INT "$server_pid" 2> /dev/null
  wait "$server_pid"
  note "server ended"
  server_pid=
  cat "$out/server.err" >> "$log"
  server_requests=none server_replies=none
  read -r server_requests server_replies < <(sed -n \
    's/^usbip-programmer: the board took \([0-9]*\) requests and \([0-9]*\) reply fetches$/\1 \2/p' \
    "$out/server.err")
  wait_until no_device
  note "device gone"
}
trace_counts() {
  echo "$(grep -c '^> ' "$1") $(grep -c '^< ' "$1")"
}

# Runs `usb-updater ARGS` over USB (the server's board) and on --sim (board
# folder $sim_board, extra options in $sim_options) with a trace each;
# leaves the exit statuses in usb_status and sim_status, the outputs in
# $out/NAME.{usb,sim}.{out,err,trace}. An argument @OUT stands for the
# output file $scratch/NAME.{usb,sim}.bin.
run_both() {
  local name=$1
  shift
  note "run $name"
  "$updater" --trace "$out/$name.usb.trace" "${@/#@OUT/$scratch/$name.usb.bin}" > "$out/$name.usb.out" \
    2> "$out/$name.usb.err"
  usb_status=$?
  note "run $name on --sim"
  "$updater" "--sim=board=$sim_board${sim_options:+,$sim_options}" --trace "$out/$name.sim.trace" \
    "${@/#@OUT/$scratch/$name.sim.bin}" > "$out/$name.sim.out" 2> "$out/$name.sim.err"
  sim_status=$?
  group_traces+=("$out/$name.usb.trace")
}

# The checks of one run; appends what failed to `why`.
compare_runs() {
  local name=$1 want_status=$2
  [ "$usb_status" = "$want_status" ] || why+=" exit $usb_status over USB, not $want_status;"
  [ "$sim_status" = "$want_status" ] || why+=" exit $sim_status on --sim, not $want_status;"
  cmp -s "$out/$name.usb.trace" "$out/$name.sim.trace" || why+=" the traces differ;"
  local counts
  counts=$(trace_counts "$out/$name.usb.trace")
  case_detail="${counts% *} requests, ${counts#* } replies"
}

# A case on the server that runs: NAME STATUS [ARGS...], with the fault
# options in $sim_options for the --sim side.
run_case() {
  local name=$1 want_status=$2
  shift 2
  run_both "$name" "$@"
  compare_runs "$name" "$want_status"
}

# Each case has a server of its own (options $1) on $usb_board: a board
# keeps its volatile state (the FPGA's TAP, the pins) between commands, as
# real hardware does, while every --sim run starts from the folder alone.
# At the end of the case the server's board folder must be the --sim one,
# and when every run in it succeeded, its transfer counts the traces' sum.
begin_usb_case() {
  begin_case
  group_traces=()
  start_server "$usb_board" "$1" || why+=" the device did not appear;"
}
finish_usb_case() {
  local name=$1 want_counts=${2:-yes}
  stop_server
  diff -r "$usb_board" "$sim_board" > /dev/null || why+=" the board folders differ;"
  local requests=0 replies=0 r p
  for trace in "${group_traces[@]}"; do
    read -r r p < <(trace_counts "$trace")
    requests=$((requests + r)) replies=$((replies + p))
  done
  if [ "$want_counts" = yes ] && [ "$server_requests $server_replies" != "$requests $replies" ]; then
    why+=" the server counted $server_requests requests and $server_replies replies, the traces $requests and $replies;"
  fi
  finish_case "$name"
}

begin_case() {
  t0=$SECONDS
  why=""
  case_detail=""
}

finish_case() {
  local name=$1
  if [ -z "$why" ]; then
    record "$name" yes "$case_detail" $((SECONDS - t0))
  else
    record "$name" no "$why" $((SECONDS - t0))
  fi
}

expect_in() {  # FILE TEXT: appends to `why` when TEXT is missing
  grep -qF -- "$2" "$1" 2> /dev/null || why+=" no '$2' in $(basename "$1");"
}

# ---- the cases --------------------------------------------------------------------

echo "kernel-usb: guest on kernel $(uname -r)"
usb_board=$scratch/usb-jtag sim_board=$scratch/sim-jtag

sim_options=usb_serial=KU-1
begin_usb_case "$sim_options"
run_case list 0 list
expect_in "$out/list.usb.out" "JTAG Programmer mode (FPGA/SPI)  04D8:BEEF  KU-1  Programmer Firmware v 1.4"
finish_usb_case "list"
sim_options=""

begin_usb_case ""
run_case idcode 0 idcode
expect_in "$out/idcode.usb.out" "FPGA ID Code: 023261CF"
finish_usb_case "idcode"

for mode in standard fast; do
  flag=""
  [ "$mode" = fast ] && flag=--fast-link
  begin_usb_case ""
  run_case "program-$mode" 0 $flag program "$scratch/small.dat"
  expect_in "$out/program-$mode.usb.err" "success"
  finish_usb_case "program small DAT ($mode)"
  begin_usb_case ""
  run_case "verify-$mode" 0 $flag verify "$scratch/small.dat"
  expect_in "$out/verify-$mode.usb.err" "success"
  finish_usb_case "verify small DAT ($mode)"
done

begin_usb_case ""
run_case spi-write 0 --fast-link spi-write "$scratch/image.spi" --verify
expect_in "$out/spi-write.usb.out" "SPI flash verified: 2048 bytes match."
finish_usb_case "spi-write --verify (2 KiB, fast)"

begin_usb_case ""
run_case spi-read 0 spi-read @OUT --length 2048
for side in usb sim; do
  cmp -s "$scratch/spi-read.$side.bin" "$scratch/image.spi" || why+=" the file read ($side) is not the image;"
done
finish_usb_case "spi-read (2 KiB)"

# Faults in the middle: each ends with exit 1 and its cause and keeps no
# file; the next run succeeds. The fault sits at half the requests of the
# clean run above.
program_requests=$(grep -c '^> ' "$out/program-standard.usb.trace")
read_requests=$(grep -c '^> ' "$out/spi-read.usb.trace")
for fault in unplug_after stall_after; do
  sim_options="$fault=$((program_requests / 2))"
  begin_usb_case "$sim_options"
  run_case "program-$fault" 1 program "$scratch/small.dat"
  expect_in "$out/program-$fault.usb.out" "Error: the programmer did not answer ("
  expect_in "$out/program-$fault.usb.err" "failed: the programmer did not answer"
  case_detail="exit 1 at request $((program_requests / 2)) of $program_requests"
  finish_usb_case "program, $fault in the middle" no
  sim_options=""
  begin_usb_case ""
  run_case "program-after-$fault" 0 program "$scratch/small.dat"
  finish_usb_case "program again after the $fault"

  sim_options="$fault=$((read_requests / 2))"
  begin_usb_case "$sim_options"
  run_case "spi-read-$fault" 1 spi-read @OUT --length 2048
  expect_in "$out/spi-read-$fault.usb.err" "failed: the programmer did not answer"
  for side in usb sim; do
    ! ls "$scratch/spi-read-$fault.$side.bin"* > /dev/null 2>&1 || why+=" a file was kept ($side);"
  done
  case_detail="exit 1 at request $((read_requests / 2)) of $read_requests, no file kept"
  finish_usb_case "spi-read, $fault in the middle" no
  sim_options=""
  begin_usb_case ""
  run_case "spi-read-after-$fault" 0 spi-read @OUT --length 2048
  cmp -s "$scratch/spi-read-after-$fault.usb.bin" "$scratch/image.spi" || why+=" the rerun read another image;"
  finish_usb_case "spi-read again after the $fault"
done

# The udev rule: a user in plugdev opens the programmer, another user gets
# the permission hint.
begin_usb_case ""
node=$(hidraw_nodes | head -1)
# The users write their trace where they may.
mkdir -m 1777 "$scratch/users"
setpriv --reuid=$plugdev_user --regid=$plugdev_user --init-groups "$updater" --trace "$scratch/users/udev.trace" \
  idcode > "$out/udev.plugdev.out" 2> "$out/udev.plugdev.err"
plugdev_status=$?
cp "$scratch/users/udev.trace" "$out/udev.usb.trace"
group_traces+=("$out/udev.usb.trace")
setpriv --reuid=$other_user --regid=$other_user --init-groups "$updater" idcode \
  > "$out/udev.other.out" 2> "$out/udev.other.err"
other_status=$?
case_detail="$node $(stat -c '%G %a' "$node" 2> /dev/null)"
[ "$plugdev_status" = 0 ] || why+=" the plugdev user's idcode exited $plugdev_status;"
expect_in "$out/udev.plugdev.out" "FPGA ID Code: 023261CF"
[ "$other_status" != 0 ] || why+=" the other user opened the programmer;"
cat "$out/udev.other.out" "$out/udev.other.err" > "$out/udev.other.all"
expect_in "$out/udev.other.all" "Cannot open the programmer at $node (Permission denied)"
finish_usb_case "udev rule: plugdev opens, another user does not"

# The firmware update: the bootloader takes the code, starts it, and the
# programmer comes back on the bus in JTAG programmer mode.
usb_board=$scratch/usb-boot sim_board=$scratch/sim-boot sim_options=mode=bootloader,fw_after=6
begin_usb_case "$sim_options"
run_case fw-update 0 fw-update "$scratch/code.upd"
wait_until device_is beef || why+=" the programmer did not come back as 0xBEEF;"
wait_until device_ready
"$updater" --trace "$out/fw-list.usb.trace" list > "$out/fw-list.usb.out" 2>&1
group_traces+=("$out/fw-list.usb.trace")
expect_in "$out/fw-update.usb.out" "Code started"
expect_in "$out/fw-list.usb.out" "JTAG Programmer mode (FPGA/SPI)"
expect_in "$out/fw-list.usb.out" "Programmer Firmware v 1.6"
case_detail+="; back as 0xBEEF"
finish_usb_case "fw-update, re-enumeration as 0xBEEF"
cmp -s <(tail -c +4097 "$usb_board/programmer-code.bin" | head -c 6144) <(tail -c +4097 "$scratch/code.upd") ||
  record "the code memory holds the update" no "it does not" 0

# The same server for another host: over TCP, attached with Debian's usbip
# tool as a second machine would (here from this one).
usb_board=$scratch/usb-jtag sim_board=$scratch/sim-jtag sim_options=""
begin_case
group_traces=()
start_server_only "$usb_board" "" --port 3240
if wait_until grep -q "listening on 127.0.0.1:3240" "$out/server.err"; then
  usbip list -r 127.0.0.1 > "$out/remote.list.out" 2>&1
  expect_in "$out/remote.list.out" "(04d8:beef)"
  usbip attach -r 127.0.0.1 -b 1-1 > "$out/remote.attach.out" 2>&1 || why+=" usbip attach failed;"
  if wait_until device_ready; then
    run_case remote 0 idcode
    expect_in "$out/remote.usb.out" "FPGA ID Code: 023261CF"
    usbip_port=$(usbip port 2> /dev/null | sed -n 's/^Port \([0-9]*\):.*/\1/p' | head -1)
    usbip detach -p "$usbip_port" > "$out/remote.detach.out" 2>&1 || why+=" usbip detach failed;"
    wait_until no_device || why+=" the device stayed after usbip detach;"
  else
    why+=" the device did not appear;"
  fi
  stop_server
  diff -r "$usb_board" "$sim_board" > /dev/null || why+=" the board folders differ;"
  [ "$server_requests $server_replies" = "$(trace_counts "$out/remote.usb.trace")" ] || why+=" the counts differ;"
  case_detail+=" over TCP"
else
  stop_server
  why+=" the server did not listen;"
fi
finish_case "usbip attach -r from another host (TCP)"

# ---- the table ----------------------------------------------------------------------

{
  echo
  echo "kernel-usb: $((${#results[@]} - failures)) of ${#results[@]} cases passed"
  printf '%s\n' "${results[@]}"
} | tee "$out/table.txt"
[ "$failures" = 0 ]
