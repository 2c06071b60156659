#!/bin/sh
# Runs the Windows build of the tool under Wine, in a Korean Wine prefix and a
# demo data directory, and saves a screenshot of its window. Under Xvfb when
# there is no display.
#   scripts/windows-smoke.sh [build-dir] [screenshot.png]
# build-dir defaults to build-win (make windows); the demo data directory and
# the prefix are made inside it.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$ROOT/build-win}" && pwd)
shot=${2:-$build/windows-smoke/pamiro-repair.png}
case "$shot" in /*) ;; *) shot=$(pwd)/$shot ;; esac
demo="$build/windows-smoke/data"

exe=$(find "$build/src/winui" -maxdepth 1 -name pamiro-repair.exe | head -n 1)
dll=$(find "$build/src/zip" -maxdepth 2 -iname unzdll.dll | head -n 1)
[ -n "$exe" ] || { echo "no pamiro-repair.exe in $build/src/winui: build the Windows target first" >&2; exit 1; }

rm -rf "$demo"
mkdir -p "$demo" "$(dirname "$shot")"
/usr/bin/python3 "$ROOT/tools/demo/make_demo_data.py" "$demo" >/dev/null
mkdir -p "$demo/backup"
cp "$exe" "$demo/"
[ -n "$dll" ] && cp "$dll" "$demo/"

"$ROOT/scripts/wine-korean-prefix.sh" "$build/wine-korean" >/dev/null
# shellcheck disable=SC1091
. "$build/wine-korean/wine-env.sh"

# Starts the tool and waits for its main window. A message box shown at
# start-up (the tool's caption "PamiroV2 치료") is saved as "-box<n>.png" beside
# the screenshot and answered with Enter. Then the screen is saved and the tool
# ended.
snap='
  cd "$1"
  wine "$1/pamiro-repair.exe" >/dev/null 2>&1 & app=$!
  id=""
  boxes=0
  for i in $(seq 1 150); do
    id=$(xdotool search --onlyvisible --name "PamiroV2 - " 2>/dev/null | head -n 1) && [ -n "$id" ] && break
    box=$(xdotool search --name "^PamiroV2 치료\$" 2>/dev/null | head -n 1) || true
    if [ -n "$box" ] && [ $boxes -lt 5 ]; then
      sleep 1
      boxes=$((boxes + 1))
      import -window root "${2%.png}-box$boxes.png"
      xdotool windowactivate --sync "$box" key Return 2>/dev/null ||
        xdotool key --window "$box" Return 2>/dev/null || true
      sleep 1
    fi
    sleep 0.2
  done
  sleep 2
  import -window root "$2"
  wineserver -k 2>/dev/null || true
  wait $app 2>/dev/null || true
  [ -n "$id" ]
'
status=0
if [ -n "${DISPLAY:-}" ]; then
  sh -c "$snap" snap "$demo" "$shot" || status=$?
else
  xvfb-run -a -s "-screen 0 800x600x24" sh -c "$snap" snap "$demo" "$shot" || status=$?
fi
if [ $status -ne 0 ]; then
  echo "the window of pamiro-repair.exe did not appear; screen saved in $shot" >&2
  exit 1
fi
echo "pamiro-repair.exe ran under Wine in $demo; screenshot: $shot"
