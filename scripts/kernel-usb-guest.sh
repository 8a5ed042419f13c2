#!/usr/bin/env bash
# prototype
set -u
src=$1 bin=$2 out=$3
echo "guest: kernel $(uname -r)"
ls /sys/devices/platform/ | grep vhci

scratch=/run/kernel-usb
mkdir -p $scratch
$bin/usbip-programmer --attach --sim=board=$scratch/board,usb_serial=KU1 > $out/server.out 2> $out/server.err &
server=$!
for i in $(seq 50); do ls /dev/hidraw* > /dev/null 2>&1 && break; sleep 0.1; done
ls -la /dev/hidraw*
$bin/usb-updater list
$bin/usb-updater -v --trace $out/idcode.trace idcode
kill -INT $server; wait $server
cat $out/server.err
dmesg > $out/dmesg.txt
