#!/usr/bin/env bash
# zrsfx codec package-pack / package-unpack as an author would run them.
#   package_cli.sh WORKDIR ZRSFX MODULE [LAUNCHER]
# ZRSFX may be "wine-run zrsfx.exe" (several words). With LAUNCHER the
# executable path is checked too.
set -euo pipefail
work=$1 zrsfx=$2 module=$3 launcher=${4:-}
rm -rf "$work" && mkdir -p "$work" && cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

cp "$module" module.dll
printf 'QZR-tail-bytes-0123456789' >tail.bin
$zrsfx codec package-pack module.dll --tail tail.bin -o module.eng >pack.out
$zrsfx codec package-unpack module.eng -o back.dll >unpack.out
cat module.dll tail.bin >expected.dll
cmp -s back.dll expected.dll || fail "round trip changed the module"
grep -q "tail 25" unpack.out || fail "unexpected report: $(cat unpack.out)"

# A changed tail byte: the stored checksum no longer matches.
python3 - <<'PY'
b = bytearray(open("module.eng", "rb").read())
b[-1] ^= 0xFF
open("bad.eng", "wb").write(b)
PY
if $zrsfx codec package-unpack bad.eng -o bad.dll 2>err.txt; then fail "checksum mismatch accepted"; fi
grep -q "zrsfx: Runtime package: the module checksum does not match" err.txt || fail "message: $(cat err.txt)"

if [ -n "$launcher" ]; then
  cp "$launcher" launcher.exe
  $zrsfx codec package-pack module.dll --tail tail.bin --launcher launcher.exe -o publication.exe >/dev/null
  $zrsfx codec package-unpack publication.exe -o fromexe.dll >/dev/null
  cmp -s fromexe.dll expected.dll || fail "module from the executable differs"
  if $zrsfx codec package-unpack launcher.exe -o none.dll 2>err.txt; then fail "launcher without ENG accepted"; fi
  grep -q 'no runtime package (resource "ENG")' err.txt || fail "message: $(cat err.txt)"
fi
echo "package_cli: ok"
