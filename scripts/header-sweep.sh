#!/bin/sh
# The whole single-byte sweep of the ledger header: every offset of the
# header and descriptors with all 255 other values, on three test ledgers
# (about 74,000 repairs each, a few minutes in all), then every single-bit flip
# of two of them with each distinct repaired ledger read by python3-dbf and the
# structural index checker. `make test` runs a sample.
#   scripts/header-sweep.sh [build-dir]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target header_sweep_test header_bit_sweep_test
PAMIRO_FULL_SWEEP=1 "$build/tests/repair/header_sweep_test"
PAMIRO_FULL_SWEEP=1 "$build/tests/repair/header_bit_sweep_test"
