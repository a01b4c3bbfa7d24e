# Sourced by the benchmarks that run publications under Wine (run.sh,
# nsis.sh, extract.sh, groups.sh): starts the Wine harness of the win32 tree $win unless it runs
# already, defines `wr` (a program in it), makes BROWSER (a Windows path)
# the reader's chosen browser, and on exit puts the earlier choice back,
# stops the harness it started and runs the caller's `bench_cleanup` if it
# defines one. Needs $root (the source tree) and $win set.
#   wine_session_start BROWSER
wine_session_start() {
  state=$win/wine
  started_here=0
  if [ ! -e "$state/ready" ]; then
    "$root/scripts/wine-harness" start "$state" >/dev/null
    started_here=1
  fi
  export ZR_WINE_STATE=$state
  old_choice=$(wr reg query 'HKCU\SOFTWARE\ZRSFXViewer' /v BrowserPath 2>/dev/null | tr -d '\r' |
               sed -n 's/.*REG_SZ[[:space:]]*//p' || true)
  wr reg add 'HKCU\SOFTWARE\ZRSFXViewer' /v BrowserPath /t REG_SZ /d "$1" /f >/dev/null 2>&1
  trap wine_session_end EXIT
}
wr() { "$root/scripts/wine-run" "$@"; }
wine_session_end() {
  if [ -n "$old_choice" ]; then
    wr reg add 'HKCU\SOFTWARE\ZRSFXViewer' /v BrowserPath /t REG_SZ /d "$old_choice" /f >/dev/null 2>&1 || true
  else
    wr reg delete 'HKCU\SOFTWARE\ZRSFXViewer' /v BrowserPath /f >/dev/null 2>&1 || true
  fi
  if [ "$started_here" = 1 ]; then "$root/scripts/wine-harness" stop "$state" >/dev/null; fi
  if declare -F bench_cleanup >/dev/null; then bench_cleanup; fi
}
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
# One timed run of $work/PROGRAM with TEMPDIR (a Linux path) as its
# temporary folder, through bench_run_timer and the stand-in browser, which
# reads for $wait_ms and writes $log: prints "ms-to-browser
# ms-browser-end-to-finish". The browser ends `wait_ms` after it wrote its
# log, so its end is the log's time plus that.
#   timed_run PROGRAM TEMPDIR [ARGS]
timed_run() {
  local line to whole code started written temp
  temp=$(winpath "$2")
  rm -f "$log"
  line=$(wr cmd /c "set TMP=$temp&& set TEMP=$temp&& set ZR_FAKE_BROWSER_WAIT_MS=$wait_ms&& $(winpath "$win/bin/bench_run_timer.exe") $(winpath "$work/$1") $(winpath "$log") ${3:-}" | tr -d '\r')
  [ -n "$line" ] || { echo "bench: the run of $1 failed" >&2; exit 1; }
  read -r to whole code <<<"$line"
  [ "$code" = 0x00000000 ] || echo "bench: $1 ended with $code" >&2
  started=$(sed -n 's/^started=//p' "$log")
  written=$(date -r "$log" +%s%N)
  # FILETIME counts 100 ns from 1601; the log's time is Unix ns.
  awk -v to="$to" -v whole="$whole" -v st="$started" -v w="$written" -v wait="$wait_ms" 'BEGIN {
    start = st - to * 10000
    end_ = start + whole * 10000
    browser_end = (w / 100 + 116444736000000000) + wait * 10000
    printf "%.1f %.1f\n", to, (end_ - browser_end) / 10000 }'
}
