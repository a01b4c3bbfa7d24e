#!/usr/bin/env bash
# The extraction on every core, under Wine and natively:
#   (1) start to browser and browser's end to the end of the run, for the
#       10,000 small pages (bench/corpora.sh small) and the documentation
#       site (bench/corpora.sh site): this tree's run, the sequential run of
#       a runtime given in ZR_BENCH_BASE_RUNTIME (launcher.exe and
#       DLLStub.dll built from the commit before the parallel extraction;
#       the column is left out without it) and the non-solid NSIS
#       installer of the same files (as bench/nsis.sh builds it: silent,
#       ExecWait of the stand-in browser, RMDir /r). Each on the normal disk
#       and on a slow-close stand-in for a virus scanner: a FUSE
#       pass-through (bench/slow_close_fs.c, built, mounted and unmounted
#       here; skipped where FUSE cannot be mounted) whose close of a file
#       opened for writing sleeps 2 ms (ZR_SLOW_CLOSE_US).
#   (2) a documentation set of 1,173 files (bench/corpora.sh pgdoc): the run
#       with its progress window, without it, and the silent NSIS installer.
#   (3) natively, zrsfx extract and verify against 7zz x and 7zz t of a
#       per-file 7z (-ms=off) of the same files, at 1 and at all cores.
# Medians of interleaved runs.
#   bench/extract.sh [HOST_BUILD_DIR] [WIN32_BUILD_DIR]
#   ZR_BENCH_RUNS runs per case (default 5); ZR_BENCH_SITE_RUNS for the site
#   (default 3); ZR_BENCH_CASES (default "small site pgdoc native");
#   ZR_BENCH_BROWSER_MS how long the stand-in browser reads (default 5200);
#   ZR_BENCH_SLOW=0 leaves the slow-close runs out
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_session.bash"  # winpath, wr, timed_run, the Wine session
root=$(cd "$here/.." && pwd)
host=$(cd "${1:-$root/build/host}" && pwd)
win=$(cd "${2:-$root/build/win32}" && pwd)
base=${ZR_BENCH_BASE_RUNTIME:-}
[ -z "$base" ] || base=$(cd "$base" && pwd)
runs=${ZR_BENCH_RUNS:-5}
site_runs=${ZR_BENCH_SITE_RUNS:-3}
read -r -a cases <<<"${ZR_BENCH_CASES:-small site pgdoc native}"
cmake --build "$win" --target bench_run_timer fake_browser DLLStub launcher >/dev/null
cmake --build "$host" --target zrsfx >/dev/null
zrsfx=$host/bin/zrsfx
cores=$(nproc)
work=${ZR_BENCH_DIR:-$win/bench-extract}
if mountpoint -q "$work/slow" 2>/dev/null; then fusermount3 -u "$work/slow"; fi
rm -rf "$work" && mkdir -p "$work/temp"
cd "$work"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b > 0) printf "%.2f", a / b; else printf "-" }'; }
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
has() { local c; for c in "${cases[@]}"; do [ "$c" = "$1" ] && return 0; done; return 1; }

declare -A src page
src[small]=$("$here/corpora.sh" small); page[small]=d00/p00000.html
src[site]=$("$here/corpora.sh" site); page[site]=index.html
src[pgdoc]=$("$here/corpora.sh" pgdoc); page[pgdoc]=index.html
count() { find "$1" -type f | wc -l; }

nsi=$(mktemp -d)
browser=$(winpath "$win/bin/fake_browser.exe")
make_installer() { # NAME OUT
  local start=${page[$1]//\//\\}
  cat >"$nsi/$1.nsi" <<N
Unicode true
SetCompressor lzma
SilentInstall silent
RequestExecutionLevel user
Name "Bench"
OutFile "$2"
Section
  GetTempFileName \$0
  Delete \$0
  CreateDirectory \$0
  SetOutPath \$0
  File /r "${src[$1]}/*"
  ExecWait '"$browser" "\$0\\$start"'
  SetOutPath \$TEMP
  RMDir /r \$0
SectionEnd
N
  makensis -V1 "$nsi/$1.nsi" >/dev/null
}
build() { # CASE OUT RUNTIME [quiet]
  local config=$nsi/$1-${4:-shown}.toml
  printf 'title = "Bench"\nstart_page = "%s"\n' "${page[$1]}" >"$config"
  [ -n "${4:-}" ] && printf 'progress_window = false\n' >>"$config"
  "$zrsfx" build "${src[$1]}" -o "$2" --config "$config" --runtime "$3" --no-link-check -q
}
for c in small site pgdoc; do
  has "$c" || continue
  build "$c" "$c.exe" "$win/bin"
  [ -n "$base" ] && [ "$c" != pgdoc ] && build "$c" "$c-seq.exe" "$base"
  [ "$c" = pgdoc ] && build "$c" "$c-quiet.exe" "$win/bin" quiet
  make_installer "$c" "$work/$c-nsis.exe"
done

# The slow-close stand-in, where FUSE can be mounted here.
slow=""
bench_cleanup() {
  if [ -n "$slow" ] && mountpoint -q "$slow"; then fusermount3 -u "$slow" || true; fi
  rm -rf "$nsi"
}
if [ "${ZR_BENCH_SLOW:-1}" = 0 ]; then
  :
elif [ -c /dev/fuse ] && command -v fusermount3 >/dev/null && pkg-config --exists fuse3 2>/dev/null; then
  cc -O2 -o slow_close_fs "$here/slow_close_fs.c" $(pkg-config --cflags --libs fuse3)
  mkdir -p slowback slow
  if ./slow_close_fs "$work/slowback" "$work/slow" 2>/dev/null && : >"$work/slow/probe" && rm "$work/slow/probe"; then
    slow=$work/slow
  else
    echo "bench: FUSE cannot be mounted here: the slow-close runs are left out" >&2
  fi
else
  echo "bench: no FUSE here (/dev/fuse, fusermount3, libfuse3-dev): the slow-close runs are left out" >&2
fi

wine_session_start "$browser"
trap 'wine_session_end' EXIT

wait_ms=${ZR_BENCH_BROWSER_MS:-5200}
log=$work/browser.log

echo "machine: $cores cores; Wine $(wine --version 2>/dev/null || echo '?')"
echo "under Wine, medians of interleaved runs (stand-in browser reading $wait_ms ms):"
printf '%-30s %-7s %11s %11s %11s %9s %9s\n' "" "" "parallel" "sequential" "NSIS" "/seq" "/NSIS"
for c in small site; do
  has "$c" || continue
  n=$runs
  [ "$c" = site ] && n=$site_runs
  disks=("$work/temp")
  [ -n "$slow" ] && disks+=("$slow")
  for disk in "${disks[@]}"; do
    mkdir -p "$disk/t"
    t=$disk/t
    progs=("$c.exe /zrr" "$c-nsis.exe")
    [ -n "$base" ] && progs+=("$c-seq.exe /zrr")
    for p in "${progs[@]}"; do read -r exe args <<<"$p"; timed_run "$exe" "$t" "$args" >/dev/null; done
    ps="" pf="" ss="" sf="" ns="" nf=""
    for _ in $(seq "$n"); do
      read -r a b < <(timed_run "$c.exe" "$t" /zrr); ps+=" $a" pf+=" $b"
      if [ -n "$base" ]; then read -r a b < <(timed_run "$c-seq.exe" "$t" /zrr); ss+=" $a" sf+=" $b"; fi
      read -r a b < <(timed_run "$c-nsis.exe" "$t"); ns+=" $a" nf+=" $b"
    done
    where="normal disk"
    [ "$disk" = "$slow" ] && where="slow close"
    mps=$(median <<<"$ps") mss=$(median <<<"$ss") mns=$(median <<<"$ns")
    mpf=$(median <<<"$pf") msf=$(median <<<"$sf") mnf=$(median <<<"$nf")
    printf '%-30s %-7s %8.0f ms %8.0f ms %8.0f ms %9s %9s\n' "$c ($(count "${src[$c]}") files), $where" start \
      "$mps" "${mss:-0}" "$mns" "$(ratio "$mps" "${mss:-0}")" "$(ratio "$mps" "$mns")"
    printf '%-30s %-7s %8.0f ms %8.0f ms %8.0f ms %9s %9s\n' "" finish \
      "$mpf" "${msf:-0}" "$mnf" "$(ratio "$mpf" "${msf:-0}")" "$(ratio "$mpf" "$mnf")"
    left=$(ls -A "$t")
    [ -z "$left" ] || echo "  left in $t: $left"
  done
done

if has pgdoc; then
  t=$work/temp/t && mkdir -p "$t"
  timed_run pgdoc.exe "$t" /zrr >/dev/null; timed_run pgdoc-quiet.exe "$t" /zrr >/dev/null; timed_run pgdoc-nsis.exe "$t" >/dev/null
  ws="" qs="" ns=""
  for _ in $(seq "$runs"); do
    read -r a _ < <(timed_run pgdoc.exe "$t" /zrr); ws+=" $a"
    read -r a _ < <(timed_run pgdoc-quiet.exe "$t" /zrr); qs+=" $a"
    read -r a _ < <(timed_run pgdoc-nsis.exe "$t"); ns+=" $a"
  done
  mws=$(median <<<"$ws") mqs=$(median <<<"$qs") mns=$(median <<<"$ns")
  printf '\n%s (%d files), start to browser: with the progress window %.0f ms, without %.0f ms (%s), silent NSIS %.0f ms (window / NSIS %s)\n' \
    pgdoc "$(count "${src[pgdoc]}")" "$mws" "$mqs" "$(ratio "$mws" "$mqs")" "$mns" "$(ratio "$mws" "$mns")"
fi

if has native; then
  echo
  echo "natively, medians of $runs interleaved runs (seconds):"
  printf '%-24s %9s %9s %9s %9s %9s %9s\n' "" "ours 1" "ours all" "7zz 1" "7zz all" "1: /7zz" "all: /7zz"
  wall() { /usr/bin/time -f "%e" -o "$work/tw.txt" "$@" >/dev/null 2>&1; cat "$work/tw.txt"; }
  for c in small site; do
    [ -e "$c.exe" ] || build "$c" "$c.exe" "$win/bin"
    (cd "${src[$c]}" && 7zz a -t7z -m0=lzma -mx=6 -ms=off "$work/$c-pf.7z" . >/dev/null)
    x1="" xa="" s1="" sa="" v1="" va="" t1="" ta=""
    for _ in $(seq "$runs"); do
      rm -rf xo; x1+=" $(wall "$zrsfx" extract "$c.exe" -o xo --jobs 1)"
      rm -rf xo; xa+=" $(wall "$zrsfx" extract "$c.exe" -o xo)"
      rm -rf xo; s1+=" $(wall 7zz x -y -mmt1 -oxo "$c-pf.7z")"
      rm -rf xo; sa+=" $(wall 7zz x -y -oxo "$c-pf.7z")"
      v1+=" $(wall "$zrsfx" verify "$c.exe" --jobs 1)"
      va+=" $(wall "$zrsfx" verify "$c.exe")"
      t1+=" $(wall 7zz t -mmt1 "$c-pf.7z")"
      ta+=" $(wall 7zz t "$c-pf.7z")"
    done
    rm -rf xo
    for k in extract verify; do
      if [ $k = extract ]; then a=$(median <<<"$x1") b=$(median <<<"$xa") p=$(median <<<"$s1") q=$(median <<<"$sa") peer="7zz x";
      else a=$(median <<<"$v1") b=$(median <<<"$va") p=$(median <<<"$t1") q=$(median <<<"$ta") peer="7zz t"; fi
      printf '%-24s %9.2f %9.2f %9.2f %9.2f %9s %9s\n' "$c: $k / $peer" "$a" "$b" "$p" "$q" "$(ratio "$a" "$p")" "$(ratio "$b" "$q")"
    done
  done
fi
