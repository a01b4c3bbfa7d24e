#!/usr/bin/env bash
# The zrsfx commands as an author uses them: init, build (settings file and
# command-line overrides, --password-file), info (text and JSON), list,
# verify and extract with --password and --password-file, and the refusals' exit codes.
# Usage: cli_roundtrip.sh ZRSFX RUNTIME_DIR
set -euo pipefail
. "$(dirname "$0")/cli_setup.bash" "$@"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$zrsfx" init book >/dev/null
grep -q '^title = "My Publication"' book/publication.toml || fail "template title"
"$zrsfx" init book 2>/dev/null && fail "init replaced an existing file"
mkdir -p book/sub
echo '<p>start</p>' > book/index.html
echo '<p>deep</p>' > "book/sub/caf$(printf '\xc3\xa9').html"
sed -i 's/^title = .*/title = "CLI Book"/' book/publication.toml

"$zrsfx" build book -o plain.exe --runtime "$runtime"
"$zrsfx" info plain.exe | grep -q 'CLI Book' || fail "info shows the title"
# The executable as the system's tools see it: a PE whose resource section
# holds the runtime package, the icon, the version block and the manifest.
if command -v i686-w64-mingw32-objdump >/dev/null && command -v wrestool >/dev/null; then
  i686-w64-mingw32-objdump -p plain.exe > objdump.txt 2>&1 || fail "objdump -p"
  grep -qi warning objdump.txt && fail "objdump warns: $(grep -i warning objdump.txt)"
  grep -q 'Resource Directory \[.rsrc\]' objdump.txt || fail "objdump: no resource directory"
  wrestool -l plain.exe > resources.txt || fail "wrestool -l"
  for r in "--type=10 --name='ENG'" "--type=14 --name='MAINICON'" "--type=16 --name=1" "--type=24 --name=1"; do
    grep -qF -- "$r" resources.txt || fail "resource $r missing: $(cat resources.txt)"
  done
  wrestool -x --raw --type=24 plain.exe | grep -q '<description>Zerolith Compiled Publication</description>' ||
    fail "manifest description"
  wrestool -x --raw --type=16 plain.exe | iconv -f UTF-16LE -t UTF-8 -c | tr -d '\0' | grep -q 'CLI Book' ||
    fail "version block without the title"
  # The runtime module: one undecorated export under the module's own name,
  # and its version strings.
  i686-w64-mingw32-objdump -p "$runtime/DLLStub.dll" > dll.txt || fail "objdump -p DLLStub.dll"
  grep -qE '^Name[[:space:]]+[0-9a-f]+ DLLStub\.dll$' dll.txt || fail "export directory name"
  [ "$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' dll.txt | grep -E '^\s*\[ *[0-9]+\]' | sort -u | wc -l)" = 1 ] || fail "exports other than one"
  grep -qE '^\s*\[ *0\] StartPublication$' dll.txt || fail "StartPublication not exported undecorated"
  wrestool -x --raw --type=16 "$runtime/DLLStub.dll" | iconv -f UTF-16LE -t UTF-8 -c | tr -d '\0' > dllversion.txt
  for text in "Zerolith Self-Extracting Publication Runtime" "InternalNameZRSFX" "FileVersion1.2.1.0" "ProductVersion3.2.1"; do
    grep -qF "$text" dllversion.txt || fail "DLLStub.dll version: $text"
  done
fi
"$zrsfx" info plain.exe --json | grep -q '"password": false' || fail "info --json password"
# The run's texts of the "MESSAGES" entry, shown by their keys.
"$zrsfx" info plain.exe | grep -q '^  MESSAGES ' || fail "info: no MESSAGES entry"
"$zrsfx" info plain.exe | grep -q '^  messages.handoff_button  *Close$' || fail "info: hand-off button"
"$zrsfx" info plain.exe --json |
  grep -qF '"messages.already_open": "This publication is already open on this computer.\nGo on' ||
  fail "info --json: already_open"
# A folder path written with "/" is stored with "\".
sed -e 's|^folder_name = .*|folder_name = "Vendor/Guide/"|' -e 's|^handoff_button = .*|handoff_button = "Done"|' \
  book/publication.toml > named.toml
"$zrsfx" build book -o named.exe --runtime "$runtime" --config named.toml
"$zrsfx" info named.exe | grep -qF 'folder_name                      Vendor\Guide' || fail "info: folder path"
"$zrsfx" info named.exe | grep -q '^  messages.handoff_button  *Done$' || fail "info: the author's button"
"$zrsfx" list plain.exe | grep -q "sub\\\\caf$(printf '\xc3\xa9').html" || fail "list without a key"
# Files packed in groups: list names the method "group" and the group's
# block; extract --file writes only the files named (its group decoded up
# to them); --group-size 0 gives each file a block of its own.
"$zrsfx" list plain.exe | grep -q $'^index.html\t[0-9]*\tgroup\t' || fail "list: a file of a group"
"$zrsfx" build book -o perfile.exe --runtime "$runtime" --group-size 0
"$zrsfx" list perfile.exe | grep -q $'\tgroup\t' && fail "--group-size 0 made a group"
"$zrsfx" build book -o bad.exe --runtime "$runtime" --group-size 40M 2>err.txt && fail "--group-size 40M accepted"
grep -q 'at most 32M' err.txt || fail "--group-size 40M: $(cat err.txt)"
"$zrsfx" extract plain.exe -o onefile --file "sub/caf$(printf '\xc3\xa9').html" >/dev/null || fail "extract --file"
[ "$(find onefile -type f | wc -l)" = 1 ] || fail "extract --file wrote $(find onefile -type f)"
cmp -s "onefile/sub/caf$(printf '\xc3\xa9').html" "book/sub/caf$(printf '\xc3\xa9').html" || fail "extract --file: other bytes"
"$zrsfx" extract plain.exe -o none --file nothere.html 2>err.txt && fail "extract --file of no file"
grep -q 'the publication has no such file' err.txt || fail "extract --file nothere.html: $(cat err.txt)"

printf 'open sesame\n' > pw.txt
"$zrsfx" build book -o locked.exe --runtime "$runtime" --password-file pw.txt --title "Locked"
"$zrsfx" info locked.exe | grep -q 'password  *set' || fail "info: password set"
"$zrsfx" info locked.exe | grep -q 'open sesame' && fail "info shows the password"
"$zrsfx" list locked.exe 2>/dev/null && fail "list without the password"
"$zrsfx" list locked.exe --password wrong 2>/dev/null && fail "list with a wrong password"
"$zrsfx" verify locked.exe --password 'open sesame' >/dev/null
"$zrsfx" extract locked.exe -o out --password 'open sesame' >/dev/null
cmp out/index.html book/index.html || fail "extracted page"
"$zrsfx" verify locked.exe --password-file pw.txt >/dev/null || fail "verify --password-file"
"$zrsfx" info locked.exe --password-file - < pw.txt | grep -q 'the password given is right' || fail "info --password-file -"
if "$zrsfx" list locked.exe --password x --password-file pw.txt 2>err.txt; then fail "both password options"; fi
grep -q 'not both' err.txt || fail "message: $(cat err.txt)"
if "$zrsfx" build book -o bad.exe --runtime "$runtime" --password '' 2>err.txt; then fail "empty --password"; fi
grep -q -- '--password is empty' err.txt || fail "message: $(cat err.txt)"
[ -f "out/sub/caf$(printf '\xc3\xa9').html" ] || fail "extracted name in UTF-8"

# The length the runtime checks. Signing (a throw-away self-signed
# certificate) appends a certificate table that is not counted; a byte
# added before or after the signature is, and verify fails naming both
# lengths, as the runtime would stop.
"$zrsfx" verify plain.exe >/dev/null || fail "verify a fresh build"
cp plain.exe grown.exe && printf 'x' >> grown.exe
if "$zrsfx" verify grown.exe 2>err.txt; then fail "verify accepts a byte after the archive"; fi
grep -qE 'the archive is [0-9]+ bytes long, and the publication.s settings expect [0-9]+' err.txt || fail "message: $(cat err.txt)"
# info shows what it can of a damaged publication, and fails (exit code 1).
if "$zrsfx" info grown.exe >info.txt 2>err.txt; then fail "info: a grown publication passes"; fi
grep -q 'DIFFERS FROM the length the settings expect' info.txt || fail "info: length differs"
if command -v osslsigncode >/dev/null && command -v openssl >/dev/null; then
  openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=Zerolith test" 2>/dev/null
  osslsigncode sign -certs cert.pem -key key.pem -n "CLI Book" -in plain.exe -out signed.exe >/dev/null || fail "osslsigncode"
  "$zrsfx" verify signed.exe >/dev/null || fail "verify a signed publication"
  "$zrsfx" info signed.exe | grep -q 'matches the length the settings expect' || fail "info: signed length"
  "$zrsfx" info signed.exe | grep -qE '^  signed: a certificate table of [0-9]+ bytes at offset [0-9]+' || fail "info: signed"
  "$zrsfx" info signed.exe --json | grep -qE '"length_ok": true, "signature": \{"offset": [0-9]+, "size": [0-9]+\}' ||
    fail "info --json: signature"
  "$zrsfx" list signed.exe | grep -q '^index.html' || fail "list a signed publication"
  "$zrsfx" extract signed.exe -o signed-out >/dev/null && cmp signed-out/index.html book/index.html ||
    fail "extract a signed publication"
  cp signed.exe signed-grown.exe && printf 'x' >> signed-grown.exe
  if "$zrsfx" verify signed-grown.exe 2>/dev/null; then fail "verify accepts a byte after the signature"; fi
  osslsigncode sign -certs cert.pem -key key.pem -in grown.exe -out grown-signed.exe >/dev/null || fail "osslsigncode"
  if "$zrsfx" verify grown-signed.exe 2>/dev/null; then fail "verify accepts a byte before the signature"; fi
else
  echo "osslsigncode or openssl missing (scripts/bootstrap installs them)"
  exit 1
fi

# The code page is recorded: list, extract and info read the names in it
# without --codepage; --codepage still overrides it.
mkdir -p cyr && echo '<p>x</p>' > cyr/index.html && echo x > "cyr/$(printf '\xd0\x96').html"
"$zrsfx" build cyr -o cyr.exe --runtime "$runtime" --title Cyr --start-page index.html --codepage 1251
"$zrsfx" list cyr.exe | grep -q "^$(printf '\xd0\x96').html" || fail "list in the recorded code page: $("$zrsfx" list cyr.exe)"
"$zrsfx" list cyr.exe --codepage 1252 | grep -q "^$(printf '\xc3\x86').html" || fail "--codepage overrides"
"$zrsfx" extract cyr.exe -o cyr-out >/dev/null && [ -f "cyr-out/$(printf '\xd0\x96').html" ] || fail "extract in the recorded code page"
"$zrsfx" info cyr.exe | grep -q 'names in windows-1251 (as the publication records)' || fail "info: recorded code page"

# The hooks of the tests and benchmarks, which zrsfx alone reads from its
# environment: a pinned key prefix gives the same bytes twice (and says
# so), a malformed one is refused; ZRSFX_BENCH_NO_SHARING=1 gives identical
# files a block each.
mkdir -p twins/a twins/b && for n in a b; do echo '<p>twin</p>' > "twins/$n/index.html"; done
twins=(build twins --title Twins --start-page a/index.html --runtime "$runtime" -v)
for n in 1 2; do
  mkdir -p "pinned$n" && ZRSFX_TEST_KEY_PREFIX=CliPrefix0123 "$zrsfx" "${twins[@]}" -o "pinned$n/out.exe" 2>"pinned$n.txt"
done
cmp -s pinned1/out.exe pinned2/out.exe || fail "a pinned key prefix gives different bytes"
grep -q 'warning: key prefix taken from ZRSFX_TEST_KEY_PREFIX' pinned1.txt || fail "pinned prefix unannounced: $(cat pinned1.txt)"
grep -q '2 files share a block' pinned1.txt || fail "identical files do not share a block: $(cat pinned1.txt)"
if ZRSFX_TEST_KEY_PREFIX='two words' "$zrsfx" "${twins[@]}" -o bad.exe 2>err.txt; then fail "malformed key prefix"; fi
grep -q 'ZRSFX_TEST_KEY_PREFIX must be 1 to 64 letters and digits' err.txt || fail "message: $(cat err.txt)"
ZRSFX_BENCH_NO_SHARING=1 "$zrsfx" "${twins[@]}" -o unshared.exe 2>unshared.txt
grep -q 'share a block' unshared.txt && fail "ZRSFX_BENCH_NO_SHARING=1 still shares: $(cat unshared.txt)"
grep -q ' -> .*stored 2' unshared.txt || fail "no summary: $(cat unshared.txt)"

# verify and extract draw the progress bar on a terminal only.
if command -v script >/dev/null; then
  # (the second extraction replaces the first one's files: --overwrite)
  for cmd in "verify plain.exe" "extract plain.exe -o tty-out --overwrite"; do
    script -qc "$zrsfx $cmd" /dev/null > tty.txt || fail "$cmd on a terminal"
    grep -qE '\[[#-]+\] [0-9]+/[0-9]+ files, [0-9.]+/[0-9.]+ MiB' tty.txt || fail "$cmd: no progress bar: $(cat tty.txt)"
    "$zrsfx" $cmd 2> piped.txt >/dev/null
    [ ! -s piped.txt ] || fail "$cmd: progress without a terminal: $(cat piped.txt)"
  done
fi

# extract replaces no existing file without --overwrite, and says which.
mkdir -p again && "$zrsfx" extract plain.exe -o again >/dev/null || fail "extract into an empty folder"
echo mine > again/index.html
if "$zrsfx" extract plain.exe -o again 2>err.txt >/dev/null; then fail "extract replaced existing files"; fi
grep -q 'again/index.html and .* exist already; give --overwrite to replace them' err.txt || fail "extract: $(cat err.txt)"
grep -q mine again/index.html || fail "extract wrote over a file it refused"

# Names and texts in another script, built in a code page that cannot hold
# them: one warning, and the commands read them back from the Unicode
# entries (the 8-bit names, asked for with --codepage, have "_" in place).
mkdir -p greek/σελίδες
echo '<a href="σελίδες/κεφάλαιο.html">x</a>' > greek/αρχή.html
echo 'deep' > greek/σελίδες/κεφάλαιο.html
"$zrsfx" build greek -o greek.exe --runtime "$runtime" --title "Ελληνικό" --start-page αρχή.html --password "κωδικός" \
  2>err.txt >/dev/null
[ "$(grep -c 'cannot hold' err.txt)" = 1 ] || fail "one warning for the code page: $(cat err.txt)"
if "$zrsfx" build greek -o strict.exe --runtime "$runtime" --title "Ελληνικό" --start-page αρχή.html --strict \
  2>/dev/null; then fail "--strict let the code page's losses pass"; fi
"$zrsfx" list greek.exe --password "κωδικός" | grep -qF 'σελίδες\κεφάλαιο.html' || fail "list: the Unicode name"
"$zrsfx" list greek.exe --password "κωδικός" --json | grep -qF '"name": "αρχή.html"' || fail "list --json: the Unicode name"
"$zrsfx" list greek.exe --password "κωδικός" --codepage 1252 | grep -qF '_______\________.html' ||
  fail "list --codepage: the 8-bit name"
"$zrsfx" verify greek.exe --password "κωδικός" >/dev/null || fail "verify with the UTF-8 password"
if "$zrsfx" verify greek.exe --password "kodikos" 2>/dev/null; then fail "verify with a wrong password"; fi
"$zrsfx" extract greek.exe -o greek-out --password "κωδικός" >/dev/null
grep -q deep "greek-out/σελίδες/κεφάλαιο.html" || fail "extract: the Unicode names"
"$zrsfx" info greek.exe | grep -q '^  title  *Ελληνικό$' || fail "info: the Unicode title"
"$zrsfx" info greek.exe | grep -q 'Unicode texts: UTF8BASE (settings texts), UTF8MESSAGES (messages), UTF8NAMES (file names)' ||
  fail "info: which texts are in Unicode"
"$zrsfx" info greek.exe --json | grep -qF '"unicode": {"settings": true, "messages": true, "names": true}' ||
  fail "info --json: unicode"
# Japanese in its double-byte code page: no warning, and the 8-bit names
# read back in it.
mkdir -p japanese/資料
echo '<a href="資料/ソフト.html">x</a>' > japanese/表紙.html
echo 'soft' > japanese/資料/ソフト.html
"$zrsfx" build japanese -o japanese.exe --runtime "$runtime" --title "日本語" --start-page 表紙.html --codepage 932 \
  2>err.txt >/dev/null
grep -q 'cannot hold' err.txt && fail "932 holds Japanese: $(cat err.txt)"
"$zrsfx" list japanese.exe --codepage 932 | grep -qF '資料\ソフト.html' || fail "list --codepage 932"

# Refusals: a message on stderr, exit code 1, no output file.
if "$zrsfx" build book -o bad.exe --runtime "$runtime" --start-page missing.html 2>err.txt; then fail "missing start page"; fi
grep -q 'missing.html is not among the files' err.txt || fail "message: $(cat err.txt)"
[ ! -e bad.exe ] || fail "output left behind"
sed -i '1i colour = 1' book/publication.toml
if "$zrsfx" build book -o bad.exe --runtime "$runtime" 2>err.txt; then fail "unknown key"; fi
grep -q "publication.toml:1: unknown key 'colour'" err.txt || fail "message: $(cat err.txt)"
sed -i 's|^already_open = .*|already_open = ""|' named.toml
if "$zrsfx" build book -o bad.exe --runtime "$runtime" --config named.toml 2>err.txt; then fail "empty text"; fi
grep -q "setting 'messages.already_open' is empty" err.txt || fail "message: $(cat err.txt)"
echo "cli round trip: ok"
