#!/bin/sh
# Runs the seeded random damage sweep over any number of cases and prints the
# table by kind (kept, refused, violated), then each case that was not kept.
# Usage: scripts/damage-sweep.sh [cases] [first seed] [build dir]
set -eu
cases=${1:-3000}
first=${2:-0}
build=${3:-build}
PAMIRO_SWEEP_CASES=$cases PAMIRO_SWEEP_FIRST=$first \
  "$build/tests/app/damage_sweep_test" --gtest_filter='DamageSweepTable.*' 2>/dev/null |
  grep -a -E '^(REFUSED|VIOLATED|\|)'
