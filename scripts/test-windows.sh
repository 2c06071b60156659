#!/bin/sh
# Runs the cross-built test suites of <build-dir> under Wine, in a Wine prefix
# of their own inside the build tree, made fresh when missing: 64-bit for the
# x64 build, 32-bit for the i686 one.
#   scripts/test-windows.sh <build-dir> [ctest options...]
set -eu
BUILD=$(cd "$1" && pwd)
shift
# A 32-bit build runs in a 32-bit prefix, as on a 32-bit Windows; the Korean
# prefix of the window's tests follows (scripts/wine-korean-prefix.sh).
WINEARCH=$(sed -n 's/^PAMIRO_WINEARCH:INTERNAL=//p' "$BUILD/CMakeCache.txt")
export WINEARCH="${WINEARCH:-win64}"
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
