#!/bin/sh
# Installs the Debian packages the tool needs to build, test and run. Safe to run
# again: packages already installed are left as they are.
set -eu

PACKAGES="
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-translations-l10n libgl1-mesa-dev libvulkan-dev
  fonts-nanum
  libzip-dev zip unzip
  python3 python3-dbf
  xvfb xauth x11-apps imagemagick xdotool
"
# make fuzz: clang with libFuzzer and the sanitizer runtimes.
if [ -n "${PAMIRO_FUZZ:-}" ]; then
  PACKAGES="$PACKAGES clang libclang-rt-14-dev"
fi

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "installing:$missing"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
