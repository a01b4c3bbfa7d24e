#!/usr/bin/env bash
# Files packed together in groups, against the solid peers, in one run:
# for the three documentation sites (bench/corpora.sh site: libstdc++'s
# reference, docs: Python's manual, manual: PostgreSQL's manual) and the
# 10,000-page corpus (small) it prints the sizes of
#   - ours with a block per file (--group-size 0) and with groups of each
#     size in ZR_GROUP_SIZES (default "4M 8M 16M"), the whole executable
#     with its runtime;
#   - `7zz a -mx9` (solid, Debian's 7zip) and NSIS `/SOLID lzma` (Debian's
#     makensis; the installer as bench/nsis.sh builds it, silent);
# with the ratios to both peers, and the time of `zrsfx verify` (all cores)
# against `7zz t` of the solid archive (medians of ZR_BENCH_RUNS runs,
# default 3).
# With ZR_BENCH_WINE=1 it also times, under Wine with the stand-in browser,
# the start of each corpus's publication to its browser's start, per file
# against the default groups (medians of interleaved runs).
#   bench/groups.sh [HOST_BUILD_DIR]   (default build/host)
#   ZR_BENCH_CASES picks corpora (default "site docs manual small")
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
host=$(cd "${1:-$root/build/host}" && pwd)
win=$root/build/win32
runs=${ZR_BENCH_RUNS:-3}
read -r -a sizes <<<"${ZR_GROUP_SIZES:-4M 8M 16M}"
read -r -a cases <<<"${ZR_BENCH_CASES:-site docs manual small}"
cmake --build "$host" --target zrsfx >/dev/null
zrsfx=$host/bin/zrsfx
runtime=()
[ -e "$win/bin/DLLStub.dll" ] && runtime=(--runtime "$win/bin")
for tool in 7zz makensis; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (Debian's 7zip and nsis packages)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size() { stat -c %s "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ printf "%.3f", a / b }'; }
mb() { awk -v a="$1" 'BEGIN{ printf "%.2f", a / 1e6 }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# seconds COMMAND...: the median wall time of `runs` runs
seconds() {
  for _ in $(seq "$runs"); do
    local a b
    a=$(date +%s%N)
    "$@" >/dev/null 2>&1
    b=$(date +%s%N)
    awk -v d=$((b - a)) 'BEGIN{ printf "%.3f\n", d / 1e9 }'
  done | median
}

declare -A label=([site]="libstdc++ reference" [docs]="Python manual" [manual]="PostgreSQL manual" [small]="10,000 pages")
printf '%-20s %6s %8s %9s %9s %9s %8s %8s %8s %9s %9s %7s\n' corpus files "input MB" "groups" "ours MB" "7z MB" "NSIS MB" "/7z" "/NSIS" "verify s" "7zz t s" "speed"
for c in "${cases[@]}"; do
  src=$("$here/corpora.sh" "$c")
  page=index.html
  [ -e "$src/$page" ] || page=$(cd "$src" && find . -name '*.html' | sort | sed -n 's|^\./||; 1p')
  files=$(find "$src" -type f | wc -l)
  input=$(find "$src" -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')
  (cd "$src" && 7zz a -mx9 -bd -bso0 "$work/$c.7z" . >/dev/null)
  cat >"$work/$c.nsi" <<N
Unicode true
SetCompressor /SOLID lzma
SilentInstall silent
RequestExecutionLevel user
Name "Bench"
OutFile "$work/$c-nsis-solid.exe"
Section
  GetTempFileName \$0
  Delete \$0
  CreateDirectory \$0
  SetOutPath \$0
  File /r "$src/*"
  ExecWait '"fake_browser.exe" "\$0\\$page"'
  SetOutPath \$TEMP
  RMDir /r \$0
SectionEnd
N
  makensis -V1 "$work/$c.nsi" >/dev/null
  sevenz=$(size "$work/$c.7z") nsis=$(size "$work/$c-nsis-solid.exe")
  t7=$(seconds 7zz t "$work/$c.7z")
  for g in 0 "${sizes[@]}"; do
    out=$work/$c-$g.exe
    "$zrsfx" build "$src" -o "$out" --title Bench --start-page "$page" --group-size "$g" --no-link-check -q "${runtime[@]}"
    ours=$(size "$out")
    tv=$(seconds "$zrsfx" verify "$out")
    name=$g
    [ "$g" = 0 ] && name="per file"
    printf '%-20s %6d %8s %9s %9s %9s %8s %8s %8s %9s %9s %7s\n' "${label[$c]}" "$files" "$(mb "$input")" "$name" "$(mb "$ours")" \
      "$(mb "$sevenz")" "$(mb "$nsis")" "$(ratio "$ours" "$sevenz")" "$(ratio "$ours" "$nsis")" "$tv" "$t7" "$(ratio "$t7" "$tv")"
    [ "${ZR_BENCH_WINE:-0}" = 1 ] || rm -f "$out"
  done
  if [ "${ZR_BENCH_WINE:-0}" = 1 ]; then
    "$zrsfx" build "$src" -o "$work/$c-default.exe" --title Bench --start-page "$page" --no-link-check -q "${runtime[@]}"
  fi
done

[ "${ZR_BENCH_WINE:-0}" = 1 ] || exit 0
cmake --build "$win" --target bench_run_timer fake_browser >/dev/null
. "$here/wine_session.bash"
browser=$(winpath "$win/bin/fake_browser.exe")
wine_session_start "$browser"
mkdir -p "$work/temp"
wait_ms=200 log=$work/browser.log
# ms from the start of $work/PROGRAM to its browser's start
start_ms() {
  local to
  read -r to _ < <(timed_run "$1" "$work/temp" /zrr)
  echo "$to"
}
echo
echo "under Wine: start to the browser's start, ms (medians of $runs interleaved runs)"
printf '%-20s %10s %10s %8s\n' corpus "per file" groups ratio
for c in "${cases[@]}"; do
  start_ms "$c-0.exe" >/dev/null; start_ms "$c-default.exe" >/dev/null  # caches
  a="" b=""
  for _ in $(seq "$runs"); do
    a+=" $(start_ms "$c-0.exe")"
    b+=" $(start_ms "$c-default.exe")"
  done
  ma=$(tr ' ' '\n' <<<"$a" | grep . | median) mb=$(tr ' ' '\n' <<<"$b" | grep . | median)
  printf '%-20s %10s %10s %8s\n' "${label[$c]}" "$ma" "$mb" "$(ratio "$mb" "$ma")"
done
