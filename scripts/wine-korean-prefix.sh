#!/bin/sh
# Makes a Wine prefix that looks like a Korean Windows to a program and to a
# screenshot: Korean
# locale and user interface language, and the fonts a Korean Windows shows its
# dialogs, message boxes and captions in (MS Shell Dlg, Gulim/굴림, GulimChe/
# 굴림체, Dotum/돋움, Batang/바탕, Malgun Gothic/맑은 고딕, and Tahoma's fallback
# for Hangul) mapped to the Nanum fonts that install-deps.sh installs. Without
# this, a bare prefix shows Hangul as boxes.
#
#   scripts/wine-korean-prefix.sh <prefix>
#
# The prefix is 32-bit when WINEARCH=win32 is set, as for the i686 build.
# Writes <prefix>/wine-env.sh, which the runners source before starting wine:
# it sets WINEARCH, WINEPREFIX, the Korean locale (compiled into
# <prefix>/locale, so the machine needs no system-wide Korean locale), and a
# quiet WINEDEBUG. A prefix made before is left as it is.
set -eu

[ $# -eq 1 ] || { echo "usage: $0 <prefix>" >&2; exit 2; }
mkdir -p "$1"
prefix=$(cd "$1" && pwd)
env_file="$prefix/wine-env.sh"
stamp="$prefix/.korean-prefix-2"  # raised whenever the settings below change
[ -f "$stamp" ] && [ -f "$env_file" ] && exit 0

command -v wine >/dev/null || { echo "wine is not installed (apt-get install wine wine64 wine32:i386)" >&2; exit 1; }

# The Korean locale, compiled into the prefix's folder.
if [ ! -d "$prefix/locale/ko_KR.UTF-8" ]; then
  mkdir -p "$prefix/locale"
  localedef -i ko_KR -f UTF-8 "$prefix/locale/ko_KR.UTF-8" 2>/dev/null ||
    [ -d "$prefix/locale/ko_KR.UTF-8" ] ||
    { echo "localedef could not build ko_KR.UTF-8 (is the locales package installed?)" >&2; exit 1; }
fi

cat >"$env_file" <<ENV
# Sourced before wine runs in this prefix.
export WINEARCH="${WINEARCH:-win64}"
export WINEPREFIX="$prefix"
export LOCPATH="$prefix/locale"
export LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
ENV
# shellcheck disable=SC1090
. "$env_file"

wine wineboot --init >/dev/null 2>&1 || true
wineserver -w

# The registry changes, as a UTF-16 .reg file so that Korean names survive.
/usr/bin/python3 - "$prefix/korean-fonts.reg" <<'PY'
import struct
import sys

FACE = "NanumGothic"
FIXED = "NanumGothicCoding"
SERIF = "NanumMyeongjo"
SUBSTITUTES = {
    "MS Shell Dlg": FACE, "MS Shell Dlg 2": FACE,
    "Gulim": FACE, "굴림": FACE, "GulimChe": FIXED, "굴림체": FIXED,
    "Dotum": FACE, "돋움": FACE, "DotumChe": FIXED, "돋움체": FIXED,
    "Batang": SERIF, "바탕": SERIF, "BatangChe": FIXED, "바탕체": FIXED,
    "Gungsuh": SERIF, "궁서": SERIF,
    "Malgun Gothic": FACE, "맑은 고딕": FACE,
}
# Latin UI fonts fall back to the Korean one for Hangul.
LINKED = ["Tahoma", "Microsoft Sans Serif", "Segoe UI", "Arial", "Lucida Sans Unicode",
          "MS Shell Dlg", "MS Shell Dlg 2"]
LINK = ["NanumGothic.ttf,NanumGothic", "NanumGothic"]


def q(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def hexbytes(b):
    return ",".join("%02x" % x for x in b)


def logfont(face, height=-12, weight=400, charset=129):
    # LOGFONTW: five LONGs, eight BYTEs, 32 WCHARs. Charset 129: Hangul.
    name = face.encode("utf-16-le")[:62].ljust(64, b"\0")
    return struct.pack("<lllll8B", height, 0, 0, 0, weight, 0, 0, 0, charset, 0, 0, 0, 0) + name


lines = ["Windows Registry Editor Version 5.00", ""]
lines += [r"[HKEY_CURRENT_USER\Control Panel\International]",
          '"Locale"="00000412"', '"LocaleName"="ko-KR"', '"sLanguage"="KOR"',
          '"sCountry"="Korea"', '"iCountry"="82"', ""]
lines.append(r"[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]")
lines += ["%s=%s" % (q(k), q(v)) for k, v in SUBSTITUTES.items()]
lines.append("")
lines.append(r"[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]")
lines += ["%s=%s" % (q(k), q(v)) for k, v in SUBSTITUTES.items()]
lines.append("")
link = hexbytes(("\0".join(LINK) + "\0\0").encode("utf-16-le"))
lines.append(r"[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink]")
lines += ["%s=hex(7):%s" % (q(k), link) for k in LINKED]
lines.append("")
# The fonts of captions, menus, message boxes and the rest, as on a Korean
# Windows: 맑은 고딕, 9 points.
lines.append(r"[HKEY_CURRENT_USER\Control Panel\Desktop\WindowMetrics]")
for key in ["CaptionFont", "SmCaptionFont", "MenuFont", "StatusFont", "MessageFont", "IconFont"]:
    lines.append("%s=hex:%s" % (q(key), hexbytes(logfont("맑은 고딕"))))
lines.append("")
# Wine draws the frames and captions of windows itself, as Windows does, also
# under a virtual X server without a window manager.
lines += [r"[HKEY_CURRENT_USER\Software\Wine\X11 Driver]", '"Decorated"="N"', ""]
with open(sys.argv[1], "w", encoding="utf-16") as f:
    f.write("\r\n".join(lines) + "\r\n")
PY
wine regedit /S "$prefix/korean-fonts.reg" >/dev/null 2>&1
wineserver -w
touch "$stamp"
echo "Korean Wine prefix ready: $prefix"
