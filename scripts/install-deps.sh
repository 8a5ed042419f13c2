#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the man pages need,
# if any is missing. apt's output goes to a log file, whose path is printed
# when a step fails; with everything installed, apt is not called at all.
# Packages named as arguments are installed instead of that list
# (scripts/windows.sh names the cross compiler and wine).
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  qt6-base-dev libgl-dev libpng-dev librsvg2-bin
  fonts-dejavu-core
  libhidapi-dev libssl-dev nlohmann-json3-dev libpq-dev
  postgresql
  libgtest-dev libgmock-dev libbenchmark-dev
  help2man man-db
  openocd
)
# A script that needs more (scripts/package.sh) names them as arguments.
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run as root (or with sudo) to install them." >&2
  exit 1
fi

log=${TMPDIR:-/tmp}/usb-updater-install-deps.log
: > "$log"

# Runs one step with its output appended to the log; one line on screen.
step() {
  local title=$1
  shift
  echo "$title"
  echo "== $title: $*" >> "$log"
  if ! "$@" >> "$log" 2>&1; then
    echo "Failed: $title. The full log is in $log" >&2
    exit 1
  fi
}

export DEBIAN_FRONTEND=noninteractive
step "Updating the package lists" apt-get update
step "Installing the missing packages: ${missing[*]}" \
  apt-get install -y --no-install-recommends "${missing[@]}"
