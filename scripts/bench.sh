#!/usr/bin/env bash
# Runs every benchmark program.
set -euo pipefail
bin=${1:-build/bin}
for b in "$bin"/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
