#!/usr/bin/env bash
# Archive extraction benchmark: a 64 MiB publication of mixed text and HTML
# (method 1) read by zrsfx (the runtime's reader), against xz decoding the
# same bytes as raw LZMA1 with the same lc/lp/pb, in the same run.
#   bench/archive.sh [BUILD_DIR] [WIN32_BIN_DIR]
#   (defaults build/host and build/win32/bin; needs zrsfx and archive_make_pe)
# Then real data (bench/corpora.sh site, and html: 16 MiB of pages in one
# file): publications built with --method lzma and with auto, verified,
# against xz -d of the same bytes; medians of ZR_BENCH_REAL_RUNS interleaved
# runs (xz, lzma, auto, xz, ...).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/host}" && pwd)
runtime=$(cd "${2:-$here/../build/win32/bin}" && pwd)
cmake --build "$build" --target zrsfx archive_make_pe >/dev/null
zrsfx=$build/bin/zrsfx
work=${ZR_BENCH_DIR:-$build/bench-archive}
mib=${ZR_BENCH_MIB:-64}
xzopts=(--format=raw --lzma1=preset=6,lc=3,lp=0,pb=2)
key=0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz

# ZR_BENCH_REUSE=1 keeps the inputs of an earlier run (encoding the single
# 64 MiB file takes minutes).
if [ "${ZR_BENCH_REUSE:-0}" != 1 ] || [ ! -e "$work/one.exe" ]; then
    rm -rf "$work" && mkdir -p "$work"
    cd "$work"
    "$build/bin/archive_make_pe" pe plain.exe
    python3 "$here/archive_gen.py" many $((mib << 20)) 128
    mkdir one && cat many/* > one/all.html
    cat many/* > all.bin
    $zrsfx archive create many --append-to plain.exe -o many.exe >/dev/null
    $zrsfx archive create many --append-to plain.exe -o many-key.exe --key "$key" >/dev/null
    $zrsfx archive create one --append-to plain.exe -o one.exe >/dev/null
    xz "${xzopts[@]}" -c all.bin > all.lzma
    xz "${xzopts[@]/lc=3/lc=3,dict=32MiB}" -c all.bin > all32.lzma
fi
cd "$work"
echo "inputs: $mib MiB of text and HTML in 128 files, and the same in one file"

# best-of-5 CPU time (user + system, s; steadier than wall time on a busy
# machine) and the peak RSS (KiB) of that run
measure() {
    local best="" rss=""
    for _ in 1 2 3 4 5; do
        /usr/bin/time -f "%U %S %M" -o t.txt "$@" >/dev/null
        read -r u s m < t.txt
        t=$(awk -v u="$u" -v s="$s" 'BEGIN{printf "%.2f", u + s}')
        if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; rss=$m; fi
    done
    echo "$best $rss"
}
mbps() { awk -v s="$1" -v m="$mib" 'BEGIN{ if (s < 0.001) s = 0.001; printf "%.1f", m / s }'; }

read -r t_xz m_xz < <(measure xz -d "${xzopts[@]}" -c all.lzma)
read -r t_ver m_ver < <(measure "$zrsfx" verify many.exe)
read -r t_key m_key < <(measure "$zrsfx" verify many-key.exe --key "$key")
read -r t_one m_one < <(measure "$zrsfx" verify one.exe)
read -r t_xz32 m_xz32 < <(measure xz -d "${xzopts[@]/lc=3/lc=3,dict=32MiB}" -c all32.lzma)
read -r t_ext m_ext < <(measure bash -c "rm -rf out && '$zrsfx' extract many.exe -o out")
read -r t_xzf m_xzf < <(measure bash -c "xz -d ${xzopts[*]} -c all.lzma > out.bin")
read -r t_base m_base < <(measure "$zrsfx" --version)

printf '%-46s %8s %9s %10s\n' "run" "cpu s" "MiB/s" "peak KiB"
row() { printf '%-46s %8s %9s %10s\n' "$1" "$2" "$(mbps "$2")" "$3"; }
row "xz -d raw LZMA1 to /dev/null (peer)" "$t_xz" "$m_xz"
row "zrsfx verify, 128 files" "$t_ver" "$m_ver"
row "zrsfx verify, 128 files, 72-byte key" "$t_key" "$m_key"
row "xz -d, 32 MiB dictionary (peer of one file)" "$t_xz32" "$m_xz32"
row "zrsfx verify, one 64 MiB file" "$t_one" "$m_one"
row "xz -d to a file (peer)" "$t_xzf" "$m_xzf"
row "zrsfx extract, 128 files to a folder" "$t_ext" "$m_ext"
echo
echo "sizes: xz $(stat -c %s all.lzma) bytes, archive $(( $(stat -c %s many.exe) - $(stat -c %s plain.exe) )) bytes (128 files), $(( $(stat -c %s one.exe) - $(stat -c %s plain.exe) )) bytes (one file)"
awk -v a="$t_xz" -v b="$t_ver" 'BEGIN{printf "speed ratio verify/xz (aim >= 0.9):          %.2f\n", a / b}'
awk -v a="$t_xz32" -v b="$t_one" 'BEGIN{printf "speed ratio one file/xz 32 MiB dictionary:   %.2f\n", a / b}'
awk -v a="$t_xzf" -v b="$t_ext" 'BEGIN{printf "speed ratio extract/xz-to-file:              %.2f\n", a / b}'
awk -v a="$t_ver" -v b="$t_key" 'BEGIN{printf "cost of the key (aim < 15 %%):                %.1f %%\n", (b / a - 1) * 100}'
per_file=$(( (mib << 20) / 128 / 1024 ))
awk -v m="$m_ver" -v b="$m_base" -v d="$per_file" 'BEGIN{printf "peak over the idle process, 128 files:        %d KiB (dictionary %d KiB + %d KiB)\n", m - b, d, m - b - d}'
awk -v m="$m_one" -v b="$m_base" 'BEGIN{printf "peak over the idle process, one file:         %d KiB (dictionary 32768 KiB + %d KiB)\n", m - b, m - b - 32768}'

# Real data. CPU time (user + system, s) of one run.
cpu() {
    /usr/bin/time -f "%U %S" -o t.txt "$@" >/dev/null
    awk '{ printf "%.2f", $1 + $2 }' t.txt
}
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
real_runs=${ZR_BENCH_REAL_RUNS:-5}
echo
echo "real data, medians of $real_runs interleaved runs (cpu s):"
for c in site html; do
    src=$("$here/corpora.sh" "$c")
    if [ "$c" = html ]; then
        rm -rf real-html && mkdir real-html && cp "$src" real-html/index.html
        src=$work/real-html
    fi
    bytes=$(find "$src" -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')
    count=$(find "$src" -type f | wc -l)
    find "$src" -type f -print0 | LC_ALL=C sort -z | xargs -0 cat > real.bin
    dict=8MiB
    [ "$c" = html ] && dict=32MiB
    xz "${xzopts[@]/lc=3/lc=3,dict=$dict}" -c real.bin > real.lzma
    rm real.bin
    $zrsfx build "$src" -o "real-$c-lzma.exe" --title Bench --start-page index.html --runtime "$runtime" --method lzma -q
    $zrsfx build "$src" -o "real-$c-auto.exe" --title Bench --start-page index.html --runtime "$runtime" -q
    tx="" tl="" ta=""
    for _ in $(seq "$real_runs"); do
        tx+=" $(cpu xz -d "${xzopts[@]/lc=3/lc=3,dict=$dict}" -c real.lzma)"
        tl+=" $(cpu "$zrsfx" verify "real-$c-lzma.exe")"
        ta+=" $(cpu "$zrsfx" verify "real-$c-auto.exe")"
    done
    mx=$(median <<<"$tx") ml=$(median <<<"$tl") ma=$(median <<<"$ta")
    mib_real=$(awk -v n="$bytes" 'BEGIN{ printf "%.1f", n / 1048576 }')
    echo "$c: $count files, $bytes bytes"
    rrow() { printf '  %-44s %8s %9s %12s\n' "$1" "$2" "$(awk -v s="$2" -v m="$mib_real" 'BEGIN{ if (s < 0.001) s = 0.001; printf "%.1f", m / s }')" "$3"; }
    rrow "xz -d raw LZMA1, $dict dictionary (peer)" "$mx" "$(stat -c %s real.lzma)"
    rrow "zrsfx verify, --method lzma" "$ml" "$(stat -c %s "real-$c-lzma.exe")"
    rrow "zrsfx verify, auto" "$ma" "$(stat -c %s "real-$c-auto.exe")"
    awk -v x="$mx" -v l="$ml" -v a="$ma" 'BEGIN{ printf "  speed ratio verify/xz: lzma %.2f, auto %.2f; auto takes %.2fx the time of lzma\n", x / l, x / a, a / l }'
    rm -f real.lzma
done
echo "(columns: cpu s, MiB/s of output, bytes of the peer's stream or of the publication)"
