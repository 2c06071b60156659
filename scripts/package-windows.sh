#!/bin/sh
# Packs a Windows build into <zip>: pamiro-repair.exe (when the build has the
# window) and unzdll.dll at the archive's root, and writes SHA256SUMS beside
# it, with the SHA-256 of every zip in that folder. Refuses files
# that fail the shipped-file check (tests/packaging/check_windows_binary.py:
# our version resource, imports that Windows 7 has).
#   scripts/package-windows.sh <build-dir> <zip>
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$1
OUT=$2
TRIPLET=$(sed -n 's/^PAMIRO_MINGW_TRIPLET:INTERNAL=//p' "$BUILD/CMakeCache.txt")
[ -n "$TRIPLET" ] || { echo "$BUILD is no Windows build (no PAMIRO_MINGW_TRIPLET)" >&2; exit 1; }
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
  "$TRIPLET-strip" --strip-debug "$f"
done
/usr/bin/python3 "$ROOT/tests/packaging/check_windows_binary.py" --objdump "$TRIPLET-objdump" \
  --allow "$ROOT/tests/packaging/windows7_imports.txt" --version "$(cat "$ROOT/VERSION")" \
  "$STAGE"/* || { echo "not packed: the files above are unfit to ship" >&2; exit 1; }
rm -f "$OUT"
# The archive's folder and name, worked out before the subshell leaves this
# folder.
OUT_DIR=$(cd "$(dirname "$OUT")" && pwd)
NAME=$(basename "$OUT")
(cd "$STAGE" && zip -q -X "$OUT_DIR/$NAME" *)
# Every zip in the folder, this one included.
(cd "$OUT_DIR" && sha256sum -- *.zip >SHA256SUMS)
echo "$OUT:"
unzip -l "$OUT"
