#!/usr/bin/env bash
# zrsfx.exe under Wine takes folders, output paths and passwords outside
# ASCII from its command line as a person types them, and gives the host
# zrsfx's results: the same publication bytes, the same list and verify
# output, the same extracted tree (names converted from the publication's
# code page). Usage: utf8_paths_under_wine.sh ZRSFX_EXE HOST_ZRSFX
set -euo pipefail
zrsfx_exe=$1 host=$2
if [ ! -x "$host" ]; then
  echo "skipped: no host zrsfx at $host (build the host tree too)"
  exit 77
fi
runtime=$(dirname "$zrsfx_exe")
wine_run="$(dirname "$0")/../../scripts/wine-run"
export LC_ALL=C.UTF-8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
win() { "$wine_run" "$zrsfx_exe" "$@" | tr -d '\r'; }

site="$work/Bücher"
mkdir -p "$site/Kapitel ä" "$work/host" "$work/Wine ñ 😀"
echo '<p>start</p>' > "$site/index.html"
echo '<p>euro</p>' > "$site/€uro.html"
seq 1 2000 > "$site/Kapitel ä/café.html"
password='pässwörd' title='Bücher über €'
out_host="$work/host/Ausgabe ü.exe" out_wine="$work/Wine ñ 😀/Ausgabe ü.exe"

export ZRSFX_TEST_KEY_PREFIX=Utf8PathsPrefix0123456789
"$host" build "$site" -o "$out_host" --runtime "$runtime" --password "$password" --title "$title" --start-page "€uro.html" >/dev/null
win build "Z:$site" -o "Z:$out_wine" --runtime "Z:$runtime" --password "$password" --title "$title" --start-page "€uro.html" >/dev/null
cmp "$out_host" "$out_wine" || fail "the Windows build wrote other bytes"

"$host" list "$out_host" --password "$password" > "$work/list.host"
win list "Z:$out_wine" --password "$password" > "$work/list.wine"
diff "$work/list.host" "$work/list.wine" || fail "list differs"
grep -q "^Kapitel ä\\\\café.html	" "$work/list.wine" || fail "list shows the name in UTF-8"

[ "$(win verify "Z:$out_wine" --password "$password")" = "$("$host" verify "$out_host" --password "$password")" ] ||
  fail "verify differs"
if win verify "Z:$out_wine" --password 'passwörd' >/dev/null 2>&1; then fail "verify with a wrong password"; fi

win extract "Z:$out_wine" -o "Z:$work/Wine ñ 😀/Entpackt ö" --password "$password" > "$work/extract.wine"
grep -q "^extracted 3 files to Z:$work/Wine ñ 😀/Entpackt ö$" "$work/extract.wine" || fail "extract message"
"$host" extract "$out_host" -o "$work/host/Entpackt ö" --password "$password" >/dev/null
diff -r "$site" "$work/Wine ñ 😀/Entpackt ö" || fail "the Windows extract differs from the folder"
diff -r "$work/host/Entpackt ö" "$work/Wine ñ 😀/Entpackt ö" || fail "the extracts differ"
# On a console (a pseudo-terminal here) the names show as typed.
if command -v script >/dev/null; then
  script -qc "'$wine_run' '$zrsfx_exe' list 'Z:$out_wine' --password '$password'" /dev/null </dev/null |
    sed 's/\x1b\[[?0-9;]*[a-zA-Z]//g' > "$work/console.txt"
  grep -q "Kapitel ä.café.html" "$work/console.txt" || { cat -v "$work/console.txt"; fail "console output"; }
fi
echo "ok: UTF-8 folder, output and password under Wine"
