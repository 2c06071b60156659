#!/bin/sh
# Packs the Windows build into <zip>: pamiro-repair.exe (when the build has
# the window) and unzdll.dll at the archive's root. Refuses a file that needs
# a DLL which is neither Windows' own nor unzdll.dll.
#   scripts/package-windows.sh <build-dir> <zip>
set -eu
BUILD=$1
OUT=$2
STAGE="$BUILD/package"
rm -rf "$STAGE"
mkdir -p "$STAGE" "$(dirname "$OUT")"
cp "$BUILD/src/zip/unzdll.dll" "$STAGE/"
if [ -f "$BUILD/src/winui/pamiro-repair.exe" ]; then
  cp "$BUILD/src/winui/pamiro-repair.exe" "$STAGE/"
else
  echo "note: no src/winui in this tree yet: packing the unzip library alone"
fi
for f in "$STAGE"/*; do
  x86_64-w64-mingw32-strip --strip-debug "$f"
  bad=$(x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p' |
        grep -viE '^(kernel32|user32|gdi32|comctl32|comdlg32|imm32|advapi32|bcrypt|shell32|ole32|oleaut32|msvcrt|ws2_32|uxtheme|dwmapi|shcore|unzdll)\.dll$' || true)
  if [ -n "$bad" ]; then
    echo "$(basename "$f") needs DLLs nobody installs: $bad" >&2
    exit 1
  fi
done
rm -f "$OUT"
# The archive's full path, worked out before the subshell leaves this folder.
OUT_PATH="$(cd "$(dirname "$OUT")" && pwd)/$(basename "$OUT")"
(cd "$STAGE" && zip -q -X "$OUT_PATH" *)
echo "$OUT:"
unzip -l "$OUT"
