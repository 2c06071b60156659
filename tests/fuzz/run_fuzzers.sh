#!/bin/sh
# Runs every fuzz target for SECONDS seconds, JOBS targets at a time, from its
# seed corpus under tests/fuzz/corpus/<target>/. New inputs go to
# <build>/fuzz-work/<target>/ (the committed corpus is never changed), faults
# to <build>/fuzz-artifacts/<target>/, logs to <build>/fuzz-logs/<target>.log.
# Prints libFuzzer's final figures per target and fails when any target found
# a fault.
# Usage: run_fuzzers.sh <build dir> [seconds] [jobs] [target...]
set -u
BUILD=$1
SECONDS_EACH=${2:-120}
JOBS=${3:-1}
shift; [ $# -gt 0 ] && shift; [ $# -gt 0 ] && shift
HERE=$(cd "$(dirname "$0")" && pwd)
TARGETS=${*:-"ledger_scan table zip expr cipher safety_copy layout"}

run_one() {
  t=$1
  mkdir -p "$BUILD/fuzz-work/$t" "$BUILD/fuzz-artifacts/$t" "$BUILD/fuzz-logs"
  "$BUILD/tests/fuzz/fuzz_$t" -max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$BUILD/fuzz-artifacts/$t/" \
    "$BUILD/fuzz-work/$t" "$HERE/corpus/$t" >"$BUILD/fuzz-logs/$t.log" 2>&1
  echo $? >"$BUILD/fuzz-logs/$t.rc"
}

running=0
for t in $TARGETS; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$JOBS" ]; then
    wait
    running=0
  fi
done
wait

failed=0
for t in $TARGETS; do
  log="$BUILD/fuzz-logs/$t.log"
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  secs=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" | grep -o 'in [0-9]*' | grep -o '[0-9]*')
  last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+')
  printf '%-12s runs %-10s seconds %-6s %s\n' "$t" "${runs:-?}" "${secs:-?}" "${last:-}"
  if [ "$(cat "$BUILD/fuzz-logs/$t.rc")" != 0 ]; then
    echo "  FAULT: see $log and $BUILD/fuzz-artifacts/$t/"
    failed=1
  fi
done
exit $failed
