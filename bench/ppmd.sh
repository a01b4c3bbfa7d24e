#!/usr/bin/env bash
# PPMd decoding benchmark: 16 MiB of English text (Debian's copyright files
# and changelogs, each distinct text once) at order 6 with 16 MiB of model
# memory, decoded by zrsfx (the runtime's DecodePpmStream) and, in the same
# run on the same text, by 7-Zip's PPMd decoder (7zz t, and 7zz x to stdout).
#   bench/ppmd.sh [BUILD_DIR]   (default build/host; needs zrsfx and 7zz)
# Then the corpora's text and html (bench/corpora.sh, 16 MiB each), with
# medians of ZR_BENCH_REAL_RUNS interleaved runs (7zz t, ours, 7zz t, ...)
# and the ratio of the fastest run of each.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/host}" && pwd)
cmake --build "$build" --target zrsfx >/dev/null
zrsfx=$build/bin/zrsfx
work=${ZR_BENCH_DIR:-$build/bench-ppmd}
mib=${ZR_BENCH_MIB:-16}
bytes=$((mib << 20))
command -v 7zz >/dev/null || { echo "7zz (Debian package 7zip) is needed as the peer"; exit 1; }
rm -rf "$work" && mkdir -p "$work"
cd "$work"

# Distinct texts first (many copyright files repeat the same licence), then
# changelogs; repeated only if the machine holds less than the size asked.
{
    find /usr/share/doc -name copyright -type f -print0 2>/dev/null | sort -z | xargs -0 md5sum 2>/dev/null |
        sort -u -k1,1 | sort -k2 | cut -c35- | tr '\n' '\0' | xargs -0 cat 2>/dev/null
    find /usr/share/doc -name 'changelog*.gz' -type f -print0 2>/dev/null | sort -z | xargs -0 zcat 2>/dev/null
    cat /usr/share/common-licenses/* 2>/dev/null
} > pool.txt || true
[ -s pool.txt ] || { echo "no text found under /usr/share/doc"; exit 1; }
while [ "$(stat -c %s pool.txt)" -lt "$bytes" ]; do cat pool.txt pool.txt > pool2.txt; mv pool2.txt pool.txt; done
head -c "$bytes" pool.txt > text.txt
rm pool.txt

"$zrsfx" codec ppmd-encode --order 6 --mem 16 text.txt text.ppmd
7zz a -bd -m0=PPMd:o=6:mem=16m text.7z text.txt >/dev/null
"$zrsfx" codec ppmd-decode text.ppmd back.txt
cmp text.txt back.txt && rm back.txt

# best-of-5 wall time (s) and the peak RSS (KiB) of that run
measure() {
    local best="" rss=""
    for _ in 1 2 3 4 5; do
        /usr/bin/time -f "%e %M" -o t.txt "$@" >/dev/null
        read -r t m < t.txt
        if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; rss=$m; fi
    done
    echo "$best $rss"
}
mbps() { awk -v s="$1" -v m="$mib" 'BEGIN{ if (s < 0.001) s = 0.001; printf "%.1f", m / s }'; }

read -r t_7t m_7t < <(measure 7zz t -bd text.7z)
read -r t_7x m_7x < <(measure bash -c "7zz x -bd -so text.7z > /dev/null")
# zrsfx writes only regular files (never over a device such as /dev/null):
# a file in memory (tmpfs) measures the decoder without the disk.
shm=$(mktemp -p /dev/shm zr-bench-XXXXXX 2>/dev/null || mktemp)
read -r t_zr m_zr < <(measure "$zrsfx" codec ppmd-decode text.ppmd "$shm")
rm -f "$shm"
read -r t_zf m_zf < <(measure "$zrsfx" codec ppmd-decode text.ppmd out.txt)
read -r t_base m_base < <(measure "$zrsfx" --version)

printf '%-48s %8s %9s %10s\n' "run ($mib MiB of text, order 6, 16 MiB model)" "seconds" "MiB/s" "peak KiB"
row() { printf '%-48s %8s %9s %10s\n' "$1" "$2" "$(mbps "$2")" "$3"; }
row "7zz t (peer, with its CRC check)" "$t_7t" "$m_7t"
row "7zz x -so > /dev/null (peer)" "$t_7x" "$m_7x"
row "zrsfx codec ppmd-decode to a file in memory" "$t_zr" "$m_zr"
row "zrsfx codec ppmd-decode to a file" "$t_zf" "$m_zf"
row "zrsfx --version (start-up only)" "$t_base" "$m_base"
echo
echo "sizes: text $(stat -c %s text.txt), ours $(stat -c %s text.ppmd), 7z $(stat -c %s text.7z) bytes (7z includes its container)"
awk -v a="$t_7t" -v b="$t_zr" 'BEGIN{printf "speed ratio ours/7zz-t (aim >= 1.0):   %.2f\n", a / b}'
awk -v a="$t_7x" -v b="$t_zr" 'BEGIN{printf "speed ratio ours/7zz-x:                %.2f\n", a / b}'
echo "peak memory: ours $m_zr KiB = 16 MiB model + the coded input + a 64 KiB output window + start-up ($m_base KiB)"

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
fastest() { tr ' ' '\n' | grep . | sort -g | head -1; }
# wall time (s) to the microsecond: time(1) counts hundredths, too coarse
# for the half-second runs of the html (C locale: a decimal point)
wall() {
    local LC_ALL=C
    local start=$EPOCHREALTIME
    "$@" >/dev/null
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.6f", b - a }'
}
real_runs=${ZR_BENCH_REAL_RUNS:-5}
echo
echo "real data (order 6, 16 MiB model), medians of $real_runs interleaved runs:"
for c in text html; do
    src=$("$here/corpora.sh" "$c")
    n=$(stat -c %s "$src")
    cp "$src" "real-$c"
    "$zrsfx" codec ppmd-encode --order 6 --mem 16 "real-$c" "real-$c.ppmd"
    7zz a -bd -m0=PPMd:o=6:mem=16m "real-$c.7z" "real-$c" >/dev/null
    xz -9 -c "real-$c" > "real-$c.xz"
    shm=$(mktemp -p /dev/shm zr-bench-XXXXXX 2>/dev/null || mktemp)
    "$zrsfx" codec ppmd-decode "real-$c.ppmd" "$shm" && cmp -s "real-$c" "$shm" || { echo "real $c: round trip failed"; exit 1; }
    t7="" tz="" pairs=""
    for _ in $(seq "$real_runs"); do
        a=$(wall 7zz t -bd "real-$c.7z")
        b=$(wall "$zrsfx" codec ppmd-decode "real-$c.ppmd" "$shm")
        t7+=" $a" tz+=" $b"
        pairs+=" $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / b }')"
    done
    rm -f "$shm"
    m7=$(median <<<"$t7") mz=$(median <<<"$tz") mp=$(median <<<"$pairs")
    # The fastest run of each as well: on a shared machine other work only
    # ever slows a run down, so the fastest are the least disturbed.
    f7=$(fastest <<<"$t7") fz=$(fastest <<<"$tz")
    awk -v c="$c" -v n="$n" -v a="$m7" -v b="$mz" -v p="$mp" -v fa="$f7" -v fb="$fz" -v so="$(stat -c %s "real-$c.ppmd")" -v s7="$(stat -c %s "real-$c.7z")" \
        -v sx="$(stat -c %s "real-$c.xz")" 'BEGIN {
      m = n / 1048576; if (a < 0.001) a = 0.001; if (b < 0.001) b = 0.001
      printf "%s (%d bytes):\n", c, n
      printf "  7zz t (peer)                      %6.2f s %7.1f MiB/s\n", a, m / a
      printf "  zrsfx codec ppmd-decode to memory %6.2f s %7.1f MiB/s   speed ratio ours/7zz-t %.2f (median of the pairs %.2f, fastest runs %.2f)\n", b, m / b, a / b, p, fa / fb
      printf "  sizes: ours %d, 7z %d, xz -9 %d bytes; ours / 7z %.3f, ours / xz -9 %.3f\n", so, s7, sx, so / s7, so / sx
    }'
    rm -f "real-$c" "real-$c.ppmd" "real-$c.7z" "real-$c.xz"
done
