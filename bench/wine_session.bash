# Sourced by the benchmarks that run publications under Wine (run.sh,
# nsis.sh): starts the Wine harness of the win32 tree $win unless it runs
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
