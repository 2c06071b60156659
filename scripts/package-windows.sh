#!/bin/sh
# Packs a Windows build into <zip>: pamiro-repair.exe (when the build has the
# window), unzdll.dll and the Korean read-me 읽어보기.txt at the archive's
# root, and writes SHA256SUMS beside it, with the SHA-256 of every zip in that
# folder. Refuses files that fail the shipped-file check
# (tests/packaging/check_windows_binary.py: our version resource, imports
# that Windows 7 has).
#   scripts/package-windows.sh <build-dir> <zip>
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$1
OUT=$2
TRIPLET=$(sed -n 's/^PAMIRO_MINGW_TRIPLET:INTERNAL=//p' "$BUILD/CMakeCache.txt")
[ -n "$TRIPLET" ] || { echo "$BUILD is no Windows build (no PAMIRO_MINGW_TRIPLET)" >&2; exit 1; }
mkdir -p "$BUILD" "$(dirname "$OUT")"
STAGE=$(mktemp -d "$BUILD/package.XXXXXX")
trap 'rm -rf "$STAGE"' EXIT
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
# The read-me is kept as Notepad of every Windows from 7 on reads it: the byte
# order mark makes it take the text for UTF-8 (until the Windows 10 updates of
# 2019 it read a file without one in the system's code page), and CRLF ends
# its lines (until those of 2018 a bare LF broke none). Its name goes into
# the archive in code page 949 without the UTF-8 flag: the zip folders of
# older Windows, 7 among them, ignore that flag and read a name in the
# system's OEM code page, which is 949 on a Korean Windows, as Korean unzip
# programs do.
README_NAME=$(printf '%s' "읽어보기.txt" | iconv -f UTF-8 -t CP949)
cp "$ROOT/tools/windows/읽어보기.txt" "$STAGE/$README_NAME"
(cd "$STAGE" && LC_ALL=C zip -q -X "$OUT_DIR/$NAME" -- *)
# Every zip in the folder, this one included.
(cd "$OUT_DIR" && sha256sum -- *.zip >SHA256SUMS)
echo "$OUT:"
unzip -l "$OUT"
