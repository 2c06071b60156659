#!/bin/sh
# Runs the cross-built test suites of <build-dir> under Wine, in a Wine prefix
# of their own inside the build tree, made fresh when missing.
#   scripts/test-windows.sh <build-dir> [ctest options...]
set -eu
BUILD=$(cd "$1" && pwd)
shift
export WINEPREFIX="$BUILD/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko installer prompts
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "making the Wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
fi
start=$(date +%s)
status=0
(cd "$BUILD" && ctest --output-on-failure "$@") || status=$?
wineserver -k 2>/dev/null || true
echo "Windows tests under Wine took $(( $(date +%s) - start )) s"
exit $status
