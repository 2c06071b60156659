#!/bin/sh
# Runs every benchmark of a build and prints its figures.
set -eu
build=${1:-build}
for b in $(find "$build/bench" -mindepth 2 -maxdepth 2 -type f -perm -u+x ! -name '*.so' | sort); do
  echo "== $(basename "$b")"
  "$b" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
done
