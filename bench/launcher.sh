#!/usr/bin/env bash
# Launcher benchmark, under Wine:
#  1. time from process start to the call of StartPublication, for the
#     launcher with the stand-in test module and, when the tree has it, the
#     real runtime module DLLStub.dll (through launcher_probe, which records
#     the moment and skips the call), against a trivial Win32 program
#     started the same way; printed as ratios;
#     then for real publications built by zrsfx build with the probe as
#     their launcher: one page, and a documentation site (bench/corpora.sh
#     site) whose archive follows the image, against the GUI peer, with
#     medians of interleaved rounds (one run of each per round);
#  2. the runtime package's size against the module's size.
#   bench/launcher.sh [HOST_BUILD] [WIN32_BUILD]   (defaults build/host, build/win32)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
host=$(cd "${1:-$here/../build/host}" && pwd)
win=$(cd "${2:-$here/../build/win32}" && pwd)
runs=${ZR_BENCH_RUNS:-15}
cmake --build "$host" --target zrsfx >/dev/null
cmake --build "$win" --target launcher launcher_probe test_runtime bench_launch bench_trivial bench_trivial_gui >/dev/null
zrsfx=$host/bin/zrsfx
work=${ZR_BENCH_DIR:-$win/bench-launcher}
rm -rf "$work" && mkdir -p "$work"
cd "$work"

export ZR_WINE_STATE=$win/wine
started=0
if [ ! -e "$ZR_WINE_STATE/ready" ]; then
  "$here/../scripts/wine-harness" start "$ZR_WINE_STATE" >/dev/null
  started=1
fi
cleanup() { if [ $started = 1 ]; then "$here/../scripts/wine-harness" stop "$ZR_WINE_STATE" >/dev/null; fi; }
trap cleanup EXIT

winpath() { echo "Z:$1" | tr / '\\'; }
size() { stat -c %s "$1"; }

$zrsfx codec package-pack "$win/bin/test_runtime.dll" --launcher "$win/bin/launcher.exe" -o test.exe >/dev/null
programs=("$(winpath "$work/test.exe")")
labels=("launcher + test module (real call)")
modules=("$win/bin/test_runtime.dll")
if [ -e "$win/bin/DLLStub.dll" ]; then
  $zrsfx codec package-pack "$win/bin/DLLStub.dll" --launcher "$win/bin/launcher_probe.exe" -o real.exe >/dev/null
  programs+=("$(winpath "$work/real.exe")")
  labels+=("launcher + DLLStub.dll (probe)")
  modules+=("$win/bin/DLLStub.dll")
  # Real publications: the probe as the launcher of zrsfx build's output.
  mkdir probe-runtime one
  cp "$win/bin/launcher_probe.exe" probe-runtime/launcher.exe
  cp "$win/bin/DLLStub.dll" probe-runtime/
  printf '<!DOCTYPE html>\n<title>One page</title>\n<p>One page.</p>\n' >one/index.html
  $zrsfx build one -o real-one.exe --title Bench --start-page index.html --runtime probe-runtime -q
  $zrsfx build "$("$here/corpora.sh" site)" -o real-site.exe --title Bench --start-page index.html --runtime probe-runtime -q
else
  echo "(no DLLStub.dll in $win/bin yet: the real runtime module is not timed)"
fi
cp "$win/bin/bench_trivial.exe" trivial.exe
cp "$win/bin/bench_trivial_gui.exe" trivial-gui.exe

# One untimed round to warm Wine's caches, then the timed ones.
"$here/../scripts/wine-run" "$win/bin/bench_launch.exe" 1 "$(winpath "$work/times.bin")" \
  "${programs[@]}" "$(winpath "$work/trivial-gui.exe")" "$(winpath "$work/trivial.exe")" >/dev/null
"$here/../scripts/wine-run" "$win/bin/bench_launch.exe" "$runs" "$(winpath "$work/times.bin")" \
  "${programs[@]}" "$(winpath "$work/trivial-gui.exe")" "$(winpath "$work/trivial.exe")" | tr -d '\r' >results.txt

# The peers: a trivial GUI program that calls InitCommonControls first, as
# the launcher does (the main peer: under Wine loading the user interface
# libraries dominates), and one that touches only the kernel.
read -r _ gui_median gui_min < <(tail -2 results.txt | head -1)
read -r _ bare_median bare_min < <(tail -1 results.txt)
echo "start to StartPublication, median of $runs runs under Wine (min in brackets):"
printf '  %-38s %8.2f ms (%.2f)\n' "peer: trivial GUI program" "$gui_median" "$gui_min"
printf '  %-38s %8.2f ms (%.2f)\n' "peer: trivial kernel-only program" "$bare_median" "$bare_min"
i=0
while read -r _ median min; do
  [ $i -lt ${#programs[@]} ] || break
  r1=$(awk -v a="$median" -v b="$gui_median" 'BEGIN{printf "%.2f", a / b}')
  r2=$(awk -v a="$median" -v b="$bare_median" 'BEGIN{printf "%.2f", a / b}')
  printf '  %-38s %8.2f ms (%.2f)   ratio %s to the GUI peer, %s to the kernel-only one\n' \
    "${labels[$i]}" "$median" "$min" "$r1" "$r2"
  i=$((i + 1))
done < results.txt

if [ -e real-site.exe ]; then
  one=() site=() gui=()
  for _ in $(seq "$runs"); do
    "$here/../scripts/wine-run" "$win/bin/bench_launch.exe" 1 "$(winpath "$work/times.bin")" \
      "$(winpath "$work/real-one.exe")" "$(winpath "$work/real-site.exe")" "$(winpath "$work/trivial-gui.exe")" |
      tr -d '\r' >round.txt
    one+=("$(sed -n 1p round.txt | awk '{ print $2 }')")
    site+=("$(sed -n 2p round.txt | awk '{ print $2 }')")
    gui+=("$(sed -n 3p round.txt | awk '{ print $2 }')")
  done
  median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
  m_one=$(median "${one[@]}") m_site=$(median "${site[@]}") m_gui=$(median "${gui[@]}")
  echo "real publications (zrsfx build, the probe as launcher), medians of $runs interleaved rounds:"
  printf '  %-38s %8.2f ms\n' "peer: trivial GUI program" "$m_gui"
  printf '  %-38s %8.2f ms   ratio %.2f to the GUI peer\n' "one page ($(size real-one.exe) bytes)" "$m_one" \
    "$(awk -v a="$m_one" -v b="$m_gui" 'BEGIN{print a / b}')"
  printf '  %-38s %8.2f ms   ratio %.2f to the GUI peer, %.2f to one page\n' "site ($(size real-site.exe) bytes)" "$m_site" \
    "$(awk -v a="$m_site" -v b="$m_gui" 'BEGIN{print a / b}')" "$(awk -v a="$m_site" -v b="$m_one" 'BEGIN{print a / b}')"
fi

echo "runtime package size against the module:"
for m in "${modules[@]}"; do
  $zrsfx codec package-pack "$m" -o pkg.eng >/dev/null
  awk -v n="$(basename "$m")" -v p="$(size pkg.eng)" -v s="$(size "$m")" \
    'BEGIN{printf "  %-20s module %8d bytes, package %8d bytes, ratio %.3f\n", n, s, p, p / s}'
done
printf '  launcher.exe without resources: %d bytes\n' "$(size "$win/bin/launcher.exe")"
