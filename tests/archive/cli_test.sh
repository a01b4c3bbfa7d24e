#!/usr/bin/env bash
# zrsfx list / extract / verify / archive create and the raw codec commands
# (ppmd-encode / ppmd-decode, qpack / qunpack), driven as a person would.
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
flip() {  # flip FILE OFFSET MASK: xor one byte of FILE in place
    local b; b=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
    printf "\\$(printf %03o $((b ^ $3)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

$runner "$makepe" pe plain.exe && $runner "$makepe" hostile hostile.exe || { echo "FAIL fixtures"; exit 1; }
mkdir -p site/img/deep site/empty-dir
printf '<html>start</html>\n' > site/index.html
for i in $(seq 1 3000); do echo "<p>line $i of the page</p>"; done > site/img/deep/page.html
head -c 70000 /dev/urandom > site/img/noise.bin
: > site/zero.txt
printf 'caf\xc3\xa9\n' > "site/caf$(printf '\xc3\xa9') \$x.html"
# Text under one PPMd piece (64 KiB), where PPMd beats LZMA.
for i in $(seq 1 800); do echo "Note $i: the archive keeps page $((i % 37)) beside picture $((i * 7 % 101))."; done \
    > site/notes.txt
# PPMd must hold every file of a tree given to --method ppmd, and a stream
# needs its header word and four closing bytes: text only, none tiny. The
# page is two pieces.
mkdir -p text/img/deep && cp site/img/deep/page.html text/img/deep/ && cp site/notes.txt site/zero.txt text/

declare -A length  # archive length by method, without a key (kept as METHOD.exe)
for run in lzma:site store:site ppmd:text auto:site; do
    method=${run%%:*} tree=${run#*:}
    files=$(find "$tree" -type f | wc -l)
    for key in "" "k" "0123456789012345678901234567890123456789012345678901234567890123456789ABCDEFGHIJ"; do
        tag="$method key=${#key}"
        rm -rf out pub.exe
        z archive create "$tree" --append-to plain.exe -o pub.exe --method $method ${key:+--key "$key"} >create.txt 2>&1
        check "$tag: create prints start and length" grep -q "^archive start 1792 length [0-9]* files $files" create.txt
        if [ -z "$key" ]; then
            length[$method]=$(sed -n 's/.* length \([0-9]*\) .*/\1/p' create.txt)
            cp pub.exe $method.exe
        fi
        check "$tag: verify" zq verify pub.exe ${key:+--key "$key"}
        z extract pub.exe -o out ${key:+--key "$key"} >/dev/null
        check "$tag: extract gives the same tree" diff -r -x empty-dir "$tree" out
    done
done

for method in lzma store ppmd; do
    check "$method: every entry listed as $method" \
        test "$(z list $method.exe | tr -d "\r" | cut -f3 | sort -u)" = $method
done
# auto takes per file the smallest of stored, LZMA and PPMd (PPMd only for
# a file of one piece).
z list auto.exe | tr -d "\r" >auto.txt
check "auto: text under one piece as ppmd" grep -qP '^notes.txt\t[0-9]+\tppmd\t' auto.txt
check "auto: longer text as lzma" grep -qP '^img\\deep\\page.html\t85893\tlzma\t' auto.txt
check "auto: noise stored" grep -qP '^img\\noise.bin\t70000\tstore\t' auto.txt
check "auto: empty file stored" grep -qP '^zero.txt\t0\tstore\t' auto.txt
z list auto.exe --json | tr -d "\r" >auto.json
check "auto: list --json gives number and name" grep -qP '"name": "notes.txt", "size": [0-9]+, "method": 2, "method_name": "ppmd"' auto.json
check "auto: smaller than lzma or store alone" \
    test "${length[auto]}" -lt "${length[lzma]}" -a "${length[auto]}" -lt "${length[store]}"
rm -f x.exe
expect_error "ppmd: a file it cannot hold is named in UTF-8" "zrsfx: café \$x.html: PPMd cannot hold this file" \
    archive create site --append-to plain.exe -o x.exe --method ppmd
check "ppmd: a failed create leaves no output" test ! -e x.exe

z archive create site --append-to plain.exe -o pub.exe --key secret >/dev/null
z list pub.exe --key secret | tr -d "\r" >list.txt
check "list: one line per entry" test "$(wc -l <list.txt)" -eq 6
check "list: name, size, method, offset" grep -qP '^img\\deep\\page.html\t[0-9]+\tlzma\t[0-9]+$' list.txt
check "list: names from Windows-1252" grep -qF "café \$x.html" list.txt
z list pub.exe --key secret --json | tr -d "\r" >list.json
check "list --json" grep -qF '"name": "img\\noise.bin", "size": 70000, "method": 1' list.json

printf 'secret\n' > key.txt
check "key from a file" zq verify pub.exe --key-file key.txt
z archive create site --append-to plain.exe -o pub2.exe --key-file key.txt >/dev/null
check "create with a key file" zq verify pub2.exe --key secret
expect_error "two key sources" "Give only one of --key and --key-file" verify pub.exe --key secret --key-file key.txt
expect_error "wrong key" "zrsfx: pub.exe: Invalid data block; this publication is corrupted" verify pub.exe --key wrong
expect_error "no key" "Invalid data block; this publication is corrupted" list pub.exe
expect_error "nothing appended" "zrsfx: plain.exe: Invalid Zerolith publication" list plain.exe
expect_error "not a PE" "Not a 32-bit Windows executable" list list.txt
expect_error "hostile name refused" '..\evil.txt' extract hostile.exe -o hostile
check "hostile: nothing outside the folder" test ! -e evil.txt
expect_error "hostile name in verify" "this publication is corrupted" verify hostile.exe
# Entries that share one block may claim more than any disk holds.
$runner "$makepe" huge huge.exe || { echo "FAIL fixture huge"; fails=$((fails + 1)); }
expect_error "claims beyond the free space" "There is not enough free space in out-huge for this publication's files: they need 3.9 TB" extract huge.exe -o out-huge
check "claims beyond the free space: nothing written" test -z "$(find out-huge -type f 2>/dev/null)"
# Names the system would cut at a NUL, or never allow: refused before
# anything is written.
for kind in nul control star; do
    $runner "$makepe" hostile hostile-$kind.exe $kind || { echo "FAIL fixture $kind"; fails=$((fails + 1)); }
    rm -rf out-$kind
    expect_error "hostile name ($kind) refused" "this publication is corrupted" extract hostile-$kind.exe -o out-$kind
    check "hostile name ($kind): nothing written" test -z "$(find out-$kind -type f 2>/dev/null)"
done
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

# Raw PPMd streams: the header word holds order - 1 and MiB - 1 (low 12
# bits) under variant 6.
page=site/img/deep/page.html
for order in 6 2; do
    rm -f p$order.ppmd back.html
    zq codec ppmd-encode --order $order --mem 1 $page p$order.ppmd
    check "ppmd-encode order $order, 1 MiB: header word" \
        test "$(od -An -tx1 -N2 p$order.ppmd | tr -d ' \n')" = "0$((order - 1))60"
    zq codec ppmd-decode p$order.ppmd back.html
    check "ppmd order $order: round trip" cmp -s $page back.html
done
# A raw stream has no length or check beside it: it must end exactly where
# the file does, so any cut is found, and so is a flipped byte in the body
# of this one.
n=$(stat -c %s p6.ppmd)
head -c 2 p6.ppmd >no-header.ppmd
head -c 4 p6.ppmd >header-only.ppmd
head -c $((n / 2)) p6.ppmd >cut-in-half.ppmd
head -c $((n - 1)) p6.ppmd >one-byte-short.ppmd
{ cat p6.ppmd; printf '\0'; } >followed-by-zero.ppmd
cp p6.ppmd variant-7.ppmd && flip variant-7.ppmd 1 0x10
cp p6.ppmd flipped-body.ppmd && flip flipped-body.ppmd $((n / 2)) 0x10
for bad in no-header header-only cut-in-half one-byte-short followed-by-zero variant-7 flipped-body; do
    rm -f back.html
    expect_error "ppmd-decode refuses $bad" "zrsfx: Error while decompressing data (from P format)" \
        codec ppmd-decode $bad.ppmd back.html
    check "ppmd-decode $bad: no output left" test ! -e back.html
done

# Raw QPacker images: a 24-byte "AP32" header (sizes and both CRCs), then
# the packed bits.
for f in $page site/img/noise.bin; do
    rm -f packed.ap back.bin
    zq codec qpack $f packed.ap
    zq codec qunpack packed.ap back.bin
    check "qpack $f: round trip" cmp -s $f back.bin
done
zq codec qpack $page page.ap
check "qpack packs text" test "$(stat -c %s page.ap)" -lt $(($(stat -c %s $page) / 4))
expect_error "qpack refuses an empty file" "zrsfx: QPacker: nothing to pack" codec qpack site/zero.txt x.ap
n=$(stat -c %s page.ap)
head -c 20 page.ap >header-cut.ap
head -c $((n - 1)) page.ap >one-byte-short.ap
cp page.ap bit-in-packed-data.ap && flip bit-in-packed-data.ap $((24 + n / 2)) 0x01
cp page.ap bit-in-original-crc.ap && flip bit-in-original-crc.ap 20 0x01
# OrigSize near 2 GiB: refused on the packed data's length, before the
# output is reserved (else "Out of memory" in a 32-bit process).
cp page.ap huge-original.ap && flip huge-original.ap 19 0x7f
while read -r bad text; do
    rm -f back.bin
    expect_error "qunpack refuses $bad" "zrsfx: $text" codec qunpack $bad back.bin
    check "qunpack $bad: no output left" test ! -e back.bin
done <<'EOF_CASES'
site/index.html Data not packed with QPacker
header-cut.ap Data not packed with QPacker
one-byte-short.ap Decompression error
bit-in-packed-data.ap Decompression error
bit-in-original-crc.ap Decompression error
huge-original.ap Decompression error
EOF_CASES

echo "$fails failures"
[ $fails -eq 0 ]
