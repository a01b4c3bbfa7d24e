#!/usr/bin/env bash
# The whole run under Wine: time from the start of a publication to the
# start of its browser (the stand-in browser), for the demo and for a
# 5,000-file, 100 MiB publication, and the extraction rate against
# `7zz x` of a 7z (LZMA) archive of the same files, in the same run.
# 7zz is Debian's Linux binary (no Windows 7-Zip is available here), so the
# peer runs natively while the publication runs under Wine: the ratio
# includes Wine's file-system overhead.
#   bench/run.sh [HOST_BUILD_DIR] [WIN32_BUILD_DIR]
#   (ZR_BENCH_MIB, ZR_BENCH_FILES resize the site; ZR_BENCH_RUNS repeats)
# Then the same on real data (bench/corpora.sh site and small), against
# `7zz x` of a solid and of a per-file (-ms=off) 7z: medians of interleaved
# runs (ours, 7z solid, 7z per-file, ours, ...), ZR_BENCH_REAL_RUNS of them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
host=$(cd "${1:-$root/build/host}" && pwd)
win=$(cd "${2:-$root/build/win32}" && pwd)
cmake --build "$win" --target bench_run_timer fake_browser DLLStub launcher >/dev/null
cmake --build "$host" --target zrsfx >/dev/null
zrsfx=$host/bin/zrsfx
mib=${ZR_BENCH_MIB:-100}
nfiles=${ZR_BENCH_FILES:-5000}
runs=${ZR_BENCH_RUNS:-3}
work=$win/bench-run
rm -rf "$work" && mkdir -p "$work/temp"
cd "$work"

# The demo without its questions (nothing to answer), with its picture,
# splash and progress window; and the big site.
mkdir demo
(cd "$root/examples/demo" && tar --exclude=./run --exclude=./publication.toml -cf - .) | (cd demo && tar xf -)
cat >demo/publication.toml <<'T'
title = "Zerolith SFX Demo"
start_page = "index.html"
picture = "logo.bmp"
splash = "splash.jpg"
icon = "demo.ico"
exclude = ["licence.rtf", "logo.bmp", "splash.jpg", "demo.ico"]
T
"$zrsfx" build demo -o demo.exe --runtime "$win/bin" >/dev/null
echo "input: $mib MiB in $nfiles files (bench/build_gen.py)"
python3 "$here/build_gen.py" site $((mib << 20)) "$nfiles"
input=$(du -sb --apparent-size site | cut -f1)
"$zrsfx" build site -o big.exe --title Bench --start-page index.html --runtime "$win/bin" >/dev/null
echo "built: demo.exe $(stat -c %s demo.exe) bytes, big.exe $(stat -c %s big.exe) bytes"

. "$here/wine_session.bash"
wine_session_start "$(winpath "$win/bin/fake_browser.exe")"

temp=$(winpath "$work/temp")
# best of N: "ms-to-browser ms-whole exit-code"
timed_run() {
  local best="" line
  for _ in $(seq "$runs"); do
    line=$(wr cmd /c "set TMP=$temp&& set TEMP=$temp&& $(winpath "$win/bin/bench_run_timer.exe") $(winpath "$work/$1") $(winpath "$work/browser.log") /zrr" | tr -d '\r')
    [ -n "$line" ] || { echo "bench: the run of $1 failed" >&2; exit 1; }
    if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN{exit !(a < b)}'; then best=$line; fi
  done
  echo "$best"
}
demo=$(timed_run demo.exe)
big=$(timed_run big.exe)
left=$(ls -A "$work/temp")

# The peer: the same files in a 7z archive (LZMA), extracted natively.
(cd site && 7zz a -t7z -m0=lzma -mx=6 ../site.7z . >/dev/null)
best7=""
for _ in $(seq "$runs"); do
  rm -rf x7
  /usr/bin/time -f "%e" -o t7.txt 7zz x -y -ox7 site.7z >/dev/null
  t=$(cat t7.txt)
  if [ -z "$best7" ] || awk -v a="$t" -v b="$best7" 'BEGIN{exit !(a < b)}'; then best7=$t; fi
done
rm -rf x7

# The same reader without windows, under Wine too (zrsfx.exe extract): how
# much of the time is Wine's file system rather than the run.
tx=""
if [ -e "$win/bin/zrsfx.exe" ]; then
  rm -rf xw
  /usr/bin/time -f "%e" -o tx.txt "$root/scripts/wine-run" "$win/bin/zrsfx.exe" extract big.exe -o xw >/dev/null 2>&1 &&
    tx=$(cat tx.txt)
  rm -rf xw
fi

d_ms=${demo%% *} b_ms=${big%% *}
awk -v d="$d_ms" -v b="$b_ms" -v n="$input" -v t7="$best7" -v s7="$(stat -c %s site.7z)" -v sb="$(stat -c %s big.exe)" 'BEGIN {
  ext = (b - d) / 1000.0
  ours = n / 1048576 / ext
  peer = n / 1048576 / t7
  printf "%-52s %10s\n", "", "ms"
  printf "%-52s %10.0f\n", "demo: start to browser start (under Wine)", d
  printf "%-52s %10.0f\n", "5,000 files, 100 MiB: start to browser start", b
  printf "extraction (big minus demo, %.2f s): %.1f MB/s of output under Wine\n", ext, ours
  printf "7zz x of the same files (%d bytes .7z, natively): %.2f s, %.1f MB/s\n", s7, t7, peer
  printf "ratio ours / 7zz: %.2f (publication %d bytes)\n", ours / peer, sb
}'
[ -n "$tx" ] && awk -v t="$tx" -v n="$input" 'BEGIN{ printf "zrsfx.exe extract of big.exe under Wine (no windows): %.2f s, %.1f MB/s\n", t, n / 1048576 / t }'
echo "exit codes: demo ${demo##* }, big ${big##* }; left in the temporary folder: ${left:-nothing}"

# Real data: a documentation site and 10,000 small files.
real_runs=${ZR_BENCH_REAL_RUNS:-5}
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
wall() { /usr/bin/time -f "%e" -o "$work/tw.txt" "$@" >/dev/null 2>&1; cat "$work/tw.txt"; }
echo
echo "real data, medians of $real_runs interleaved runs (ours under Wine, 7zz natively):"
for c in site small; do
  dir=$("$here/corpora.sh" "$c")
  start=index.html
  [ "$c" = small ] && start=d00/p00000.html
  bytes=$(find "$dir" -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')
  count=$(find "$dir" -type f | wc -l)
  "$zrsfx" build "$dir" -o "real-$c.exe" --title Bench --start-page "$start" --runtime "$win/bin" -q
  (cd "$dir" && 7zz a -t7z -m0=lzma -mx=6 "$work/real-$c.7z" . >/dev/null &&
    7zz a -t7z -m0=lzma -mx=6 -ms=off "$work/real-$c-pf.7z" . >/dev/null)
  wr cmd /c "set TMP=$temp&& set TEMP=$temp&& $(winpath "$win/bin/bench_run_timer.exe") $(winpath "$work/real-$c.exe") $(winpath "$work/browser.log") /zrr" >/dev/null
  ours="" solid="" perfile=""
  for _ in $(seq "$real_runs"); do
    line=$(wr cmd /c "set TMP=$temp&& set TEMP=$temp&& $(winpath "$win/bin/bench_run_timer.exe") $(winpath "$work/real-$c.exe") $(winpath "$work/browser.log") /zrr" | tr -d '\r')
    [ -n "$line" ] || { echo "bench: the run of real-$c.exe failed" >&2; exit 1; }
    ours+=" ${line%% *}"
    rm -rf x7; solid+=" $(wall 7zz x -y -ox7 "real-$c.7z")"
    rm -rf x7; perfile+=" $(wall 7zz x -y -ox7 "real-$c-pf.7z")"
  done
  rm -rf x7
  awk -v label="$c, $count files, $bytes bytes" -v o="$(median <<<"$ours")" -v d="$d_ms" -v t7="$(median <<<"$solid")" \
      -v tp="$(median <<<"$perfile")" -v n="$bytes" -v so="$(stat -c %s "real-$c.exe")" -v s7="$(stat -c %s "real-$c.7z")" \
      -v sp="$(stat -c %s "real-$c-pf.7z")" 'BEGIN {
    ext = (o - d) / 1000.0; if (ext < 0.001) ext = 0.001
    ours = n / 1048576 / ext; solid = n / 1048576 / t7; pf = n / 1048576 / tp
    printf "%s:\n", label
    printf "  start to browser start (under Wine)  %8.0f ms; extraction (minus demo, %.2f s) %.1f MB/s\n", o, ext, ours
    printf "  7zz x, solid 7z (%d bytes)        %8.2f s, %.1f MB/s; ratio ours / 7zz solid %.2f\n", s7, t7, solid, ours / solid
    printf "  7zz x, per-file 7z (%d bytes)     %8.2f s, %.1f MB/s; ratio ours / 7zz per-file %.2f\n", sp, tp, pf, ours / pf
    printf "  publication %d bytes: %.2f of the solid 7z, %.2f of the per-file 7z\n", so, so / s7, so / sp
  }'
done
left=$(ls -A "$work/temp")
echo "left in the temporary folder after the real data: ${left:-nothing}"
