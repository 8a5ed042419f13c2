#!/usr/bin/env bash
# Installs the Debian package as a user would (apt-get install ./FILE.deb),
# runs the installed programs, checks the installed files, removes the package
# and checks that nothing of it is left. Run as root, on a machine where the
# package may come and go:
#   scripts/check-package.sh build-package/usb-updater_1.4_amd64.deb
#   scripts/check-package.sh     # builds it first with scripts/package.sh (CI)
set -euo pipefail
if [ $# -eq 0 ]; then
  "$(dirname "$0")/package.sh"
  set -- "$(dirname "$0")"/../build-package/usb-updater_*.deb
fi
deb=$(realpath "$1")
package=$(dpkg-deb --field "$deb" Package)
version=$(dpkg-deb --field "$deb" Version)
appstream_id=org.usb_jtag_spi_updater.usb_updater

# Every file the package installs; a file added to or dropped from the
# package must be added or dropped here too.
expected_files() {
  cat <<EOF
/usr/bin/usb-updater
/usr/bin/usb-updater-gui
/usr/bin/usbip-programmer
/usr/lib/udev/rules.d/70-usb-jtag-spi-updater.rules
/usr/share/applications/usb-updater.desktop
/usr/share/bash-completion/completions/usb-updater
/usr/share/doc/usb-updater/changelog.gz
/usr/share/doc/usb-updater/copyright
/usr/share/icons/hicolor/128x128/apps/usb-updater.png
/usr/share/icons/hicolor/256x256/apps/usb-updater.png
/usr/share/icons/hicolor/48x48/apps/usb-updater.png
/usr/share/icons/hicolor/scalable/apps/usb-updater.svg
/usr/share/man/man1/usb-updater-gui.1.gz
/usr/share/man/man1/usb-updater.1.gz
/usr/share/man/man1/usbip-programmer.1.gz
/usr/share/metainfo/$appstream_id.metainfo.xml
EOF
}

fail() {
  echo "check-package: $*" >&2
  exit 1
}

# Runs a command; its output must contain the text given first.
expect_output() {
  local text=$1 output
  shift
  echo "$ $*"
  output=$("$@" 2>&1) || fail "'$*' failed: $output"
  echo "$output" | sed -n 1,3p
  grep -qF -- "$text" <<< "$output" || fail "'$*' did not print '$text'"
}

# The package's postinst and postrm run udevadm only when udev is running.
# They run here with udevadm replaced by a stand-in that notes its arguments,
# each in a private mount namespace whose /run is empty, once without and
# once with udev's control socket in it.
check_udev_reload() {
  local stub=$work/bin calls=$work/udevadm.calls script with_udev expected
  dpkg-deb --control "$deb" "$work/control"
  mkdir "$stub"
  printf '#!/bin/sh\necho "$*" >> %s\n' "$calls" > "$stub/udevadm"
  chmod +x "$stub/udevadm"
  for script in "postinst configure" "postrm remove"; do
    for with_udev in no yes; do
      : > "$calls"
      unshare --mount sh -c '
        mount -t tmpfs tmpfs /run || exit 1
        if [ "$0" = yes ]; then
          mkdir /run/udev &&
          perl -MIO::Socket::UNIX -e "IO::Socket::UNIX->new(Local => q(/run/udev/control), Listen => 1) or die" || exit 1
        fi
        exec "$@"' "$with_udev" env PATH="$stub:$PATH" "$work/control/${script% *}" "${script#* }" ||
        fail "$script failed"
      expected=""
      [ "$with_udev" = yes ] && expected="control --reload-rules
trigger --subsystem-match=hidraw --action=change"
      [ "$(cat "$calls")" = "$expected" ] ||
        fail "$script, udev running: $with_udev, called udevadm with: $(cat "$calls")"
    done
    echo "$script: reloads udev's rules when udev runs, and only then"
  done
}

# dpkg's state of the package: installed, config-files or not-installed.
package_state() {
  dpkg-query -W -f='${db:Status-Status}' "$package" 2> /dev/null || echo not-installed
}

# Runs apt-get quietly; its output is shown only when it fails.
apt() {
  DEBIAN_FRONTEND=noninteractive apt-get -y -qq "$@" > "$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get $* failed"; }
}

# A check that fails with the package installed takes it away again, so the
# next run starts from the same state.
clean_up() {
  if [ "$(package_state)" != not-installed ]; then
    DEBIAN_FRONTEND=noninteractive apt-get -y -qq purge "$package" > /dev/null 2>&1 || true
  fi
  rm -rf "$work"
}

work=$(mktemp -d)

[ "$(package_state)" = not-installed ] || fail "$package is installed already; remove it first"
trap 'rm -rf "$work"' EXIT

check_udev_reload

echo "Installing $deb"
trap clean_up EXIT
apt install "$deb"
[ "$(package_state) $(dpkg-query -W -f='${Version}' "$package")" = "installed $version" ] ||
  fail "$package $version is not installed"

mkdir "$work/cwd" && cd "$work/cwd"   # nothing from the source tree at hand
expect_output "usb-updater $version" /usr/bin/usb-updater --version
expect_output "FPGA ID Code: 023261CF" /usr/bin/usb-updater --sim idcode
expect_output "Usage: usb-updater-gui" /usr/bin/usb-updater-gui --help
expect_output "Usage: usbip-programmer" /usr/bin/usbip-programmer --help

installed=$(dpkg -L "$package" | while read -r path; do [ -d "$path" ] || echo "$path"; done | sort)
diff <(expected_files | sort) <(echo "$installed") ||
  fail "the installed files differ from the expected ones (< expected, > installed)"
for path in $installed; do
  [ -f "$path" ] || fail "$path is listed but not installed"
done
echo "Installed files: $(wc -l <<< "$installed"), as expected"

echo "Removing $package"
apt remove "$package"
for path in $installed /usr/share/doc/$package; do
  [ ! -e "$path" ] || fail "$path is left after removal"
done
apt purge "$package"
[ "$(package_state)" = not-installed ] || fail "$package is $(package_state) after purge"
echo "Removed: nothing of $package is left"
