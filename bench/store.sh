#!/bin/sh
# Packs a ~200 KB settings-and-pictures resource store (settings text, a BMP,
# a JPEG, an RTF document) with the QPacker packer and with `xz -9`, and
# prints both sizes and their ratio.
# Then the same for a store of real files (pictures from bench/corpora.sh
# site as BMP and JPEG, 100 KB of its English text as the RTF document) and
# for 256 KB of its real HTML, also against zip -9.
# Usage: bench/store.sh [path/to/zrsfx]   (default: build/host/bin/zrsfx)
set -eu
ZRSFX=${1:-build/host/bin/zrsfx}
command -v convert >/dev/null || { echo "needs ImageMagick's convert" >&2; exit 1; }
command -v xz >/dev/null || { echo "needs xz" >&2; exit 1; }
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT

# Settings: 32 lines of the kind a publication carries.
i=0
{
  printf 'ZRSFX-HTML 3.2\r\nMy travel notebook\r\n'
  while [ $i -lt 30 ]; do
    case $((i % 5)) in
      0) printf '*\r\n' ;;
      1) printf '1\r\n' ;;
      2) printf 'Please wait while the pages are prepared (%d)./\247Thank you.\r\n' $i ;;
      3) printf 'index.html\r\n' ;;
      *) printf '%d\r\n' $((i * 4099)) ;;
    esac
    i=$((i + 1))
  done
} > "$T/settings.txt"

# The publication picture (24-bit BMP) and the splash (JPEG).
convert -size 256x160 gradient:'#1a3d7c-#e8eefa' \
  \( -size 256x32 pattern:checkerboard \) -append -swirl 40 bmp3:"$T/main.bmp"
convert -seed 7 -size 400x300 plasma:fractal -quality 90 "$T/splash.jpg"

# The information document (RTF).
{
  printf '{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman Times New Roman;}}\r\n'
  printf '{\\colortbl;\\red0\\green0\\blue128;\\red128\\green0\\blue0;}\r\n'
  n=0
  while [ $n -lt 120 ]; do
    printf '\\pard\\sa120\\f%d\\fs%d\\cf%d Section %d. Before you go on, read these terms: the pages of this notebook may be copied for personal use; item %d may not be sold.\\par\r\n' \
      $((n % 2)) $((20 + n % 3 * 2)) $((n % 3)) $n $((n * 37 % 101))
    n=$((n + 1))
  done
  printf '}\r\n'
} > "$T/rich.rtf"

"$ZRSFX" codec store-build --image "$T/store.bin" \
  BASE="$T/settings.txt" MAINBMP="$T/main.bmp" SPLASH="$T/splash.jpg" RICH="$T/rich.rtf"
"$ZRSFX" codec qpack "$T/store.bin" "$T/store.ap32"
"$ZRSFX" codec qunpack "$T/store.ap32" "$T/store.check"
cmp -s "$T/store.bin" "$T/store.check" || { echo "round trip failed" >&2; exit 1; }
xz -9 -c "$T/store.bin" > "$T/store.xz"

size() { wc -c < "$1" | tr -d ' '; }
orig=$(size "$T/store.bin"); q=$(size "$T/store.ap32"); x=$(size "$T/store.xz")
for f in settings.txt main.bmp splash.jpg rich.rtf; do printf '  %-13s %8d bytes\n' "$f" "$(size "$T/$f")"; done
printf 'store image   %8d bytes\n' "$orig"
printf 'QPacker       %8d bytes  (%.1f%% of the image, with its 24-byte header)\n' "$q" "$(echo "100*$q/$orig" | bc -l)"
printf 'xz -9         %8d bytes  (%.1f%%)\n' "$x" "$(echo "100*$x/$orig" | bc -l)"
printf 'QPacker / xz -9 = %.3f\n' "$(echo "$q/$x" | bc -l)"

# Real data.
HERE=$(cd "$(dirname "$0")" && pwd)
SITE=$("$HERE/corpora.sh" site)
convert "$SITE/images/confdeps.png" -background white -flatten bmp3:"$T/real-main.bmp"
convert "$SITE/images/pbds_cc_hash_int_find.png" -background white -flatten -quality 90 "$T/real-splash.jpg"
{
  printf '{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\r\n\\pard\\f0\\fs20 '
  head -c 100000 "$("$HERE/corpora.sh" text)" | sed -e 's/[\\{}]/\\&/g' -e 's/$/\\par\r/'
  printf '}\r\n'
} > "$T/real-rich.rtf"
"$ZRSFX" codec store-build --image "$T/real.bin" \
  BASE="$T/settings.txt" MAINBMP="$T/real-main.bmp" SPLASH="$T/real-splash.jpg" RICH="$T/real-rich.rtf"
head -c 262144 "$("$HERE/corpora.sh" html)" > "$T/real-html.bin"
echo
echo "real data:"
for f in real real-html; do
  "$ZRSFX" codec qpack "$T/$f.bin" "$T/$f.ap32"
  "$ZRSFX" codec qunpack "$T/$f.ap32" "$T/$f.check"
  cmp -s "$T/$f.bin" "$T/$f.check" || { echo "round trip failed ($f)" >&2; exit 1; }
  xz -9 -c "$T/$f.bin" > "$T/$f.xz"
  (cd "$T" && zip -9 -q "$f.zip" "$f.bin")
  o=$(size "$T/$f.bin"); q=$(size "$T/$f.ap32"); x=$(size "$T/$f.xz"); z=$(size "$T/$f.zip")
  case $f in real) what="store of real files" ;; *) what="256 KB of real HTML" ;; esac
  printf '%-24s %8d bytes: QPacker %8d, xz -9 %8d, zip -9 %8d; QPacker / xz -9 = %.3f, QPacker / zip -9 = %.3f\n' \
    "$what" "$o" "$q" "$x" "$z" "$(echo "$q/$x" | bc -l)" "$(echo "$q/$z" | bc -l)"
done
