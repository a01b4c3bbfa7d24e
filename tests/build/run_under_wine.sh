#!/usr/bin/env bash
# zrsfx run: a publication run under Wine on a private Xvfb display (no
# DISPLAY) with the stand-in browser, its exit code reported in full; a
# signed publication runs too; without Wine on PATH the install hint and
# exit code 1. Usage: run_under_wine.sh HOST_ZRSFX WIN32_BIN
set -uo pipefail
zrsfx=$1 bin=$2
if [ ! -x "$zrsfx" ]; then echo "skipped: no host zrsfx at $zrsfx"; exit 77; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
mkdir site && echo '<p>start</p>' > site/index.html
"$zrsfx" build site -o pub.exe --runtime "$bin" --title Run --start-page index.html -q || { echo "FAIL: build"; exit 1; }

# No Wine: the hint, exit code 1 (PATH holds no program at all).
mkdir empty
PATH=$work/empty "$zrsfx" run pub.exe >out.txt 2>err.txt
rc=$?
[ $rc = 1 ] || fail "without Wine: exit $rc"
grep -q 'Wine is not installed' err.txt && grep -q 'apt-get install wine' err.txt || fail "hint: $(cat err.txt)"

# The harness's prefix, a private display: the browser waits past the
# hand-off time, so the run ends as with a reader who closed it.
export WINEPREFIX=$ZR_WINE_STATE/prefix WINEARCH=win32 WINEDEBUG=-all ZR_FAKE_BROWSER_WAIT_MS=5500
export ZR_FAKE_BROWSER_LOG=$(printf 'Z:%s' "$work/browser.log" | tr / '\\')
(unset DISPLAY; "$zrsfx" run pub.exe --browser "$bin/fake_browser.exe" >out.txt 2>err.txt)
rc=$?
[ $rc = 0 ] || fail "run: exit $rc: $(cat err.txt)"
grep -q '^pub.exe: exit code 0x00000000$' out.txt || fail "run: $(cat out.txt)"
grep -q 'private Xvfb display' err.txt || fail "run: no private display: $(cat err.txt)"
grep -q 'index.html' browser.log || fail "the browser was not given the page: $(cat browser.log 2>&1)"

# A publication signed as part of its build runs (the runtime finds its
# store before the module's certificate table) and passes its length check.
if command -v osslsigncode >/dev/null && command -v openssl >/dev/null; then
  openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=Zerolith test" 2>/dev/null
  "$zrsfx" build site -o signed.exe --runtime "$bin" --title Run --start-page index.html -q \
    --sign-command "osslsigncode sign -certs $work/cert.pem -key $work/key.pem -in {in} -out {out}" ||
    fail "signed build"
  rm -f browser.log
  (unset DISPLAY; "$zrsfx" run signed.exe --browser "$bin/fake_browser.exe" >out.txt 2>err.txt) ||
    fail "signed run: $(cat err.txt)"
  grep -q '^signed.exe: exit code 0x00000000$' out.txt || fail "signed run: $(cat out.txt)"
  grep -q 'index.html' browser.log || fail "signed: the browser was not given the page"
else
  fail "osslsigncode or openssl missing (scripts/bootstrap installs them)"
fi
[ $fails -eq 0 ] && echo "zrsfx run: all passed"
exit $((fails != 0))
