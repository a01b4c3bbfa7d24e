#!/usr/bin/env bash
# Build benchmark: `zrsfx build` of a 100 MiB, 5,000-file site with one job
# and with every core, and the output size against `7zz a -t7z -mx=9` and
# `zip -9` of the same folder, in the same run.
#   bench/build.sh [HOST_BUILD_DIR] [WIN32_BIN_DIR]
#   (defaults build/host and build/win32/bin; ZR_BENCH_MIB, ZR_BENCH_FILES resize the site)
# Then real data (bench/corpora.sh site and docs) against 7zz solid and per
# file (-ms=off), both -mx=9, and zip -9: sizes, and the median times of
# ZR_BENCH_REAL_RUNS interleaved runs (ours, 7zz solid, 7zz per-file, zip, ...).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/host}" && pwd)
runtime=$(cd "${2:-$here/../build/win32/bin}" && pwd)
cmake --build "$build" --target zrsfx >/dev/null 2>&1
zrsfx=$build/bin/zrsfx
work=${ZR_BENCH_DIR:-$build/bench-build}
mib=${ZR_BENCH_MIB:-100}
nfiles=${ZR_BENCH_FILES:-5000}
cores=$(nproc)
rm -rf "$work" && mkdir -p "$work"
cd "$work"

echo "input: $mib MiB in $nfiles files (pages, scripts, a fifth of the bytes incompressible pictures)"
python3 "$here/build_gen.py" site $((mib << 20)) "$nfiles"
input=$(du -sb site | cut -f1)

# The key prefix is fixed only so that the two builds can be compared byte
# for byte (the variable is for tests and this benchmark only).
export ZRSFX_TEST_KEY_PREFIX=BenchPrefix0123456789abc
mkdir -p j1 jn

# wall time (s) of one run
timed() {
    /usr/bin/time -f "%e" -o "$work/t.txt" "$@" >/dev/null 2>&1
    cat "$work/t.txt"
}
t1=$(timed "$zrsfx" build site -o j1/pub.exe --title Bench --start-page index.html --runtime "$runtime" --jobs 1)
tn=$(timed "$zrsfx" build site -o jn/pub.exe --title Bench --start-page index.html --runtime "$runtime" --jobs "$cores")
t7=$(cd site && timed 7zz a -t7z -mx=9 ../site.7z .)
tz=$(cd site && timed zip -9 -r -q ../site.zip .)
# Every tool packed the same files.
[ "$(unzip -Z1 site.zip | grep -vc '/$')" = "$(find site -type f | wc -l)" ] || echo "warning: zip packed another number of files"
s1=$(stat -c %s j1/pub.exe) sn=$(stat -c %s jn/pub.exe) s7=$(stat -c %s site.7z) sz=$(stat -c %s site.zip)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ printf "%.2f", a / b }'; }
printf "%-34s %10s %12s\n" "" "time (s)" "size (bytes)"
printf "%-34s %10s %12s\n" "zrsfx build --jobs 1" "$t1" "$s1"
printf "%-34s %10s %12s\n" "zrsfx build --jobs $cores" "$tn" "$sn"
printf "%-34s %10s %12s\n" "7zz a -t7z -mx=9" "$t7" "$s7"
printf "%-34s %10s %12s\n" "zip -9" "$tz" "$sz"
echo "speed-up with $cores jobs: $(ratio "$t1" "$tn")x; same bytes: $(cmp -s j1/pub.exe jn/pub.exe && echo yes || echo NO)"
echo "output / input: $(ratio "$sn" "$input"); zrsfx / 7z -mx=9: $(ratio "$sn" "$s7"); zrsfx / zip -9: $(ratio "$sn" "$sz")"
echo "zrsfx --jobs $cores time / 7zz time: $(ratio "$tn" "$t7")"

real_runs=${ZR_BENCH_REAL_RUNS:-3}
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo
echo "real data, medians of $real_runs interleaved runs:"
printf "%-34s %10s %12s %8s\n" "" "time (s)" "size (bytes)" "zrsfx/"
for c in site docs; do
  dir=$("$here/corpora.sh" "$c")
  bytes=$(find "$dir" -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')
  count=$(find "$dir" -type f | wc -l)
  start=index.html
  tz="" t7="" tp="" tzip=""
  for _ in $(seq "$real_runs"); do
    rm -f "real-$c.exe" "real-$c.7z" "real-$c-pf.7z" "real-$c.zip"
    tz+=" $(timed "$zrsfx" build "$dir" -o "real-$c.exe" --title Bench --start-page "$start" --runtime "$runtime" --jobs "$cores")"
    t7+=" $(cd "$dir" && timed 7zz a -t7z -mx=9 "$work/real-$c.7z" .)"
    tp+=" $(cd "$dir" && timed 7zz a -t7z -mx=9 -ms=off "$work/real-$c-pf.7z" .)"
    tzip+=" $(cd "$dir" && timed zip -9 -r -q "$work/real-$c.zip" .)"
  done
  [ -s "real-$c.exe" ] || { echo "zrsfx build of the $c failed"; exit 1; }
  so=$(stat -c %s "real-$c.exe") s7=$(stat -c %s "real-$c.7z") sp=$(stat -c %s "real-$c-pf.7z") szip=$(stat -c %s "real-$c.zip")
  mz=$(median <<<"$tz")
  echo "$c: $count files, $bytes bytes"
  printf "%-34s %10s %12s %8s\n" "  zrsfx build --jobs $cores" "$mz" "$so" ""
  printf "%-34s %10s %12s %8s\n" "  7zz a -t7z -mx=9 (solid)" "$(median <<<"$t7")" "$s7" "$(ratio "$so" "$s7")"
  printf "%-34s %10s %12s %8s\n" "  7zz a -t7z -mx=9 -ms=off" "$(median <<<"$tp")" "$sp" "$(ratio "$so" "$sp")"
  printf "%-34s %10s %12s %8s\n" "  zip -9" "$(median <<<"$tzip")" "$szip" "$(ratio "$so" "$szip")"
  echo "  output / input: $(ratio "$so" "$bytes"); time zrsfx / 7zz solid: $(ratio "$mz" "$(median <<<"$t7")"), / 7zz per-file: $(ratio "$mz" "$(median <<<"$tp")"), / zip: $(ratio "$mz" "$(median <<<"$tzip")")"
done
