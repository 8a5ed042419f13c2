#!/usr/bin/env bash
# Installs what is missing, builds into build-test/ and runs every test.
# The tests run under AddressSanitizer and UBSan: every file the tool reads is
# untrusted, and no code path may read past a buffer.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
# Extra CMake options may follow, e.g. ./test.sh -DUPDATER_WARNINGS_AS_ERRORS=ON.
scripts/build.sh build-test -DCMAKE_BUILD_TYPE=Debug -DUPDATER_SANITIZE=ON -DUPDATER_BUILD_BENCH=OFF "$@"
cd build-test
ctest --output-on-failure -j "${JOBS:-$(nproc)}"
