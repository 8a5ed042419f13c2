#!/usr/bin/env bash
# Builds the command-line tool, mkdat and the test programs for 64-bit
# Windows with Debian's mingw-w64 cross compiler, runs each test program
# once under wine, and makes the release zip. CI runs it after the Linux
# tests.
#
#   scripts/windows.sh [CMAKE OPTIONS]
#
# Builds into build-win/ (the programs in build-win/bin/, the zip in
# build-win/); wine runs in a prefix of its own, build-win/wine, headless
# and without its debug output. JOBS sets the number of compile jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh cmake ninja-build g++-mingw-w64-x86-64-posix wine64 googletest nlohmann-json3-dev

build=build-win
# -O1: the tool's time is the USB's, and the build stays within CI's time.
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" -DUPDATER_BUILD_BENCH=OFF "$@"
cmake --build "$build" -j "${JOBS:-$(nproc)}"
(cd "$build" && cpack -G ZIP >/dev/null && echo "Release zip: $build/$(ls -- *.zip)")

wine=/usr/lib/wine/wine64
export WINEPREFIX=$PWD/$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
unset WAYLAND_DISPLAY
# One wine server for every run below, ended with the script; wineboot
# fills the prefix the first time.
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -p
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
"$wine" wineboot --init >/dev/null 2>&1 || true

# The check the README gives: the simulated board's IDCODE.
"$wine" "$build/bin/usb-updater.exe" --sim idcode | grep -q "FPGA ID Code: 023261CF"

failed=()
for program in "$build"/bin/test_*.exe; do
  name=$(basename "$program" .exe)
  log=$build/$name.log
  start=$SECONDS
  if "$wine" "$program" >"$log" 2>&1; then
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
done
if ((${#failed[@]})); then
  echo "Failed under wine: ${failed[*]}" >&2
  exit 1
fi
echo "Every test program passed under wine."
