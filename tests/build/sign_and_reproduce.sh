#!/usr/bin/env bash
# Signing as part of the build and reproducible builds, with the host zrsfx:
#  - a self-signed certificate (openssl) and osslsigncode as the sign
#    command: the publication and the runtime module inside it both carry a
#    signature that `osslsigncode verify` accepts, info shows both, the
#    length check passes; the settings' sign_command, the in-place form (no
#    {out}), a failing command and one without {in}
#  - SOURCE_DATE_EPOCH or --reproducible: two builds give the same bytes,
#    stamped with that time; without them two builds differ.
# Usage: sign_and_reproduce.sh ZRSFX RUNTIME_DIR
set -uo pipefail
. "$(dirname "$0")/cli_setup.bash" "$@"
trap 'rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
if ! command -v osslsigncode >/dev/null || ! command -v openssl >/dev/null; then
  echo "osslsigncode or openssl missing (scripts/bootstrap installs them)"
  exit 1
fi

mkdir site && echo '<p>start</p>' > site/index.html && echo 'notes' > site/notes.txt
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=Zerolith test" 2>/dev/null
sign="osslsigncode sign -certs $work/cert.pem -key $work/key.pem -n Signed -in {in} -out {out}"
build() { "$zrsfx" build site --runtime "$runtime" --title Signed --start-page index.html "$@"; }
verified() { osslsigncode verify -CAfile cert.pem -in "$1" 2>&1 | grep -q '^Succeeded'; }

# signed.exe: --sign-command; toml.exe: sign_command of the settings;
# inplace.exe: a command without {out} (signtool's form) signs {in} itself.
build -o signed.exe --sign-command "$sign" -q || fail "build with --sign-command"
cat > signing.toml <<TOML
title = "Signed"
start_page = "index.html"
sign_command = "$sign"
TOML
"$zrsfx" build site -o toml.exe --config signing.toml --runtime "$runtime" -q || fail "build with sign_command"
build -o inplace.exe -q --sign-command \
  "osslsigncode sign -certs $work/cert.pem -key $work/key.pem -in {in} -out {in}.s >/dev/null && mv {in}.s {in}" ||
  fail "build with an in-place sign command"
for exe in signed.exe toml.exe inplace.exe; do
  verified "$exe" || fail "$exe: osslsigncode verify"
  "$zrsfx" codec package-unpack "$exe" -o "$exe.dll" >/dev/null || fail "$exe: package-unpack"
  verified "$exe.dll" || fail "$exe: the runtime module's signature: $(osslsigncode verify -CAfile cert.pem -in "$exe.dll" 2>&1 | tail -3)"
  "$zrsfx" verify "$exe" >/dev/null || fail "$exe: verify (the length check with the signature)"
  "$zrsfx" info "$exe" >info.txt || fail "$exe: info"
  grep -qE '^  runtime module signed: a certificate table of [0-9]+ bytes' info.txt || fail "$exe: info: module signature"
  grep -qE '^  signed: a certificate table of [0-9]+ bytes' info.txt || fail "$exe: info: executable signature"
  grep -q 'matches the length the settings expect' info.txt || fail "$exe: info: length"
  "$zrsfx" codec store-unpack "$exe.dll" | grep -q 'BASE' || fail "$exe: the signed module's store"
done
"$zrsfx" info signed.exe --json | grep -qE '"module_signature": \{"offset": [0-9]+, "size": [0-9]+\}' ||
  fail "info --json: module_signature"
# --sign-command "" turns the settings' sign_command off.
"$zrsfx" build site -o plain.exe --config signing.toml --runtime "$runtime" --sign-command "" -q &&
  ! osslsigncode verify -in plain.exe >/dev/null 2>&1 || fail "--sign-command \"\" still signs"

# case | sign command | text expected on stderr
while IFS='|' read -r name command text; do
  [ -z "$name" ] || [ "${name:0:1}" = "#" ] && continue
  if build -o "$name.exe" --sign-command "$command" 2>err.txt; then fail "$name: the build passed"; continue; fi
  grep -qF -- "$text" err.txt || fail "$name: stderr lacks '$text': $(cat err.txt)"
  [ ! -e "$name.exe" ] || fail "$name: an output was written"
  ls | grep -q '\.part$\|unsigned\|\.signed' && fail "$name: temporary files left: $(ls)"
done <<'ROWS'
fails|echo refused by the token >&2; exit 3 # {in} {out}|refused by the token
fails|echo refused by the token >&2; exit 3 # {in} {out}|the sign command failed on the runtime module DLLStub.dll (exit status 3)
no-in|osslsigncode sign -out {out}|the sign command names no {in}
nothing|true {in} {out}|the sign command wrote no signed file for the runtime module DLLStub.dll
not-signed|cp {in} {out}|the sign command left the runtime module DLLStub.dll without a signature
ROWS

# Reproducible builds: the same bytes twice, every time stamp the given one
# (each pair has one file name: the version block records it).
mkdir -p a b c
stamp() { python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(); o=struct.unpack_from("<I",d,60)[0]; print(struct.unpack_from("<I",d,o+8)[0])' "$1"; }
SOURCE_DATE_EPOCH=1700000000 build -o a/r.exe --password s3cret -q || fail "reproducible build 1"
SOURCE_DATE_EPOCH=1700000000 build -o b/r.exe --password s3cret -q --jobs 1 || fail "reproducible build 2"
cmp -s a/r.exe b/r.exe || fail "SOURCE_DATE_EPOCH: two builds differ"
[ "$(stamp a/r.exe)" = 1700000000 ] || fail "TimeDateStamp $(stamp a/r.exe), not SOURCE_DATE_EPOCH"
"$zrsfx" codec package-unpack a/r.exe -o a/r.dll >/dev/null && [ "$(stamp a/r.dll)" = 1700000000 ] ||
  fail "the module's TimeDateStamp is not SOURCE_DATE_EPOCH"
"$zrsfx" verify a/r.exe --password s3cret >/dev/null || fail "verify a reproducible build"
SOURCE_DATE_EPOCH=1700000001 build -o c/r.exe --password s3cret -q && ! cmp -s a/r.exe c/r.exe ||
  fail "another SOURCE_DATE_EPOCH gives the same bytes"
build -o a/p.exe --reproducible -q && build -o b/p.exe --reproducible -q && cmp -s a/p.exe b/p.exe ||
  fail "--reproducible: two builds differ"
[ "$(stamp a/p.exe)" = 0 ] || fail "--reproducible without SOURCE_DATE_EPOCH: TimeDateStamp $(stamp a/p.exe)"
echo changed > site/notes.txt
build -o c/p.exe --reproducible -q && ! cmp -s a/p.exe c/p.exe || fail "--reproducible: other content, same bytes"
build -o a/n.exe -q && build -o b/n.exe -q && ! cmp -s a/n.exe b/n.exe || fail "ordinary builds are the same"
SOURCE_DATE_EPOCH=soon build -o bad.exe 2>err.txt && fail "SOURCE_DATE_EPOCH=soon accepted"
grep -q 'SOURCE_DATE_EPOCH must be a number of seconds' err.txt || fail "SOURCE_DATE_EPOCH message: $(cat err.txt)"

[ $fails -eq 0 ] && echo "signing and reproducible builds: all passed"
exit $((fails != 0))
