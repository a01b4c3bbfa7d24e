#!/usr/bin/env bash
# Builds the end-to-end publications with zrsfx from small fixture folders.
#   make_fixtures.sh ZRSFX FIXTURE_TOOL RUNTIME_DIR OUT_DIR
# ZRSFX is the host zrsfx, FIXTURE_TOOL the host e2e_fixture_tool (rewrites
# a publication's settings for the failure cases), RUNTIME_DIR holds
# launcher.exe and DLLStub.dll. Every publication NAME.exe has the start
# page start.zNAME, so each test registers its own file type.
set -euo pipefail
zrsfx=${1:?zrsfx}
tool=${2:?fixture tool}
runtime=${3:?runtime dir}
out=${4:?out dir}
here=$(cd "$(dirname "$0")" && pwd)
for f in "$zrsfx" "$runtime/launcher.exe" "$runtime/DLLStub.dll"; do
  [ -e "$f" ] || { echo "make_fixtures: $f is missing (build the host and win32 trees first)" >&2; exit 1; }
done
rm -rf "$out"
mkdir -p "$out/src"

# pub NAME [extra files...] < settings: a site with the common pages.
pub() {
  local name=$1 dir=$out/src/$1
  mkdir -p "$dir/sub/deep"
  printf '<html><body><h1>%s</h1><a href="sub/deep/page.html">deep</a></body></html>\n' "$name" >"$dir/start.z$name"
  printf 'body { color: #223; }\n' >"$dir/style.css"
  printf '<html><body>two folders down</body></html>\n' >"$dir/sub/deep/page.html"
  { printf 'title = "E2E %s"\nstart_page = "start.z%s"\n' "$name" "$name"; cat; } >"$dir/publication.toml"
}
build() {
  local name=$1
  shift
  "$zrsfx" build "$out/src/$name" -o "$out/$name.exe" --runtime "$runtime" "$@" >/dev/null
}

for name in basic program hidden args zrr zrb nobrowser notexe; do
  pub $name </dev/null
done
pub question <<'T'
startup_question = """
First line of the question.
Second line."""
closing_message = "Goodbye from the test."
T
pub password <<'T'
password = "s3cret word"
T
pub named <<'T'
folder_name = "zre2e_named"
T
# Two publications whose folders nest: one inside the other's.
pub nestouter <<'T'
folder_name = "zre2e_nest"
T
pub nestinner <<'T'
folder_name = "zre2e_nest/inner"
T
pub kioskfirst <<'T'
browser.kiosk = true
browser.arguments = "-arg"
browser.kiosk_arguments = { "fake_browser.exe" = "*--kiosk-first" }
T
pub kiosklast <<'T'
browser.kiosk = true
browser.arguments = "-arg"
browser.kiosk_arguments = { "FAKE_BROWSER.EXE" = "--kiosk-last" }
T
pub noremember <<'T'
browser.remember_choice = false
T
pub hiddenzero <<'T'
browser.show = 0
T
pub dialogs <<'T'
information_document = "doc.rtf"
picture = "pic.bmp"
splash = "splash.jpg"
exclude = ["doc.rtf", "pic.bmp", "splash.jpg"]
[picture_window]
text = "Picture window text."
continue_button = "Go on"
[messages]
ok_button = "Accept"
T
cp "$here/../../examples/demo/licence.rtf" "$out/src/dialogs/doc.rtf" 2>/dev/null || printf '{\\rtf1 Test document.}' >"$out/src/dialogs/doc.rtf"
cp "$here/../../examples/demo/logo.bmp" "$out/src/dialogs/pic.bmp"
cp "$here/../../examples/demo/splash.jpg" "$out/src/dialogs/splash.jpg"

# Large enough that the reader can cancel while it runs: 300 files of
# incompressible data.
pub cancel <<'T'
messages.cancel_question = "Stop the test extraction?"
T
mkdir -p "$out/src/cancel/data"
for i in $(seq -w 1 300); do head -c 65536 /dev/urandom >"$out/src/cancel/data/f$i.bin"; done

# Identical files, which the builder stores once and points every entry
# at: the deep page again in forty folders, 200 copies of 70,001 bytes of
# noise (stored: three chunks, the last not a whole number of cipher
# blocks), two empty files and the style sheet twice. Enough data that the
# progress window shows for a while.
pub shared </dev/null
mkdir -p "$out/src/shared/data"
for i in $(seq -w 1 40); do
  mkdir -p "$out/src/shared/copies/$i"
  cp "$out/src/shared/sub/deep/page.html" "$out/src/shared/copies/$i/page.html"
done
head -c 70001 /dev/urandom >"$out/src/shared/data/f001.bin"
for i in $(seq -w 2 200); do cp "$out/src/shared/data/f001.bin" "$out/src/shared/data/f$i.bin"; done
: >"$out/src/shared/empty1.txt"
: >"$out/src/shared/empty2.txt"
cp "$out/src/shared/style.css" "$out/src/shared/sub/style.css"

# Files packed together in groups of 64 KiB (several groups, as the
# default 8 MiB gives a large site): 60 pages of about 5 KB in three
# folders, a page of 100 KB over the group size (a block of its own) and
# an empty file.
pub grouped </dev/null
for d in alpha beta gamma; do
  mkdir -p "$out/src/grouped/$d"
  for i in $(seq -w 1 20); do
    python3 -c "import sys; sys.stdout.write(''.join('<p>%s page $i line %d of the grouped publication</p>\n' % ('$d', n) for n in range(90)))" \
      >"$out/src/grouped/$d/page$i.html"
  done
done
head -c 100000 /dev/urandom | base64 >"$out/src/grouped/big.txt"
: >"$out/src/grouped/empty.txt"

# Ten stored files before the start page; one of them is damaged later.
for name in damaged wronglength badsignature; do
  pub $name <<'T'
method = "store"
T
  for i in 0 1 2 3 4 5 6 7 8 9; do head -c 20000 /dev/urandom >"$out/src/$name/0$i.bin"; done
done

# Many stored files, read on several workers at once; the one in the middle
# is damaged later.
pub damagedmany <<'T'
method = "store"
T
mkdir -p "$out/src/damagedmany/data"
for i in $(seq -w 0 399); do head -c 3000 /dev/urandom >"$out/src/damagedmany/data/f$i.bin"; done

# The settings rewritten after the build (the builder never writes these).
pub badname <<'T'
method = "store"
T
for i in 0 1 2 3 4 5 6; do head -c 2000 /dev/urandom >"$out/src/badname/0$i.bin"; done
for name in badid shortsettings nobase damagedstore missingstart startfolder signed signedtail hugeclaim; do
  pub $name </dev/null
done

# Publications in other scripts: names, title, question and hand-off text
# in Greek (code page 1253), Japanese (932; "ソ" is 83 5C there, a trail
# byte that is "\\" in one byte) and French (1252, run on a Russian reader).
site() {  # site NAME START_PAGE LINKED_FILE: the start page links to the file
  local dir=$out/src/$1
  mkdir -p "$dir/$(dirname "$3")"
  printf '<html><body><a href="%s">%s</a></body></html>\n' "$3" "$1" >"$dir/$2"
  printf '<html><body>%s</body></html>\n' "$3" >"$dir/$3"
  cat >"$dir/publication.toml"
}
site greek 'αρχή.zgreek' 'σελίδες/κεφάλαιο.html' <<'T'
title = "Ελληνικό βιβλίο"
start_page = "αρχή.zgreek"
codepage = "1253"
startup_question = "Να ανοίξει το βιβλίο;"
[messages]
handoff_text = "Το βιβλίο είναι ανοιχτό στον φυλλομετρητή σας."
handoff_button = "Κλείσιμο"
T
site japanese '表紙.zjapanese' '資料/ソフト.html' <<'T'
title = "日本語の本"
start_page = "表紙.zjapanese"
codepage = "932"
startup_question = "本を開きますか？"
[messages]
handoff_text = "本はブラウザーで開いています。"
handoff_button = "閉じる"
T
site french 'start.zfrench' 'café.html' <<'T'
title = "Livre français"
start_page = "start.zfrench"
T
# Built as publications were before the Unicode entries (they are removed
# after the build): the same French site, 8-bit names only.
site older 'start.zolder' 'café.html' <<'T'
title = "E2E older"
start_page = "start.zolder"
T
# Names that look alike after normalisation, each its own file: "café" in
# its precomposed and decomposed forms, "file" and its ligature form.
site normalised 'start.znormalised' 'café.html' <<'T'
title = "E2E normalised"
start_page = "start.znormalised"
T
printf 'decomposed\n' >"$out/src/normalised/"$'cafe\u0301.html'
printf 'plain\n' >"$out/src/normalised/file.html"
printf 'ligature\n' >"$out/src/normalised/ﬁle.html"
# Hostile Unicode names, given after the build to one file of a plain
# publication each (the builder refuses them).
hostile_names=(
  "hostileslash:a／..／..／escaped.html"
  "hostilebackslash:a＼..＼..＼escaped.html"
  "hostiledots:．．\\．．\\escaped.html"
  "hostileleader:‥\\escaped.html"
  "hostiledevice:CON．html"
  $'hostilertl:report\u202elmth.exe'  # a right-to-left override: shown as "reportexe.html"
)
for row in "${hostile_names[@]}"; do
  pub "${row%%:*}" </dev/null
done
for dir in "$out"/src/*/; do
  name=$(basename "$dir")
  if [ "$name" = grouped ]; then build "$name" --group-size 64K; else build "$name"; fi
done
"$tool" "$out/older.exe" --launcher "$runtime/launcher.exe" --drop-unicode
for row in "${hostile_names[@]}"; do
  "$tool" "$out/${row%%:*}.exe" --launcher "$runtime/launcher.exe" --unicode-name style.css "${row#*:}"
done

groups=$("$zrsfx" list "$out/grouped.exe" | tr -d '\r' | awk -F '\t' '$3 == "group" { print $4 }' | sort -u | wc -l)
[ "$groups" -ge 3 ] || { echo "make_fixtures: grouped.exe has $groups groups, not 3 or more" >&2; exit 1; }

shared=$("$zrsfx" list "$out/shared.exe" | tr -d '\r' | grep -c $'\tshared$' || true)
[ "$shared" = 245 ] || { echo "make_fixtures: shared.exe has $shared entries sharing a block, not 245" >&2; exit 1; }

# Damage after building: a byte in the middle of the archive's data (inside
# the sixth of the ten stored files), bytes appended, the signature.
python3 - "$out" "$zrsfx" <<'PY'
import struct, sys
out = sys.argv[1]
def archive_start(data):
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    count = struct.unpack_from('<H', data, pe + 6)[0]
    end = 0
    for i in range(count):
        h = pe + 248 + 40 * i
        size, ptr = struct.unpack_from('<II', data, h + 16)
        end = max(end, ptr + size)
    return end
def patch(name, fn):
    path = f'{out}/{name}.exe'
    data = bytearray(open(path, 'rb').read())
    fn(data, archive_start(data))
    open(path, 'wb').write(data)
def damage(d, s):
    at = s + 18 + 5 * 20000 + 10000
    d[at] ^= 0x55
patch('damaged', damage)
def damage_middle(d, s):
    # data/f200.bin: its block's first chunk, past the block header and the chunk's CRC.
    import subprocess
    listing = subprocess.run([sys.argv[2], 'list', f'{out}/damagedmany.exe'], capture_output=True, text=True).stdout
    offset = next(int(line.split('\t')[3]) for line in listing.splitlines() if line.startswith('data/f200.bin') or line.startswith('data\\f200.bin'))
    d[s + offset + 9 + 4 + 100] ^= 0x55
patch('damagedmany', damage_middle)
patch('wronglength', lambda d, s: d.extend(b'appended'))
def sig(d, s):
    d[s + 1] = ord('X')
patch('badsignature', sig)
PY

"$tool" "$out/badid.exe" --launcher "$runtime/launcher.exe" --line 0 "Zerolith SFX publication 3.2"
"$tool" "$out/shortsettings.exe" --launcher "$runtime/launcher.exe" --keep-lines 12
"$tool" "$out/nobase.exe" --launcher "$runtime/launcher.exe" --drop-base
"$tool" "$out/damagedstore.exe" --launcher "$runtime/launcher.exe" --damage-store
"$tool" "$out/missingstart.exe" --launcher "$runtime/launcher.exe" --line 3 "nothere.html"
"$tool" "$out/badname.exe" --launcher "$runtime/launcher.exe" --rename-entry "05.bin" "..\\escaped.bin"
"$tool" "$out/startfolder.exe" --launcher "$runtime/launcher.exe" --line 3 "sub"
# 1000 entries that share the style sheet's block, each claiming 4 GiB.
"$tool" "$out/hugeclaim.exe" --launcher "$runtime/launcher.exe" --claim-entry "style.css" 0xFFFFFFFF 1000

# Signed as authors sign, with a throw-away self-signed certificate: the
# certificate table follows the archive. Bytes appended after the
# signature are still bytes the archive does not account for.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$out/sign-key.pem" -out "$out/sign-cert.pem" -days 2 \
  -subj "/CN=Zerolith test signer" 2>/dev/null
for name in signed signedtail; do
  osslsigncode sign -certs "$out/sign-cert.pem" -key "$out/sign-key.pem" -n "E2E $name" \
    -in "$out/$name.exe" -out "$out/$name.signed.exe" >/dev/null
  mv "$out/$name.signed.exe" "$out/$name.exe"
done
printf 'x' >>"$out/signedtail.exe"
echo "make_fixtures: $(ls "$out"/*.exe | wc -l) publications in $out"
