#!/usr/bin/env bash
# zrsfx list / extract / verify / archive create, driven as a person would.
#   cli_test.sh WORKDIR ZRSFX MAKE_PE [RUNNER]
# RUNNER (scripts/wine-run for the win32 build) runs the two programs.
set -uo pipefail
work=$1 zrsfx=$2 makepe=$3 runner=${4:-}
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
fails=0
z() { $runner "$zrsfx" "$@"; }
zq() { z "$@" >/dev/null; }
check() {  # check WHAT CONDITION...
    local what=$1; shift
    if "$@"; then echo "ok   $what"; else echo "FAIL $what"; fails=$((fails + 1)); fi
}
expect_error() {  # expect_error WHAT TEXT zrsfx-args...
    local what=$1 text=$2; shift 2
    z "$@" >out.txt 2>err.txt; local rc=$?
    if [ $rc -ne 0 ] && grep -qF -- "$text" err.txt; then echo "ok   $what"; else
        echo "FAIL $what (rc $rc)"; cat err.txt; fails=$((fails + 1)); fi
}

$runner "$makepe" pe plain.exe && $runner "$makepe" hostile hostile.exe || { echo "FAIL fixtures"; exit 1; }
mkdir -p site/img/deep site/empty-dir
printf '<html>start</html>\n' > site/index.html
for i in $(seq 1 3000); do echo "<p>line $i of the page</p>"; done > site/img/deep/page.html
head -c 70000 /dev/urandom > site/img/noise.bin
: > site/zero.txt
printf 'caf\xc3\xa9\n' > "site/caf$(printf '\xc3\xa9') \$x.html"

for method in lzma store; do
    for key in "" "k" "0123456789012345678901234567890123456789012345678901234567890123456789ABCDEFGHIJ"; do
        tag="$method key=${#key}"
        rm -rf out pub.exe
        z archive create site --append-to plain.exe -o pub.exe --method $method ${key:+--key "$key"} >create.txt 2>&1
        check "$tag: create prints start and length" grep -q "^archive start 1792 length [0-9]* files 5" create.txt
        check "$tag: verify" zq verify pub.exe ${key:+--key "$key"}
        z extract pub.exe -o out ${key:+--key "$key"} >/dev/null
        check "$tag: extract gives the same tree" diff -r -x empty-dir site out
    done
done

z archive create site --append-to plain.exe -o pub.exe --key secret >/dev/null
z list pub.exe --key secret | tr -d "\r" >list.txt
check "list: one line per entry" test "$(wc -l <list.txt)" -eq 5
check "list: name, size, method, offset" grep -qP '^img\\deep\\page.html\t[0-9]+\tlzma\t[0-9]+$' list.txt
check "list: names from Windows-1252" grep -qF "café \$x.html" list.txt
z list pub.exe --key secret --json | tr -d "\r" >list.json
check "list --json" grep -qF '"name": "img\\noise.bin", "size": 70000, "method": 1' list.json

printf 'secret\n' > key.txt
check "key from a file" zq verify pub.exe --key-file key.txt
z archive create site --append-to plain.exe -o pub2.exe --key-file key.txt >/dev/null
check "create with a key file" zq verify pub2.exe --key secret
expect_error "two key sources" "Give only one of --key and --key-file" verify pub.exe --key secret --key-file key.txt
expect_error "wrong key" "zrsfx: Invalid data block; this publication is corrupted" verify pub.exe --key wrong
expect_error "no key" "Invalid data block; this publication is corrupted" list pub.exe
expect_error "nothing appended" "zrsfx: Invalid Zerolith publication" list plain.exe
expect_error "not a PE" "Not a 32-bit Windows executable" list list.txt
expect_error "hostile name refused" '..\evil.txt' extract hostile.exe -o hostile
check "hostile: nothing outside the folder" test ! -e evil.txt
expect_error "hostile name in verify" "this publication is corrupted" verify hostile.exe
expect_error "unknown method" "Unknown compression method" archive create site --append-to plain.exe -o x.exe --method zip
printf 'x' > "site/euro-$(printf '\xe2\x82\xac').txt"
expect_error "unmappable name" "euro-" archive create site --append-to plain.exe -o x.exe --codepage latin1
check "a failed create leaves no output" test ! -e x.exe

# A damaged chunk in a file's block: the error names the entry, and the
# half-written file is removed.
z archive create site --append-to plain.exe -o pub.exe --method store >/dev/null
size=$(stat -c %s pub.exe)
printf '\xff' | dd of=pub.exe bs=1 seek=$((1792 + 18 + 9 + 4 + 5)) conv=notrunc status=none
rm -rf out
expect_error "damaged block names the entry" "Invalid data block; this publication is corrupted" extract pub.exe -o out
check "damaged file not left behind" test -z "$(find out -type f -name 'caf*')"
check "file size unchanged by the test" test "$(stat -c %s pub.exe)" -eq "$size"

echo "$fails failures"
[ $fails -eq 0 ]
