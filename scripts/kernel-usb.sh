#!/usr/bin/env bash
# The real-kernel stage: Debian's own kernel boots in QEMU with this machine's
# file system shared read-only (virtio-9p) and a small initramfs of ours;
# inside it, usbip-programmer --attach plugs the simulated board into the
# kernel's USB (vhci-hcd -> usbhid -> hidraw), and the normal build of
# usb-updater (hidapi backend) drives it through udev's device node as it
# drives a real programmer. scripts/kernel-usb-guest.sh runs the commands
# there, compares the board folders with the same commands on --sim and
# prints a table of what passed; any difference fails the stage.
#   scripts/kernel-usb.sh [CMAKE OPTIONS]     (builds into build-release/,
#                                              works in build-kernel/)
# It needs no KVM: KVM is tried with a short time-out, then QEMU's own
# emulation (TCG) runs the guest.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
scripts/install-deps.sh qemu-system-x86 busybox-static kmod cpio udev usbip
start=$(date +%s)

# The programs, in the configuration the package has (release-check's
# build folder, so CI builds them once).
build=build-release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPDATER_BUILD_BENCH=ON \
  -DUPDATER_WARNINGS_AS_ERRORS=ON "$@" > /dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target usb-updater usbip-programmer mkdat

work=$src/build-kernel
mkdir -p "$work"

# Debian's kernel: the package linux-image-amd64 depends on, unpacked.
apt-cache show linux-image-amd64 > /dev/null 2>&1 || apt-get update > /dev/null
kernel_package=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-/ {print $2; exit}')
[ -n "$kernel_package" ] || { echo "kernel-usb: no kernel package behind linux-image-amd64" >&2; exit 1; }
kroot=$work/$kernel_package
if [ ! -e "$kroot/unpacked" ]; then
  rm -rf "$kroot" && mkdir -p "$kroot"
  (cd "$kroot" && apt-get download "$kernel_package" > /dev/null 2>&1 ||
    { echo "kernel-usb: apt-get download $kernel_package failed" >&2; exit 1; })
  dpkg -x "$kroot"/*.deb "$kroot"
  rm "$kroot"/*.deb
  touch "$kroot/unpacked"
fi
kver=$(ls "$kroot/lib/modules")
[ -e "$kroot/lib/modules/$kver/modules.dep" ] || depmod -b "$kroot" "$kver"

# The initramfs: busybox, the modules that reach the shared file system and
# the USB ones, and an init that mounts this machine's / read-only and runs
# the guest's script in it.
out=$work/out
rm -rf "$out" "$work/initramfs" && mkdir -p "$out" "$work/initramfs"/{bin,dev,proc,sys,host,modules}
cp /bin/busybox "$work/initramfs/bin/busybox"
for module in virtio_pci 9pnet_virtio 9p vhci-hcd usbhid hid-generic; do
  modprobe -d "$kroot" -S "$kver" --show-depends "$module"
done | awk '$1 == "insmod" && !seen[$2]++ {print $2}' > "$work/modules.list"
while read -r ko; do
  cp "$ko" "$work/initramfs/modules/"
  basename "$ko" >> "$work/initramfs/modules/order"
done < "$work/modules.list"
cat > "$work/initramfs/init" <<EOF
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for m in \$(cat /modules/order); do insmod /modules/\$m || echo "kernel-usb: insmod \$m failed"; done
if grep -q kernel_usb.probe /proc/cmdline; then
  echo "kernel-usb: guest running"
  poweroff -f
fi
ip link set lo up
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,ro host /host
mount -t proc proc /host/proc
mount -t sysfs sys /host/sys
mount -t devtmpfs dev /host/dev
mkdir -p /host/dev/pts && mount -t devpts devpts /host/dev/pts
ln -s /proc/self/fd /host/dev/fd
mount -t tmpfs run /host/run
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 out /host$out
echo 1 > /proc/sys/kernel/sysrq
# The shared / becomes the root (not a chroot, which udev's tools refuse).
exec switch_root /host /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root /bin/bash -c \
  "$src/scripts/kernel-usb-guest.sh $src $src/$build/bin $out; echo kernel-usb: guest status \\\$?; sync; echo o > /proc/sysrq-trigger; sleep 60"
EOF
chmod +x "$work/initramfs/init"
(cd "$work/initramfs" && find . | cpio -o -H newc --quiet | gzip -1) > "$work/initramfs.gz"

qemu_run() {
  local accel=$1 append=$2
  shift 2
  qemu-system-x86_64 -accel "$accel" -machine q35 -m 1536 -smp 2 -nographic -no-reboot \
    -cpu max -kernel "$kroot/boot/vmlinuz-$kver" -initrd "$work/initramfs.gz" \
    -append "console=ttyS0 panic=-1 quiet loglevel=3 $append" \
    -virtfs "local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap" \
    -virtfs "local,path=$out,mount_tag=out,security_model=none" "$@"
}

# KVM hangs on some hosts (nested virtualisation): a guest that does not
# say it runs within the time-out means TCG.
accel=tcg
if [ -w /dev/kvm ] &&
  timeout -k 2 10 bash -c "$(declare -f qemu_run); $(declare -p kroot kver work out); qemu_run kvm kernel_usb.probe" \
    < /dev/null 2>&1 | grep -q "kernel-usb: guest running"; then
  accel=kvm
fi
echo "kernel-usb: booting Debian's kernel $kver under ${accel^^}"

# A guest that hangs is stopped after 15 minutes (the cases take about 5).
timeout -k 10 900 bash -c "$(declare -f qemu_run); $(declare -p kroot kver work out); qemu_run $accel ''" \
  < /dev/null | tee "$work/console.log" | grep -v "^\[" || true
grep -q "kernel-usb: guest status 0" "$work/console.log" || { echo "kernel-usb: FAILED" >&2; exit 1; }
echo "kernel-usb: passed in $(($(date +%s) - start)) s"
