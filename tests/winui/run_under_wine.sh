#!/bin/sh
# Runs a Windows test executable under Wine in a Korean prefix (made on first
# use by scripts/wine-korean-prefix.sh), under a virtual X server when there is
# no display.
#   run_under_wine.sh <prefix> <program.exe> [arguments...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1
shift
"$here/../../scripts/wine-korean-prefix.sh" "$prefix" >/dev/null
# shellcheck disable=SC1091
. "$prefix/wine-env.sh"
status=0
if [ -n "${DISPLAY:-}" ]; then
  wine "$@" || status=$?
else
  xvfb-run -a -s "-screen 0 1024x768x24" wine "$@" || status=$?
fi
wineserver -k 2>/dev/null || true
exit $status
