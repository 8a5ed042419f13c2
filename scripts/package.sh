#!/usr/bin/env bash
# Builds the Debian packages (usb-updater, the command-line tool, and
# usb-updater-gui, the window) into build-package/ and checks what they ship with
# lintian, desktop-file-validate and appstreamcli; installs what is missing
# first. Extra CMake options may follow. JOBS sets the number of parallel
# compile jobs (default: every core); ccache is used when it is installed.
# The last two lines printed are the paths of the packages, the command-line
# one first.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
scripts/install-deps.sh dpkg-dev file lintian desktop-file-utils appstream

dir=build-package
# Debian's compiler and linker flags, with every hardening feature. The
# mapping of the build folder's name is left out: the binaries are stripped,
# and without it a build in another folder can reuse ccache's results.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all reproducible=-fixfilepath,-fixdebugpath"
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=true
fi

rm -f "$dir"/usb-updater_*.deb "$dir"/usb-updater-gui_*.deb
scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DUPDATER_BUILD_TESTS=OFF -DUPDATER_BUILD_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "${launcher[@]}" "$@"
(cd "$dir" && cpack -G DEB > cpack.log) || { cat "$dir/cpack.log" >&2; exit 1; }
debs=("$dir"/usb-updater_*.deb "$dir"/usb-updater-gui_*.deb)
for deb in "${debs[@]}"; do
  [ -f "$deb" ] || { echo "package.sh: cpack made no $deb" >&2; exit 1; }
done

# What the packages ship, unpacked together, is what gets validated.
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
for deb in "${debs[@]}"; do
  dpkg-deb --extract "$deb" "$tree"
done

# The package keeps no lintian tag: an error or a warning fails the script.
# Information tags are shown only. One of them can be a false alarm:
# spelling-error-in-binary "Firmwware", where the compiler stores the text
# "Connected: Firmware update mode" as two 16-byte pieces that overlap by a
# letter; whether it does depends on the code around it.
for deb in "${debs[@]}"; do
  echo "lintian $deb"
  lintian --fail-on error,warning --display-info "$deb"
done
for entry in "$tree"/usr/share/applications/*.desktop; do
  echo "desktop-file-validate ${entry#"$tree"}"
  desktop-file-validate "$entry"
done
for metainfo in "$tree"/usr/share/metainfo/*.metainfo.xml; do
  echo "appstreamcli validate ${metainfo#"$tree"}"
  appstreamcli validate --no-net --pedantic "$metainfo"
done
echo "appstreamcli validate-tree"
appstreamcli validate-tree --no-net "$tree"

for deb in "${debs[@]}"; do
  echo "$top/$deb"
done
