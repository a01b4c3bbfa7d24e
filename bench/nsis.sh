#!/usr/bin/env bash
# The Windows-side peer: an NSIS installer of the same files, built in the
# same run with Debian's makensis, non-solid (`SetCompressor lzma`, each file
# on its own) and solid (`SetCompressor /SOLID lzma`). For
#   (a) one page, (b) 10,000 small files (bench/corpora.sh small),
#   (c) a documentation site (bench/corpora.sh site)
# it prints the sizes and their ratios, and under Wine, with the stand-in
# browser, the time from the start to the browser's start and the time from
# the browser's end to the end of the run (ours removes its folder; the
# installer, silent, extracts into a fresh folder in $TEMP, runs the same
# stand-in with ExecWait, then RMDir /r and quits). Medians of interleaved
# runs (ours, NSIS, NSIS solid, ours, ...). The silent installer shows no
# window, while a publication shows its progress window by default; so
# each case is also timed like for like: the publication without its
# progress window against the silent installer, and the publication with
# it against the installer showing its progress page (not silent, closing
# by itself).
#   bench/nsis.sh [HOST_BUILD_DIR] [WIN32_BUILD_DIR]   (defaults build/host, build/win32)
#   ZR_BENCH_RUNS runs per case (default 5); ZR_BENCH_SITE_RUNS for (c)
#   (default 3, 0 skips timing the site); ZR_BENCH_CASES picks cases (default
#   "one small site")
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_session.bash"  # winpath, wr, timed_run, the Wine session
root=$(cd "$here/.." && pwd)
host=$(cd "${1:-$root/build/host}" && pwd)
win=$(cd "${2:-$root/build/win32}" && pwd)
runs=${ZR_BENCH_RUNS:-5}
site_runs=${ZR_BENCH_SITE_RUNS:-3}
cmake --build "$win" --target bench_run_timer fake_browser DLLStub launcher >/dev/null
cmake --build "$host" --target zrsfx >/dev/null
zrsfx=$host/bin/zrsfx
if ! command -v makensis >/dev/null; then
  echo "installing Debian's nsis (makensis) for the peer" >&2
  if [ "$(id -u)" = 0 ]; then apt-get install -y -qq nsis >&2; else sudo apt-get install -y -qq nsis >&2; fi
fi
work=${ZR_BENCH_DIR:-$win/bench-nsis}
rm -rf "$work" && mkdir -p "$work/temp"
cd "$work"
size() { stat -c %s "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ printf "%.2f", a / b }'; }
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The inputs: (a) one page, (b) and (c) from the corpora cache.
mkdir one && printf '<!DOCTYPE html>\n<title>One page</title>\n<p>One page.</p>\n' >one/index.html
small=$("$here/corpora.sh" small)
site=$("$here/corpora.sh" site)
read -r -a cases <<<"${ZR_BENCH_CASES:-one small site}"
declare -A src=([one]=$work/one [small]=$small [site]=$site)
declare -A page=([one]=index.html [small]=d00/p00000.html [site]=index.html)
declare -A label=([one]="(a) one page" [small]="(b) 10,000 small files" [site]="(c) site, $(find "$site" -type f | wc -l) files")

# The installer's script, written in a temporary folder: silent, into a
# folder of $TEMP that did not exist (as the publication's), the stand-in
# started there and waited for, then the folder removed.
nsi=$(mktemp -d)
trap 'rm -rf "$nsi"' EXIT
browser=$(winpath "$win/bin/fake_browser.exe")
make_installer() { # NAME COMPRESSOR OUT [shown]
  local name=$1 compressor=$2 out=$3 start=${page[$1]//\//\\} shown=${4:-}
  local ui="SilentInstall silent"
  [ -n "$shown" ] && ui=$'AutoCloseWindow true\nShowInstDetails nevershow\nPage instfiles'
  cat >"$nsi/$name.nsi" <<N
Unicode true
SetCompressor $compressor
$ui
RequestExecutionLevel user
Name "Bench"
OutFile "$out"
Section
  GetTempFileName \$0
  Delete \$0
  CreateDirectory \$0
  SetOutPath \$0
  File /r "${src[$name]}/*"
  ExecWait '"$browser" "\$0\\$start"'
  SetOutPath \$TEMP
  RMDir /r \$0
SectionEnd
N
  makensis -V1 "$nsi/$name.nsi" >/dev/null
}

printf '%-34s %12s %12s %12s %10s %10s %10s\n' "output size (bytes)" "zrsfx" "NSIS" "NSIS solid" "input" "/NSIS" "/solid"
for c in "${cases[@]}"; do
  "$zrsfx" build "${src[$c]}" -o "$c.exe" --title Bench --start-page "${page[$c]}" --runtime "$win/bin" -q
  make_installer "$c" lzma "$work/$c-nsis.exe"
  make_installer "$c" "/SOLID lzma" "$work/$c-nsis-solid.exe"
  # The like-for-like pair: the installer with its progress page, the
  # publication without its progress window.
  make_installer "$c" lzma "$work/$c-nsis-shown.exe" shown
  printf 'title = "Bench"\nstart_page = "%s"\nprogress_window = false\n' "${page[$c]}" >"$nsi/$c-quiet.toml"
  "$zrsfx" build "${src[$c]}" -o "$c-quiet.exe" --config "$nsi/$c-quiet.toml" --runtime "$win/bin" -q
  s=$(size "$c.exe") n=$(size "$c-nsis.exe") ns=$(size "$c-nsis-solid.exe")
  printf '%-34s %12d %12d %12d %10d %10s %10s\n' "${label[$c]}" "$s" "$n" "$ns" "$(find "${src[$c]}" -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')" \
    "$(ratio "$s" "$n")" "$(ratio "$s" "$ns")"
done

bench_cleanup() { rm -rf "$nsi"; }
wine_session_start "$browser"

# The stand-in reads for a while, past the runtime's hand-off threshold
# (5 s): the run then goes straight to removing its folder, as the
# installer does after ExecWait.
wait_ms=${ZR_BENCH_BROWSER_MS:-5200}
log=$work/browser.log
run_once() { timed_run "$1" "$work/temp" "${2:-}"; }

echo
echo "under Wine, medians of interleaved runs (stand-in browser reading $wait_ms ms):"
printf '%-34s %-11s %12s %12s %12s\n' "" "" "zrsfx" "NSIS" "NSIS solid"
for c in "${cases[@]}"; do
  n=$runs
  [ "$c" = site ] && n=$site_runs
  [ "$n" -gt 0 ] || continue
  # one untimed round first: Wine's caches and the page cache
  run_once "$c.exe" /zrr >/dev/null; run_once "$c-nsis.exe" >/dev/null; run_once "$c-nsis-solid.exe" >/dev/null
  run_once "$c-quiet.exe" /zrr >/dev/null; run_once "$c-nsis-shown.exe" >/dev/null
  zs="" zf="" ns="" nf="" ss="" sf="" qs="" qf="" ws="" wf=""
  for _ in $(seq "$n"); do
    read -r a b < <(run_once "$c.exe" /zrr); zs+=" $a" zf+=" $b"
    read -r a b < <(run_once "$c-nsis.exe"); ns+=" $a" nf+=" $b"
    read -r a b < <(run_once "$c-nsis-solid.exe"); ss+=" $a" sf+=" $b"
    read -r a b < <(run_once "$c-quiet.exe" /zrr); qs+=" $a" qf+=" $b"
    read -r a b < <(run_once "$c-nsis-shown.exe"); ws+=" $a" wf+=" $b"
  done
  mzs=$(median <<<"$zs") mns=$(median <<<"$ns") mss=$(median <<<"$ss")
  mzf=$(median <<<"$zf") mnf=$(median <<<"$nf") msf=$(median <<<"$sf")
  mqs=$(median <<<"$qs") mqf=$(median <<<"$qf") mws=$(median <<<"$ws") mwf=$(median <<<"$wf")
  printf '%-34s %-11s %9.1f ms %9.1f ms %9.1f ms   ratio %s, %s solid\n' "${label[$c]}" "start" "$mzs" "$mns" "$mss" \
    "$(ratio "$mzs" "$mns")" "$(ratio "$mzs" "$mss")"
  printf '%-34s %-11s %9.1f ms %9.1f ms %9.1f ms   ratio %s, %s solid\n' "" "finish" "$mzf" "$mnf" "$msf" \
    "$(ratio "$mzf" "$mnf")" "$(ratio "$mzf" "$msf")"
  printf '%-34s %-11s %9.1f ms %9.1f ms %12s   ratio %s  (no progress window / silent)\n' "  like for like, no window" "start" \
    "$mqs" "$mns" "" "$(ratio "$mqs" "$mns")"
  printf '%-34s %-11s %9.1f ms %9.1f ms %12s   ratio %s\n' "" "finish" "$mqf" "$mnf" "" "$(ratio "$mqf" "$mnf")"
  printf '%-34s %-11s %9.1f ms %9.1f ms %12s   ratio %s  (progress window / progress page)\n' "  like for like, a window" "start" \
    "$mzs" "$mws" "" "$(ratio "$mzs" "$mws")"
  printf '%-34s %-11s %9.1f ms %9.1f ms %12s   ratio %s\n' "" "finish" "$mzf" "$mwf" "" "$(ratio "$mzf" "$mwf")"
done
echo "(start: process start to the browser's start; finish: the browser's end to the end of the run)"
left=$(ls -A "$work/temp")
echo "left in the temporary folder: ${left:-nothing}"
