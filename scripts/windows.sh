#!/usr/bin/env bash
# Builds the command-line tool, the window, mkdat and the test programs for
# 64-bit Windows with Debian's mingw-w64 cross compiler, runs each test
# program once under wine, runs the window's tests and a smoke run of the
# window program under wine on a virtual X display (Xvfb) at 96 and at 144
# DPI, and makes the release zip and the installer. CI runs it after the
# Linux tests.
#
#   scripts/windows.sh [CMAKE OPTIONS]
#
# Builds into build-win/ (the programs in build-win/bin/, the zip in
# build-win/, the smoke run's screenshots in build-win/screens/); wine runs
# in a prefix of its own, build-win/wine, without its debug output. It also
# makes the installer and tries it under wine: install, run, uninstall.
# JOBS sets the number of compile jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

# g++: the window's icon is drawn on the build machine (cmake/host_pictures);
# xvfb and fonts-wine: the window's tests draw on a virtual display, with
# the fonts wine draws its own parts of a window with.
# nsis: the installer.
scripts/install-deps.sh cmake ninja-build g++ g++-mingw-w64-x86-64-posix wine64 googletest nlohmann-json3-dev \
  xvfb fonts-wine nsis

build=$PWD/build-win
# -O1: the tool's time is the USB's, and the build stays within CI's time.
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" -DUPDATER_BUILD_BENCH=OFF "$@"
cmake --build "$build" -j "${JOBS:-$(nproc)}"
(cd "$build" && cpack -G ZIP >/dev/null && echo "Release zip: $build/$(ls -- *.zip)")
cmake --build "$build" --target installer >/dev/null
installer=$(ls -- "$build"/usb-updater-*-setup.exe)
echo "Installer: $installer"

wine=/usr/lib/wine/wine64
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
unset WAYLAND_DISPLAY
xvfb_pid=
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
# One wine server for the runs below (started again when the DPI changes);
# wineboot fills the prefix the first time.
start_wine() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  /usr/lib/wine/wineserver -w 2>/dev/null || true
  /usr/lib/wine/wineserver -p
}
mkdir -p "$WINEPREFIX"
start_wine
"$wine" wineboot --init >/dev/null 2>&1 || true

# The check the README gives: the simulated board's IDCODE.
"$wine" "$build/bin/usb-updater.exe" --sim idcode | grep -q "FPGA ID Code: 023261CF"

failed=()
# Runs one test program; its output goes to build-win/NAME.log.
run_tests() {
  local program=$1 name=$2 log=$build/$2.log start=$SECONDS
  shift 2
  if "$@" "$wine" "$program" >"$log" 2>&1; then
    # The programs write Windows line ends.
    tr -d '\r' <"$log" >"$log.txt"
    echo "$name: $(grep -E '^\[  PASSED  \]' "$log.txt") in $((SECONDS - start)) s"
    # The reasons of the skipped tests (the line before each), and how many.
    grep -B1 -E '^\[  SKIPPED \] .*\([0-9]+ ms\)$' "$log.txt" | grep -vE '^(--|\[)' | sort | uniq -c |
      sed 's/^ */  skipped: /' || true
  else
    echo "$name: FAILED in $((SECONDS - start)) s; its output:"
    cat "$log"
    failed+=("$name")
  fi
}

# Every test program but the window's, with no display.
for program in "$build"/bin/test_*.exe; do
  name=$(basename "$program" .exe)
  [ "$name" = test_win32 ] && continue
  run_tests "$program" "$name" env
done

# The window on a virtual display of its own: the first free display number
# from 90 on. Wine lets no window manager handle its windows there
# ("Managed" off), so a window that goes is gone at once rather than after
# waiting for one.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 2560x1600x24 -nolisten tcp >"$build/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

# A path as the Windows programs see it: the host's / is wine's drive Z:.
winpath() { echo "Z:${1//\//\\}"; }
screens=$build/screens
rm -rf "$screens"
mkdir -p "$screens"
"$wine" "$build/bin/mkdat.exe" "$(winpath "$screens/top.dat")" >/dev/null

# At each DPI, set as the prefix's LogPixels with wine started again (wine
# does not change a running program's DPI): the window's tests, then the
# smoke run, whose board folder keeps what its job wrote, checked by the CLI.
for dpi in 96 144; do
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  start_wine
  run_tests "$build/bin/test_win32.exe" "test_win32 at $dpi DPI" env UPDATER_EXPECTED_DPI="$dpi"
  board=$(winpath "$screens/board-$dpi")
  start=$SECONDS
  if (cd "$screens" && "$wine" "$build/bin/win32_smoke.exe" "$(winpath "$build/bin/usb-updater-gui.exe")" \
        "board=$board" "$(winpath "$screens/top.dat")" "$(winpath "$screens")" "dpi$dpi") \
       >"$build/smoke-$dpi.log" 2>&1 &&
     "$wine" "$build/bin/usb-updater.exe" "--sim=board=$board" verify "$(winpath "$screens/top.dat")" \
       >>"$build/smoke-$dpi.log" 2>&1; then
    echo "smoke run of the window at $dpi DPI: passed in $((SECONDS - start)) s, the FPGA verified afterwards;" \
         "screenshots in $screens"
  else
    echo "smoke run of the window at $dpi DPI: FAILED; its output:"
    cat "$build/smoke-$dpi.log"
    failed+=("smoke run at $dpi DPI")
  fi
done
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
start_wine

# The installer: silently into Program Files; the three programs run from
# there, the README's simulated examples among them; the Start menu entry
# and Apps and Features know the window; then the uninstaller, which
# removes every file and key the installer made.
check_installer() {
  local folder="$WINEPREFIX/drive_c/Program Files/USB JTAG-SPI Updater"
  local shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/USB JTAG-SPI Updater.lnk"
  local key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\usb-jtag-spi-updater'
  local try=$build/installer-try
  rm -rf "$try" && mkdir -p "$try"
  "$wine" "$installer" /S || return 1
  local installed
  installed=$(cd "$folder" && ls | LC_ALL=C sort | tr '\n' ' ')
  [ "$installed" = "LICENSE.txt README.txt mkdat.exe uninstall.exe usb-updater-gui.exe usb-updater.exe user-guide.md " ] ||
    { echo "installed: $installed"; return 1; }
  [ -f "$shortcut" ] || { echo "no Start menu entry"; return 1; }
  "$wine" reg query "$key" /v DisplayName | grep -q "USB JTAG/SPI Updater" || { echo "not in Apps and Features"; return 1; }
  "$wine" "$folder/usb-updater.exe" --version | grep -q "^usb-updater $(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" ||
    { echo "usb-updater --version"; return 1; }
  "$wine" "$folder/usb-updater-gui.exe" --version | grep -q "^usb-updater-gui " || { echo "usb-updater-gui --version"; return 1; }
  "$wine" "$folder/usb-updater.exe" --sim idcode | grep -q "FPGA ID Code: 023261CF" || { echo "--sim idcode"; return 1; }
  # The README's examples on the simulated board, as written there.
  (cd "$try" &&
     "$wine" "$folder/mkdat.exe" top.dat &&
     "$wine" "$folder/usb-updater.exe" --sim=board=myboard program top.dat &&
     "$wine" "$folder/usb-updater.exe" --sim=board=myboard verify top.dat) >"$build/installer-try.log" 2>&1 ||
    { cat "$build/installer-try.log"; return 1; }
  # The uninstaller hands itself to a copy in the temporary folder and ends
  # at once: wait for the folder to go.
  "$wine" "$folder/uninstall.exe" /S || return 1
  for _ in $(seq 300); do [ -e "$folder" ] || break; sleep 0.1; done
  [ ! -e "$folder" ] || { echo "left after uninstalling: $(ls "$folder")"; return 1; }
  [ ! -e "$shortcut" ] || { echo "the Start menu entry was left"; return 1; }
  ! "$wine" reg query "$key" >/dev/null 2>&1 || { echo "the Apps and Features entry was left"; return 1; }
}
start=$SECONDS
if check_installer >"$build/installer.log" 2>&1; then
  echo "installer: installed silently, the programs ran from Program Files, uninstalled without a trace in" \
       "$((SECONDS - start)) s"
else
  echo "installer: FAILED; its output:"
  cat "$build/installer.log"
  failed+=("installer")
fi

if ((${#failed[@]})); then
  echo "Failed under wine: ${failed[*]}" >&2
  exit 1
fi
echo "Every test program passed under wine."
