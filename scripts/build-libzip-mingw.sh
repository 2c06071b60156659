#!/bin/sh
# Cross-builds libzip for Windows from Debian's own source package, as a
# static library against the MinGW-w64 zlib, into <prefix> (default
# build-win/third_party/libzip), with the project's toolchain file (default
# the 64-bit one; cmake/mingw-w64-i686.cmake for 32-bit Windows). A prefix that
# already holds the library is left as it is, so repeated builds do not build
# it again.
#   scripts/build-libzip-mingw.sh [<prefix> [<toolchain-file>]]
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
PREFIX=${1:-$ROOT/build-win/third_party/libzip}
TOOLCHAIN=${2:-$ROOT/cmake/mingw-w64-x86_64.cmake}
TRIPLET=$(sed -n 's/^set(PAMIRO_MINGW_TRIPLET \([^)]*\))$/\1/p' "$TOOLCHAIN")
[ -n "$TRIPLET" ] || { echo "no PAMIRO_MINGW_TRIPLET in $TOOLCHAIN" >&2; exit 1; }
case "$PREFIX" in /*) ;; *) PREFIX=$(pwd)/$PREFIX ;; esac
if [ -f "$PREFIX/lib/libzip.a" ] && [ -f "$PREFIX/include/zip.h" ]; then
  exit 0
fi

WORK="$PREFIX.work"
rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK"
# apt-get source unpacks with dpkg-source; as root it warns that the download
# is not sandboxed, which is harmless here.
apt-get source -qq libzip 2>&1 | grep -v "^W: Download is performed unsandboxed" || true
SRC=$(find "$WORK" -maxdepth 1 -type d -name 'libzip-*' | head -n 1)
[ -n "$SRC" ] || { echo "libzip source package could not be unpacked" >&2; exit 1; }

cmake -S "$SRC" -B "$WORK/build" -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$PREFIX" \
  -DBUILD_SHARED_LIBS=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_OSSFUZZ=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
  -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
  -DENABLE_WINDOWS_CRYPTO=OFF \
  -DZLIB_LIBRARY="/usr/$TRIPLET/lib/libz.a" \
  -DZLIB_INCLUDE_DIR="/usr/$TRIPLET/include" \
  >"$WORK/configure.log" || { cat "$WORK/configure.log" >&2; exit 1; }
cmake --build "$WORK/build" -j "${JOBS:-2}" >"$WORK/build.log" || { tail -n 40 "$WORK/build.log" >&2; exit 1; }
cmake --install "$WORK/build" >/dev/null
rm -rf "$WORK"
echo "libzip for Windows: $PREFIX"
