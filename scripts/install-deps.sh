#!/bin/sh
# Installs the Debian packages the tool needs to build, test and run. Safe to run
# again: packages already installed are left as they are.
set -eu

PACKAGES="
  build-essential cmake ninja-build pkg-config clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-translations-l10n libgl1-mesa-dev libvulkan-dev
  fonts-nanum
  libzip-dev zip unzip
  python3 python3-dbf
  xvfb xauth x11-apps imagemagick xdotool libxcb1-dev
  chromium poppler-utils
"
# make fuzz: clang with libFuzzer and the sanitizer runtimes.
if [ -n "${PAMIRO_FUZZ:-}" ]; then
  PACKAGES="$PACKAGES clang libclang-rt-14-dev"
fi

# make windows / make test-windows: the MinGW-w64 cross compilers (64- and
# 32-bit), zlib for them, Wine in both widths to run the tests (wine32 comes
# from Debian's i386 architecture), and dpkg-dev to unpack libzip's Debian
# source package (scripts/build-libzip-mingw.sh), which needs a deb-src entry.
if [ -n "${PAMIRO_WINDOWS:-}" ]; then
  # fonts-wine: Wine's own window frame glyphs; locales: the Korean locale the
  # test prefix is set up in.
  PACKAGES="$PACKAGES g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev
    wine wine64 wine32:i386 dpkg-dev fonts-wine locales"
fi

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
APT="apt-get -o DPkg::Lock::Timeout=600"

# wine32 is an i386 package: enable that architecture once (the install below
# updates the package lists, since wine32 is then missing).
if [ -n "${PAMIRO_WINDOWS:-}" ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "enabling Debian's i386 architecture (for wine32)"
  $SUDO dpkg --add-architecture i386
fi

# libzip's source comes from Debian's own archive: enable the source index of
# bookworm main once.
if [ -n "${PAMIRO_WINDOWS:-}" ] &&
   ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "enabling Debian source packages (bookworm main)"
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' |
    $SUDO tee /etc/apt/sources.list.d/pamiro-deb-src.sources >/dev/null
  $SUDO env DEBIAN_FRONTEND=noninteractive $APT update -qq
fi
[ -z "$missing" ] && exit 0

echo "installing:$missing"
$SUDO env DEBIAN_FRONTEND=noninteractive $APT update -qq
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive $APT install -y -qq --no-install-recommends $missing
