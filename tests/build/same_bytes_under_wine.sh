#!/usr/bin/env bash
# zrsfx.exe under Wine builds the same bytes as the host zrsfx for the same
# folder, settings and key prefix (injected through the test-only
# ZRSFX_TEST_KEY_PREFIX), and, as a reproducible build (SOURCE_DATE_EPOCH),
# the same bytes as the host's without a pinned prefix. Usage: same_bytes_under_wine.sh ZRSFX_EXE HOST_ZRSFX SOURCE_DIR
set -euo pipefail
zrsfx_exe=$1 host=$2 source=$3
if [ ! -x "$host" ]; then
  echo "skipped: no host zrsfx at $host (build the host tree too)"
  exit 77
fi
runtime=$(dirname "$zrsfx_exe")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The demo, plus names outside ASCII (wide names on Windows, UTF-8 here),
# a subfolder of many small files, and a page whose links the link check
# warns of (its parser is compiled from source for Windows).
cp -r "$source/examples/demo" "$work/site"
printf 'caf\xc3\xa9\n' > "$work/site/chapters/caf$(printf '\xc3\xa9').html"
printf 'euro\n' > "$work/site/$(printf '\xe2\x82\xac').txt"
mkdir -p "$work/site/many"
for i in $(seq 1 30); do seq 1 $((i * 40)) > "$work/site/many/f$i.txt"; done
printf '<a href="missing.html">m</a>\n<a href="CAF%%C3%%A9.html#x">c</a>\n<p style="background: url(none.png)">\n' \
  > "$work/site/chapters/links.html"
mkdir -p "$work/host" "$work/wine"

export ZRSFX_TEST_KEY_PREFIX=SameBytesPrefix0123456789
"$host" build "$work/site" -o "$work/host/pub.exe" --runtime "$runtime" --password 's3cret' --jobs 3 \
  2> "$work/host/stderr.txt"
"$(dirname "$0")/../../scripts/wine-run" "$zrsfx_exe" build "Z:$work/site" -o "Z:$work/wine/pub.exe" \
  --runtime "Z:$runtime" --password 's3cret' --jobs 2 2> "$work/wine/stderr.txt"
for side in host wine; do
  grep -a '^zrsfx: warning: chapters/' "$work/$side/stderr.txt" | tr -d '\r' > "$work/$side/links.txt" || true
done
printf '%s\n' 'zrsfx: warning: chapters/links.html:1: link to "missing.html" leads to no file of the publication' \
  "zrsfx: warning: chapters/links.html:2: link to \"CAF%C3%A9.html#x\" leads to chapters/caf$(printf '\xc3\xa9').html only because Windows ignores letter case" \
  'zrsfx: warning: chapters/links.html:3: link to "none.png" leads to no file of the publication' > "$work/expected.txt"
for side in host wine; do
  if ! cmp -s "$work/expected.txt" "$work/$side/links.txt"; then
    echo "the link check's warnings on the $side:"; cat "$work/$side/stderr.txt"; exit 1
  fi
done
if ! cmp "$work/host/pub.exe" "$work/wine/pub.exe"; then
  ls -l "$work/host/pub.exe" "$work/wine/pub.exe"
  exit 1
fi
# The Windows build reads back what the host wrote.
"$(dirname "$0")/../../scripts/wine-run" "$zrsfx_exe" verify "Z:$work/host/pub.exe" --password 's3cret'
echo "same bytes: $(stat -c %s "$work/host/pub.exe") bytes"

# Reproducible: the key prefix derived from the inputs, the time stamps
# from SOURCE_DATE_EPOCH, on both systems.
unset ZRSFX_TEST_KEY_PREFIX
export SOURCE_DATE_EPOCH=1700000000
mkdir -p "$work/host-r" "$work/wine-r"
"$host" build "$work/site" -o "$work/host-r/pub.exe" --runtime "$runtime" --password 's3cret' -q
"$(dirname "$0")/../../scripts/wine-run" "$zrsfx_exe" build "Z:$work/site" -o "Z:$work/wine-r/pub.exe" \
  --runtime "Z:$runtime" --password 's3cret' -q
if ! cmp "$work/host-r/pub.exe" "$work/wine-r/pub.exe"; then
  echo "SOURCE_DATE_EPOCH: the host and Windows builds differ"
  exit 1
fi
echo "reproducible: the same bytes on both systems"
