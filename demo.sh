#!/usr/bin/env bash
# Quick start: installs what is missing, builds into build/ and runs the demo
# on the simulated programmer board. The programs land in build/bin/.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPDATER_BUILD_TESTS=OFF
scripts/demo.sh build/bin
