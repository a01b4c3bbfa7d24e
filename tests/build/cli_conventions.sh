#!/usr/bin/env bash
# zrsfx's conventions, common to every command: help and usage, the exit
# codes (0 done, 1 failed, 2 usage error), the messages that name an
# unknown command, option or missing argument, --version, the global -q/-v,
# info on files that are not (sound) publications, and the JSON that info
# and list share.
# Usage: cli_conventions.sh ZRSFX RUNTIME_DIR
set -uo pipefail
. "$(dirname "$0")/cli_setup.bash" "$@"
trap 'rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

mkdir site && echo '<p>start</p>' > site/index.html && echo 'notes' > site/notes.txt
"$zrsfx" build site -o pub.exe --runtime "$runtime" --title "Conventions" --start-page index.html ||
  { echo "FAIL: build the fixture"; exit 1; }
cp pub.exe grown.exe && printf 'x' >> grown.exe                # the runtime's length check fails
head -c -1 pub.exe >cut.exe                                     # cut short by a byte: so does it
cp "$runtime/launcher.exe" program.exe                          # a PE, but no publication
"$zrsfx" archive create site --append-to program.exe -o bare.exe >/dev/null  # an archive, no runtime package
printf 'not a program\n' > text.txt
ln -s "$runtime" RUNTIME  # the rows are fixed text: --runtime RUNTIME

# args | exit code | stream (out, err) | text expected there ("-": the stream is empty)
while IFS='|' read -r args code stream text; do
  [ -z "$args" ] || [ "${args:0:1}" = "#" ] && continue
  [ "$args" = "(none)" ] && args=""
  # shellcheck disable=SC2086  # the args are words
  "$zrsfx" $args >out.txt 2>err.txt
  rc=$?
  if [ "$rc" != "$code" ]; then fail "zrsfx $args: exit $rc, expected $code: $(cat err.txt)"; continue; fi
  file=$stream.txt
  if [ "$text" = "-" ]; then
    [ ! -s "$file" ] || fail "zrsfx $args: std$stream not empty: $(cat "$file")"
  elif ! grep -qF -- "$text" "$file"; then
    fail "zrsfx $args: std$stream lacks '$text': $(cat "$file")"
  fi
done <<'ROWS'
# Help: the usage with the commands, on stdout, exit code 0.
(none)|0|out|build                       Build a publication executable
help|0|out|Exit codes: 0 done; 1 failed
--help|0|out|verify                      Read and check every block
-h|0|out|Usage: zrsfx [OPTIONS] SUBCOMMAND
help|0|err|-
help build|0|out|Usage: zrsfx build [OPTIONS] SRC
help archive create|0|out|Usage: zrsfx archive create [OPTIONS] DIR
build --help|0|out|--strict
info -h|0|out|Usage: zrsfx info [OPTIONS] EXE
help run|0|out|Usage: zrsfx run [OPTIONS] EXE [ARGS...]
help preview|0|out|Usage: zrsfx preview [OPTIONS] SRC
build --help|0|out|--sign-command
build --help|0|out|--reproducible
run|2|err|zrsfx: missing EXE for 'run'
run pub.exe --frob|2|err|zrsfx: unknown option '--frob' for 'run'
preview|2|err|zrsfx: missing SRC for 'preview'
# Usage errors: named, with a hint, exit code 2, nothing on stdout.
frobnicate|2|err|zrsfx: unknown command 'frobnicate'
frobnicate|2|err|run 'zrsfx help' for the commands
frobnicate|2|out|-
codec frob|2|err|zrsfx: unknown command 'codec frob'
help frobnicate|2|err|zrsfx: unknown command 'frobnicate'
build --frob|2|err|zrsfx: unknown option '--frob' for 'build'
build site -o x.exe --frob|2|err|zrsfx: unknown option '--frob' for 'build'
--frob|2|err|zrsfx: unknown option '--frob'
build|2|err|zrsfx: missing SRC for 'build'
build site|2|err|zrsfx: missing option --output for 'build'
build site|2|err|run 'zrsfx help build' for its usage
info|2|err|zrsfx: missing EXE for 'info'
info pub.exe other.exe|2|err|zrsfx: unexpected argument 'other.exe' for 'info'
codec|2|err|zrsfx: 'codec' needs a command: qpack
build site -o x.exe --jobs 0|2|err|--jobs
-q|2|err|zrsfx: no command given
# --version: the tool, the runtime files' folder and their versions.
--version|0|out|zrsfx 3.2.1
--version|0|out|DLLStub.dll   file version 1.2.1.0, product version 3.2.1
--version|0|out|runtime files: /
# Failures while working: exit code 1.
info nonexist.exe|1|err|zrsfx: cannot open nonexist.exe: No such file or directory
info program.exe|1|err|zrsfx: program.exe is not a Zerolith publication: it has no runtime package (resource ENG) and no archive after its last section
info program.exe|1|out|-
info text.txt|1|err|zrsfx: text.txt is not a Zerolith publication: not a 32-bit Windows executable
info grown.exe|1|out|DIFFERS FROM the length the settings expect
info grown.exe|1|err|zrsfx: grown.exe: its archive is
info bare.exe|1|out|file table not read
info bare.exe|1|err|zrsfx: bare.exe: it has no runtime package (resource ENG)
list program.exe|1|err|zrsfx: program.exe: Invalid Zerolith publication
verify program.exe|1|err|zrsfx: program.exe: Invalid Zerolith publication
verify grown.exe|1|err|(were bytes added after it?)
verify cut.exe|1|err|zrsfx: cut.exe: the archive is
verify cut.exe|1|err|(the file is cut short: was its download or copy incomplete?)
# Global options, before or after the command.
info pub.exe|0|out|2 files (group 2), in 1 group
info pub.exe -v|0|out|index.html	
-v info pub.exe|0|out|index.html	
list pub.exe -q|0|out|index.html	
-q verify pub.exe|0|err|-
build site -o quiet.exe --title Q --start-page index.html --runtime RUNTIME -q|0|err|-
build site -o loud.exe --title L --start-page index.html --runtime RUNTIME -v|0|err|loud.exe: 2 files
-v build site -o loud.exe --title L --start-page index.html --runtime RUNTIME|0|err|loud.exe: 2 files
build site -o plain.exe --title P --start-page index.html --runtime RUNTIME|0|err|-
ROWS

# --version without runtime files says so and still succeeds (unless the
# source tree's own build/win32/bin, the last folder searched, has them).
mkdir -p lone/bin && cp "$zrsfx" lone/bin/zrsfx
lone/bin/zrsfx --version >out.txt 2>err.txt || fail "--version without runtime files: exit $?"
if ! grep -qF "runtime files: not found" out.txt; then
  grep -qE '^runtime files: .*/build/win32/bin$' out.txt || fail "--version without runtime files: $(cat out.txt)"
fi

# JSON: info --json and list --json parse, with typed values, and their
# file entries have one shape.
"$zrsfx" info pub.exe --json >info.json || fail "info --json"
"$zrsfx" list pub.exe --json >list.json || fail "list --json"
"$zrsfx" info grown.exe --json >grown.json 2>/dev/null
python3 - info.json list.json grown.json <<'PY' || fail "JSON schema"
import json, sys
info, lst, grown = (json.load(open(p)) for p in sys.argv[1:4])
def entry(e):
    assert set(e) == {"name", "size", "method", "method_name", "offset", "reserved", "shared"}, e
    assert isinstance(e["name"], str) and isinstance(e["method_name"], str)
    assert isinstance(e["shared"], bool), e
    for k in ("size", "method", "offset", "reserved"):
        assert isinstance(e[k], int) and not isinstance(e[k], bool), (k, e)
    assert {0: "store", 1: "lzma", 2: "ppmd", 3: "group"}[e["method"]] == e["method_name"], e
assert isinstance(lst, list) and len(lst) == 2
for e in lst: entry(e)
files = info["archive"]["files"]
for e in files: entry(e)
assert files == lst, (files, lst)
assert isinstance(info["size"], int)
p, a, s = info["package"], info["archive"], info["settings"]
assert p["present"] is True and p["checksum_valid"] is True and isinstance(p["checksum"], int)
assert a["present"] is True and a["length_ok"] is True and a["enciphered"] is True and a["password"] is False
assert isinstance(a["start"], int) and isinstance(a["length"], int)
assert s["title"] == "Conventions" and s["password"] is False and s["encipher"] is True
assert s["progress_window"] is True and s["browser.kiosk"] is False and s["browser.show"] == 1
assert s["archive_length"] == a["length"] and s["startup_question"] is None
assert info["problems"] == []
assert grown["archive"]["length_ok"] is False and len(grown["problems"]) == 1
PY

echo "$fails failures"
[ $fails -eq 0 ]
