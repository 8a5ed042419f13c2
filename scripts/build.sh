#!/usr/bin/env bash
# Configures and builds one build folder: scripts/build.sh DIR [CMAKE OPTIONS].
# JOBS sets the number of parallel compile jobs (default: the number of cores).
set -euo pipefail
dir=$1
shift
cmake -S . -B "$dir" -G Ninja "$@"
cmake --build "$dir" -j "${JOBS:-$(nproc)}"
