#!/usr/bin/env bash
# Installs the Debian packages as a user would (apt-get install ./FILE.deb):
# first the command-line package alone, which must pull in no Qt, then the
# window's; runs the installed programs and the user guide's first
# commands, checks the installed files, removes the packages and checks
# that nothing of them is left. Run as root, on a machine where the
# packages may come and go:
#   scripts/check-package.sh build-package/usb-updater_1.4_amd64.deb build-package/usb-updater-gui_1.4_amd64.deb
#   scripts/check-package.sh     # builds them first with scripts/package.sh (CI)
set -euo pipefail
if [ $# -eq 0 ]; then
  "$(dirname "$0")/package.sh"
  set -- "$(dirname "$0")"/../build-package/usb-updater_*.deb "$(dirname "$0")"/../build-package/usb-updater-gui_*.deb
fi
[ $# -eq 2 ] || { echo "usage: check-package.sh CLI.deb GUI.deb" >&2; exit 2; }
cli_deb=$(realpath "$1")
gui_deb=$(realpath "$2")
cli=$(dpkg-deb --field "$cli_deb" Package)
gui=$(dpkg-deb --field "$gui_deb" Package)
version=$(dpkg-deb --field "$cli_deb" Version)
appstream_id=org.usb_jtag_spi_updater.usb_updater

# Every file each package installs; a file added to or dropped from a
# package must be added or dropped here too.
expected_cli_files() {
  cat <<EOF
/usr/bin/usb-updater
/usr/bin/usbip-programmer
/usr/lib/udev/rules.d/70-usb-jtag-spi-updater.rules
/usr/share/bash-completion/completions/usb-updater
/usr/share/doc/usb-updater/changelog.gz
/usr/share/doc/usb-updater/copyright
/usr/share/doc/usb-updater/user-guide.md
/usr/share/man/man1/usb-updater.1.gz
/usr/share/man/man1/usbip-programmer.1.gz
EOF
}
expected_gui_files() {
  cat <<EOF
/usr/bin/usb-updater-gui
/usr/share/applications/usb-updater.desktop
/usr/share/doc/usb-updater-gui/changelog.gz
/usr/share/doc/usb-updater-gui/copyright
/usr/share/icons/hicolor/128x128/apps/usb-updater.png
/usr/share/icons/hicolor/256x256/apps/usb-updater.png
/usr/share/icons/hicolor/48x48/apps/usb-updater.png
/usr/share/icons/hicolor/scalable/apps/usb-updater.svg
/usr/share/man/man1/usb-updater-gui.1.gz
/usr/share/metainfo/$appstream_id.metainfo.xml
/usr/share/mime/packages/usb-updater.xml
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

# The command-line package's postinst and postrm run udevadm only when udev
# is running. They run here with udevadm replaced by a stand-in that notes
# its arguments, each in a private mount namespace whose /run is empty, once
# without and once with udev's control socket in it.
check_udev_reload() {
  local stub=$work/bin calls=$work/udevadm.calls script with_udev expected
  dpkg-deb --control "$cli_deb" "$work/control"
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

# dpkg's state of a package: installed, config-files or not-installed.
package_state() {
  dpkg-query -W -f='${db:Status-Status}' "$1" 2> /dev/null || echo not-installed
}

# Runs apt-get quietly; its output is shown only when it fails.
apt() {
  DEBIAN_FRONTEND=noninteractive apt-get -y -qq "$@" > "$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get $* failed"; }
}

# A check that fails with a package installed takes it away again, so the
# next run starts from the same state.
clean_up() {
  local p
  for p in "$gui" "$cli"; do
    if [ "$(package_state "$p")" != not-installed ]; then
      DEBIAN_FRONTEND=noninteractive apt-get -y -qq purge "$p" > /dev/null 2>&1 || true
    fi
  done
  rm -rf "$work"
}

# The files dpkg lists for a package, folders left out.
installed_files() {
  dpkg -L "$1" | while read -r path; do [ -d "$path" ] || echo "$path"; done | sort
}

# The installed files of package $1 against the list that function $2 gives.
check_files() {
  local installed path
  installed=$(installed_files "$1")
  diff <("$2" | sort) <(echo "$installed") ||
    fail "the files of $1 differ from the expected ones (< expected, > installed)"
  for path in $installed; do
    [ -f "$path" ] || fail "$path is listed but not installed"
  done
  echo "Installed files of $1: $(wc -l <<< "$installed"), as expected"
}

# The packages named in $1 and every package they depend on, their dependencies included
# (recommendations left out, as apt-get --no-install-recommends does).
dependency_closure() {
  # shellcheck disable=SC2086
  apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
    --no-enhances $1 | grep -v '^ ' | grep -v '^<' | sort -u
}

# The first commands the user guide gives, as it gives them (the window's
# left out: it comes with its own package), run one by one in a folder of
# their own.
run_guide_commands() {
  local guide=/usr/share/doc/usb-updater/user-guide.md command
  awk '/^## Trying it without a programmer/ { on = 1; next } /^## / { on = 0 } on' "$guide" |
    sed -n '/^```sh$/,/^```$/p' |
    grep '^usb-updater ' | sed 's/ *#.*//' > "$work/guide-commands"
  [ -s "$work/guide-commands" ] || fail "no commands under 'Trying it without a programmer' in $guide"
  while read -r command; do
    echo "$ $command"
    eval "$command" > "$work/guide.out" 2>&1 < /dev/null ||
      { cat "$work/guide.out" >&2; fail "the guide's '$command' failed"; }
  done < "$work/guide-commands"
  echo "The user guide's first commands ran: $(wc -l < "$work/guide-commands")"
}

work=$(mktemp -d)
for p in "$cli" "$gui"; do
  [ "$(package_state "$p")" = not-installed ] || fail "$p is installed already; remove it first"
done
trap 'rm -rf "$work"' EXIT

check_udev_reload

echo "Installing $cli_deb alone"
trap clean_up EXIT
apt install "$cli_deb"
[ "$(package_state "$cli") $(dpkg-query -W -f='${Version}' "$cli")" = "installed $version" ] ||
  fail "$cli $version is not installed"
[ "$(package_state "$gui")" = not-installed ] || fail "$gui came with $cli"

# The command-line tool brings no toolkit: nothing it depends on is Qt's,
# and the program links none of it.
closure=$(dependency_closure "$cli")
if grep -E '^(libqt|qt6-|qt5-)' <<< "$closure"; then fail "$cli pulls in Qt"; fi
if ldd /usr/bin/usb-updater | grep -i qt; then fail "/usr/bin/usb-updater links Qt"; fi
# What that adds to a minimal system (debootstrap's minbase: the essential
# packages and apt, with what they depend on).
essential=$(dpkg-query -W -f='${Package} ${Essential}\n' | awk '$2 == "yes" { print $1 }')
# shellcheck disable=SC2086
base=$(dependency_closure "apt $essential")
added=() size=0
while read -r p; do
  grep -qxF "$p" <<< "$base" && continue
  added+=("$p")
  size=$((size + $(dpkg-query -W -f='${Installed-Size}' "$p" 2> /dev/null || echo 0)))
done <<< "$closure"
echo "$cli pulls in no Qt: $(wc -l <<< "$closure") packages with everything they depend on;" \
  "a minimal system lacks ${#added[@]} of them (${added[*]}), $size KiB installed"

mkdir "$work/cwd" && cd "$work/cwd"   # nothing from the source tree at hand
expect_output "usb-updater $version" /usr/bin/usb-updater --version
expect_output "FPGA ID Code: 023261CF" /usr/bin/usb-updater --sim idcode
expect_output "Usage: usbip-programmer" /usr/bin/usbip-programmer --help
run_guide_commands
check_files "$cli" expected_cli_files

echo "Installing $gui_deb"
apt install "$gui_deb"
[ "$(package_state "$gui")" = installed ] || fail "$gui is not installed"
expect_output "Usage: usb-updater-gui" /usr/bin/usb-updater-gui --help
check_files "$gui" expected_gui_files
# The file types are known once the MIME database takes them in (dpkg's
# trigger runs update-mime-database where shared-mime-info is installed).
if command -v update-mime-database > /dev/null; then
  [ -f /usr/share/mime/application/x-usb-updater-dat.xml ] || fail "the MIME database has no DAT file type"
  echo "The MIME database knows the DAT, SPI and UPD file types"
fi

echo "Removing $gui, then $cli"
removed="$(installed_files "$gui") $(installed_files "$cli")"
apt remove "$gui"
[ -x /usr/bin/usb-updater ] || fail "removing $gui took usb-updater with it"
apt remove "$cli"
for path in $removed /usr/share/doc/$cli /usr/share/doc/$gui; do
  [ ! -e "$path" ] || fail "$path is left after removal"
done
# A package with a postrm stays in config-files until it is purged.
for p in "$gui" "$cli"; do
  [ "$(package_state "$p")" = not-installed ] || apt purge "$p"
done
for p in "$cli" "$gui"; do
  [ "$(package_state "$p")" = not-installed ] || fail "$p is $(package_state "$p") after purge"
done
echo "Removed: nothing of $cli and $gui is left"
