#!/usr/bin/env bash
# The tests that start threads, under ThreadSanitizer: the CLI's runs on
# several programmers at once (--all, one thread per programmer) and the
# remote bitbang server and the USB/IP server on threads of their own. A data race or a lock order
# that can deadlock fails the stage. The other tests of the two programs run
# on one thread and are left to the other stages: under ThreadSanitizer the
# whole CLI program takes over a quarter of an hour, and so does the whole
# outcome table, whose runs on two programmers all take the gang's one path:
# its idcode rows stand for it here.
#   scripts/tsan-check.sh [CMAKE OPTIONS]    (builds into build-tsan/)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
dir=build-tsan
programs=(test_cli test_remote_bitbang test_usbip)
# The tests of each program that start threads; a test that runs several
# programmers, or starts a thread, goes into its program's list.
declare -A threaded=(
  [test_cli]="Gang.*:GangRead.*:StationTest.WithAll*:Operations/OutcomeTable.*/idcode_*:Streams/BrokenOutput.*several_programmers*"
  [test_remote_bitbang]="GreedyClient.*"
  [test_usbip]="UsbipServer.*"
)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DUPDATER_SANITIZE_THREAD=ON \
  -DUPDATER_BUILD_BENCH=OFF -DUPDATER_BUILD_GUI=OFF -DUPDATER_WARNINGS_AS_ERRORS=ON "$@"
cmake --build "$dir" -j "${JOBS:-$(nproc)}" --target "${programs[@]}"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
for program in "${programs[@]}"; do
  echo "== $program"
  "$dir/bin/$program" --gtest_brief=1 "--gtest_filter=${threaded[$program]}"
done
