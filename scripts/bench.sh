#!/usr/bin/env bash
# Runs every benchmark program of the release build. --small runs each once on
# a small size (for CI); without it the full sizes run and the ratios print.
# Every program runs; the script fails when any of them failed (a benchmark
# whose peer cannot run fails).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/release/bin
[ -d "$bin" ] || { echo "build the release preset first"; exit 1; }
if [ "${1:-}" = "--small" ]; then
  export NUBRA_BENCH_SMALL=1
  extra=(--benchmark_min_time=0.01)
else
  extra=()
fi
shopt -s nullglob
programs=("$bin"/bench_*)
((${#programs[@]})) || { echo "no benchmark programs in $bin"; exit 1; }
failed=()
for b in "${programs[@]}"; do
  echo "== $(basename "$b")"
  QT_QPA_PLATFORM=offscreen "$b" "${extra[@]}" || failed+=("$(basename "$b")")
done
if ((${#failed[@]})); then
  echo "benchmarks failed: ${failed[*]}"
  exit 1
fi
