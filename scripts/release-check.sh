#!/usr/bin/env bash
# The build the Debian package uses (RelWithDebInfo, -O2) of everything, the
# benchmarks included, with warnings as errors: the optimiser sees more than
# a Debug build and warns of more. Then each benchmark runs once on the
# shortest work it takes, to show it still runs to its end; nothing is timed
# here (speed is read by hand, with scripts/bench.sh). Then the tests.
#   scripts/release-check.sh [CMAKE OPTIONS]    (builds into build-release/)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
dir=build-release
scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPDATER_BUILD_BENCH=ON \
  -DUPDATER_WARNINGS_AS_ERRORS=ON "$@"

# Each benchmark with its shortest arguments (see the README's Benchmarks).
declare -A shortest=(
  [bench_connection]=""
  [bench_fpga_job]="small"
  [bench_gang]="0"
  [bench_remote_bitbang]="1"
  [bench_spi_read]="1"
  [bench_spi_update]="1"
  [bench_waits]="fast small"
)
for program in "$dir"/bin/bench_*; do
  name=$(basename "$program")
  if [[ ! -v shortest[$name] ]]; then
    echo "release-check: $name has no line in the table of benchmarks in $0" >&2
    exit 1
  fi
  echo "== $name ${shortest[$name]}"
  # Word splitting of the arguments is meant.
  # shellcheck disable=SC2086
  "$program" ${shortest[$name]}
done

# The tests again, in the configuration users get: optimised, and without
# the sanitizers, which some tests cannot run under (a server left with no
# file descriptor: the sanitizers' runtime needs descriptors of its own).
cd "$dir"
ctest --output-on-failure -j "${JOBS:-$(nproc)}"
