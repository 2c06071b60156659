#!/bin/sh
# Runs the Windows build of the tool under Wine, in a Korean Wine prefix and a
# demo data directory: repairs the damaged demo ledger, resets the indexes and
# restores the repair's safety copy through the program's own window, and
# saves screenshots of it; then starts it where there is no main.dbf. Under
# Xvfb when there is no display.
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
crypted="$ROOT/tests/testdata/fixtures/crypt/ledger-korean.dbf"
press=$(find "$build/tests/winui" -maxdepth 1 -name press_button.exe | head -n 1)
[ -n "$press" ] || { echo "no press_button.exe in $build/tests/winui: build the Windows tests first" >&2; exit 1; }
[ -n "$exe" ] || { echo "no pamiro-repair.exe in $build/src/winui: build the Windows target first" >&2; exit 1; }

rm -rf "$demo"
mkdir -p "$demo" "$(dirname "$shot")"
/usr/bin/python3 "$ROOT/tools/demo/make_demo_data.py" "$demo" >/dev/null
mkdir -p "$demo/backup"
cp "$exe" "$demo/"
[ -n "$dll" ] && cp "$dll" "$demo/"

# The prefix is as wide as the build (32-bit for the i686 one).
WINEARCH=$(sed -n 's/^PAMIRO_WINEARCH:INTERNAL=//p' "$build/CMakeCache.txt")
export WINEARCH="${WINEARCH:-win64}"
"$ROOT/scripts/wine-korean-prefix.sh" "$build/wine-korean" >/dev/null
# shellcheck disable=SC1091
. "$build/wine-korean/wine-env.sh"

# Starts the tool and waits for its main window; a message box shown at
# start-up (the tool's caption "PamiroV2 치료") is saved as "-start<n>.png"
# beside the screenshot and answered with Enter. Then it works as a user
# would, pressing the buttons (press_button.exe) and answering every box with
# Enter, each box saved as "-<step><n>.png":
#   repair:  "파일 진단 치료" repairs the damaged demo ledger; its safety copy
#            appears in backup and the ledger's index is made;
#   reset:   "인덱스 재생성" deletes every index;
#   restore: "백업 파일 재생", with the safety copy's name entered in the open
#            dialog, puts the damaged ledger back byte for byte;
#   unlock:  with a ledger encrypted under a Korean password in its place,
#            "파일 진단 치료" asks for the password, which is typed into the
#            dialog, and the ledger is decrypted and repaired.
# The window is saved last, and the tool ended.
snap='
  cd "$1"; shot=$2; press=$3; crypted=$4
  cp "$1/main.dbf" "$1/../main.dbf.before"
  wine "$1/pamiro-repair.exe" >/dev/null 2>&1 & app=$!
  fail() { echo "smoke: $*" >&2; import -window root "$shot"; wineserver -k 2>/dev/null; exit 1; }
  # Answers boxes until none has come for $2 seconds.
  answer() {
    quiet=0; n=0
    while [ $quiet -lt $(($2 * 5)) ]; do
      box=$(xdotool search --onlyvisible --name "^PamiroV2 치료\$" 2>/dev/null | head -n 1) || true
      if [ -n "$box" ] && [ $n -lt 10 ]; then
        n=$((n + 1)); quiet=0
        sleep 0.5
        import -window root "${shot%.png}-$1$n.png"
        xdotool windowactivate --sync "$box" key Return 2>/dev/null ||
          xdotool key --window "$box" Return 2>/dev/null || true
        sleep 0.5
      else
        quiet=$((quiet + 1)); sleep 0.2
      fi
    done
  }
  # Waits, $2 times 0.2 s at most, for a visible window whose name matches
  # $1; true when it came.
  appears() {
    for i in $(seq 1 "$2"); do
      xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && return 0
      sleep 0.2
    done
    return 1
  }
  appears "PamiroV2 - " 150 || fail "the main window did not appear"
  answer start 3

  wine "$press" 104 || fail "no repair button"
  answer repair 8
  copy=$(ls "$1/backup" | grep "^repair-.*\.zip\$" | head -n 1)
  [ -n "$copy" ] || fail "the repair left no safety copy in backup"
  [ -f "$1/main.cdx" ] || fail "the repair made no main.cdx"

  wine "$press" 103 || fail "no index reset button"
  answer reset 4
  ! ls "$1" | grep -qi "\.cdx\$" || fail "indexes remain after the reset"

  wine "$press" 105 || fail "no restore button"
  appears "^백업 파일 재생\$" 50 || fail "the open dialog did not appear"
  sleep 1
  wine "$press" choose "$copy" || fail "the open dialog took no name"
  answer restore 4
  cmp -s "$1/main.dbf" "$1/../main.dbf.before" || fail "the restore did not put the ledger back"

  cp "$crypted" "$1/main.dbf"
  wine "$press" 104 || fail "no repair button"
  appears "^암호화된 파일\$" 50 || fail "the password dialog did not appear"
  sleep 1
  import -window root "${shot%.png}-password.png"
  wine "$press" password ac00acc4bd80be44bc88 || fail "the password dialog took no text"  # 가계부비번
  answer unlock 8
  [ "$(od -An -tx1 -N1 "$1/main.dbf" | tr -d " ")" = 03 ] || fail "the encrypted ledger was not unlocked"

  sleep 1
  import -window root "$shot"
  wineserver -k 2>/dev/null || true
  wait $app 2>/dev/null || true
'
# Started where there is no main.dbf - the Downloads folder with both files
# unzipped there, and the exe alone in the temporary folder, where Explorer
# puts a file opened straight from a zip - the tool shows one box saying this
# is not the data folder (in the temporary folder: extract the zip first),
# and ends once it is answered: no main window, no second box.
#   elsewhere <dir> <shot> <press> <needle-hex>...
elsewhere='
  dir=$1; shot=$2; press=$3; shift 3
  wine "$dir/pamiro-repair.exe" >/dev/null 2>&1 & app=$!
  fail() { echo "smoke: $dir: $*" >&2; import -window root "$shot"; wineserver -k 2>/dev/null; exit 1; }
  for i in $(seq 1 150); do
    xdotool search --onlyvisible --name "^PamiroV2 치료\$" >/dev/null 2>&1 && break
    sleep 0.2
  done
  sleep 0.5
  import -window root "$shot"
  for needle in "$@"; do
    wine "$press" boxhas "$needle" || fail "the box does not say what it should ($needle)"
  done
  box=$(xdotool search --onlyvisible --name "^PamiroV2 치료\$" | head -n 1)
  xdotool windowactivate --sync "$box" key Return 2>/dev/null ||
    xdotool key --window "$box" Return 2>/dev/null || true
  for i in $(seq 1 50); do
    kill -0 $app 2>/dev/null || break
    shown=$(xdotool search --onlyvisible --name "^PamiroV2" 2>/dev/null | grep -vx "$box") || true
    [ -z "$shown" ] || fail "a second window came after the box"
    sleep 0.2
  done
  kill -0 $app 2>/dev/null && fail "the tool did not end"
  wineserver -k 2>/dev/null || true
'
hex() { printf %s "$1" | iconv -f UTF-8 -t UTF-16BE | od -An -tx1 | tr -d " \n"; }
not_data=$(hex "PamiroV2의 자료 폴더가 아닙니다")
extract=$(hex "먼저 압축을 푸십시오")
user_dir=$(winepath -u "$(wine cmd /c echo %USERPROFILE% 2>/dev/null | tr -d '\r')" 2>/dev/null)
temp_dir=$(winepath -u "$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')" 2>/dev/null)
# The server those two started has no display: the runs below start their own.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
downloads="$user_dir/Downloads/pamiro-repair-windows"
unzipped="$temp_dir/Temp1_pamiro-repair-windows.zip"
rm -rf "$downloads" "$unzipped"
mkdir -p "$downloads" "$unzipped"
cp "$exe" "$downloads/"
[ -n "$dll" ] && cp "$dll" "$downloads/"
cp "$exe" "$unzipped/"

status=0
run() {
  if [ -n "${DISPLAY:-}" ]; then
    sh -c "$@" || return $?
  else
    xvfb-run -a -s "-screen 0 800x600x24" sh -c "$@" || return $?
  fi
}
run "$snap" snap "$demo" "$shot" "$press" "$crypted" || status=$?
if [ $status -eq 0 ]; then
  run "$elsewhere" elsewhere "$downloads" "${shot%.png}-downloads.png" "$press" "$not_data" || status=$?
fi
if [ $status -eq 0 ]; then
  run "$elsewhere" elsewhere "$unzipped" "${shot%.png}-temp.png" "$press" "$not_data" "$extract" || status=$?
fi
rm -rf "$downloads" "$unzipped"
if [ $status -ne 0 ]; then
  echo "pamiro-repair.exe under Wine failed; screen saved in $shot" >&2
  exit 1
fi
echo "pamiro-repair.exe under Wine repaired the demo ledger, reset its indexes, restored its safety copy and unlocked a ledger encrypted under a Korean password in $demo, and said it was not in the data folder in Downloads and in the temporary folder; screenshot: $shot"
