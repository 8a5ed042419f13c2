#!/usr/bin/env bash
# Tries the README's quick start (./demo.sh, then ./test.sh) as a new user
# would: in a fresh minimal Debian 12 (debootstrap --variant=minbase bookworm)
# that has nothing but a copy of this checkout, run as root. A manual check,
# not part of CI; it takes 20 to 30 minutes on two cores.
#
#   scripts/try-fresh-debian.sh [--keep] [--mirror URL] [DIR]
#
# DIR is where the new system is made (default: a new folder under /var/tmp);
# it must not exist yet or be empty. --keep leaves it in place afterwards.
# Needs root, debootstrap (apt-get install debootstrap) and a reachable Debian
# package mirror (debootstrap's default unless --mirror is given).
set -euo pipefail

usage() { sed -n '7,12s/^# \{0,1\}//p' "$0"; }

keep=false
mirror=
root=
while (($#)); do
  case $1 in
    --keep) keep=true ;;
    --mirror) mirror=${2:?--mirror needs a URL}; shift ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "try-fresh-debian: unknown option '$1'" >&2; usage >&2; exit 2 ;;
    *) root=$1 ;;
  esac
  shift
done

if [ "$(id -u)" -ne 0 ]; then
  echo "try-fresh-debian: run as root (debootstrap, mount and chroot need it)" >&2
  exit 2
fi
if ! command -v debootstrap > /dev/null; then
  echo "try-fresh-debian: debootstrap is missing (apt-get install debootstrap)" >&2
  exit 2
fi

checkout=$(cd "$(dirname "$0")/.." && pwd)
root=${root:-$(mktemp -d /var/tmp/try-fresh-debian.XXXXXX)}
mkdir -p "$root"
root=$(cd "$root" && pwd)
if [ -n "$(ls -A "$root")" ]; then
  echo "try-fresh-debian: $root is not empty" >&2
  exit 2
fi
log=$root.log
: > "$log"
echo "New system in $root, full log in $log"

mounted=()   # mount points inside the new system, in mount order

mount_into() {
  local target=$root$1
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounted+=("$target")
}

# Unmounts in reverse order; a busy mount is detached lazily so nothing stays
# tied to the host's /dev when the folder is removed.
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2> /dev/null || umount -l "${mounted[i]}" || true
  done
  mounted=()
}

still_mounted() { grep -q " $root/" /proc/mounts; }

cleanup() {
  unmount_all
  if $keep; then
    echo "The new system stays in $root"
  elif still_mounted; then
    echo "try-fresh-debian: something is still mounted under $root; not removing it" >&2
  else
    rm -rf "$root"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

echo "Making a minimal Debian 12 (debootstrap, a few minutes)"
if ! debootstrap --variant=minbase bookworm "$root" ${mirror:+"$mirror"} >> "$log" 2>&1; then
  echo "FAIL: debootstrap did not finish; see $log" >&2
  exit 1
fi

echo "Copying the checkout (without build folders) to /root/checkout"
mkdir -p "$root/root/checkout"
tar -C "$checkout" --exclude=./.git --exclude=./build --exclude='./build-*' -cf - . |
  tar -C "$root/root/checkout" -xf -

# The sanitizers and the tests need /proc, /sys and a /dev with pts and shm.
mount_into /proc -t proc proc
mount_into /sys -t sysfs sysfs
mount_into /dev --bind /dev
mount_into /dev/pts --bind /dev/pts
mount_into /dev/shm -t tmpfs tmpfs

# Runs one quick-start command in the new system as a new root login would.
try_command() {
  local command=$1 start=$SECONDS
  echo "Running $command (output also in $log)"
  if chroot "$root" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" \
       PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
       bash -c "cd /root/checkout && $command" 2>&1 | tee -a "$log"; then
    echo "pass: $command ($((SECONDS - start)) s)"
  else
    echo "FAIL: $command ($((SECONDS - start)) s); see $log" >&2
    return 1
  fi
}

try_command ./demo.sh
try_command ./test.sh
echo "PASS: the quick start works on a fresh minimal Debian 12"
