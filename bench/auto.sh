#!/usr/bin/env bash
# The method choice against reading time: the documentation site (and the
# 10,000 small files) built with --method smallest (PPMd wherever it is
# smaller), auto (PPMd only where it saves 12.5 %) and lzma, with the size
# and the `zrsfx verify` time of each, side by side; and a PPMd file's start
# cost: zrsfx verify of the small files packed with --method ppmd against
# `7zz t` of a per-file PPMd 7z of the same files, in the same run.
#   bench/auto.sh [HOST_BUILD_DIR] [WIN32_BIN_DIR]
#   (defaults build/host and build/win32/bin; ZR_BENCH_RUNS sets the runs, 3 to 5)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/host}" && pwd)
runtime=$(cd "${2:-$here/../build/win32/bin}" && pwd)
cmake --build "$build" --target zrsfx >/dev/null 2>&1
command -v 7zz >/dev/null || { echo "7zz (Debian package 7zip) is needed as the peer"; exit 1; }
zrsfx=$build/bin/zrsfx
work=${ZR_BENCH_DIR:-$build/bench-auto}
runs=${ZR_BENCH_RUNS:-5}
site=$("$here/corpora.sh" site)
small=$("$here/corpora.sh" small)
rm -rf "$work" && mkdir -p "$work"
cd "$work"

# build NAME SRC METHOD: NAME.exe from SRC (the start page is any page).
build() {
    local start
    start=$(cd "$2" && find . -name '*.html' | LC_ALL=C sort | sed -n 1p)
    "$zrsfx" build "$2" -o "$1.exe" --method "$3" --runtime "$runtime" --title Bench \
        --start-page "${start#./}" -q 2>/dev/null
}
# CPU time (user + system, s; steadier than wall time on a busy machine)
cpu() {
    /usr/bin/time -f "%U %S" -o t.txt "$@" >/dev/null 2>&1
    awk '{printf "%.2f", $1 + $2}' t.txt
}
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b < 0.001) b = 0.001; printf "%.2f", a / b }'; }

methods=(smallest auto lzma)
# table CORPUS SRC: the three builds, then their verify times, interleaved.
table() {
    local corpus=$1 src=$2 m i
    declare -A size times
    for m in "${methods[@]}"; do
        build "$corpus-$m" "$src" "$m"
        size[$m]=$(stat -c %s "$corpus-$m.exe")
    done
    for ((i = 0; i < runs; i++)); do
        for m in "${methods[@]}"; do times[$m]="${times[$m]:-} $(cpu "$zrsfx" verify "$corpus-$m.exe")"; done
    done
    echo "$corpus: $(find "$src" -type f | wc -l) files, $(du -sb "$src" | cut -f1) bytes"
    printf '  %-10s %12s %9s %12s %9s\n' method "size" "/ lzma" "verify (s)" "/ lzma"
    local tl
    tl=$(median ${times[lzma]})
    for m in "${methods[@]}"; do
        local t
        t=$(median ${times[$m]})
        printf '  %-10s %12s %9s %12s %9s\n' "$m" "${size[$m]}" "$(ratio "${size[$m]}" "${size[lzma]}")" "$t" "$(ratio "$t" "$tl")"
    done
}
echo "median of $runs interleaved runs of zrsfx verify (CPU seconds)"
table site "$site"
table small "$small"

# The start cost: every small file is one PPMd stream in both.
build small-ppmd "$small" ppmd
(cd "$small" && 7zz a -bd -t7z -m0=PPMd:o=6:mem=2m -ms=off "$work/small.7z" . >/dev/null)
zr=() sz=()
for ((i = 0; i < runs; i++)); do
    zr+=("$(cpu "$zrsfx" verify small-ppmd.exe)")
    sz+=("$(cpu 7zz t -bd small.7z)")
done
n=$(find "$small" -type f | wc -l)
tz=$(median "${zr[@]}") t7=$(median "${sz[@]}")
echo
echo "PPMd per file ($n small files, order 6, 2 MiB model):"
awk -v a="$tz" -v n="$n" 'BEGIN{printf "  zrsfx verify --method ppmd publication  %6.2f s  %5.0f us per file\n", a, a * 1e6 / n}'
awk -v a="$t7" -v n="$n" 'BEGIN{printf "  7zz t of a per-file PPMd 7z (peer)      %6.2f s  %5.0f us per file\n", a, a * 1e6 / n}'
echo "  ratio zrsfx / 7zz (aim <= 1.2): $(ratio "$tz" "$t7")"
