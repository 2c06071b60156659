#!/bin/sh
# Lays out a demo data directory, installs the tool into it and starts it there.
# Without a display the tool runs under a virtual X server: a screenshot of its
# window is saved and its path printed, then the tool is closed.
set -eu
build=${1:-build}
demo=${2:-demo/data}

rm -rf "$demo"
/usr/bin/python3 tools/demo/make_demo_data.py "$demo"
cmake --install "$build" --prefix "$demo" >/dev/null
echo "installed: $demo/pamiro-repair"

if [ -n "${DISPLAY:-}" ]; then
  exec "$demo/pamiro-repair"
fi

shot="$(pwd)/demo/pamiro-repair.png"
xvfb-run -a -s "-screen 0 800x600x24" sh -c '
  "$1" & app=$!
  for i in $(seq 1 50); do
    xdotool search --name "PamiroV2" >/dev/null 2>&1 && break
    sleep 0.2
  done
  sleep 1
  import -window root "$2"
  kill $app
' run "$demo/pamiro-repair" "$shot"
echo "no display: the tool ran under Xvfb; screenshot of its window: $shot"
