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

# The demo, plus names outside ASCII (wide names on Windows, UTF-8 here)
# and a subfolder of many small files.
cp -r "$source/examples/demo" "$work/site"
printf 'caf\xc3\xa9\n' > "$work/site/chapters/caf$(printf '\xc3\xa9').html"
printf 'euro\n' > "$work/site/$(printf '\xe2\x82\xac').txt"
mkdir -p "$work/site/many"
for i in $(seq 1 30); do seq 1 $((i * 40)) > "$work/site/many/f$i.txt"; done
mkdir -p "$work/host" "$work/wine"

export ZRSFX_TEST_KEY_PREFIX=SameBytesPrefix0123456789
"$host" build "$work/site" -o "$work/host/pub.exe" --runtime "$runtime" --password 's3cret' --jobs 3
"$(dirname "$0")/../../scripts/wine-run" "$zrsfx_exe" build "Z:$work/site" -o "Z:$work/wine/pub.exe" \
  --runtime "Z:$runtime" --password 's3cret' --jobs 2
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
