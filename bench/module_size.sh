#!/usr/bin/env bash
# Where the runtime module's bytes go, and what a publication carries:
#  1. DLLStub.dll linked again with a map file (the build's own link
#     command, output to a scratch folder), its file-backed sections summed
#     per library or object group: libstdc++, libjpeg-turbo, the C runtime,
#     winpthreads, the unwinder, libgcc, system import stubs and the
#     project's own code by folder;
#  2. the runtime package's size in a minimal publication (one 1-byte page,
#     built with the tree's zrsfx, read back by `zrsfx info --json`) and the
#     launcher's size.
# With a second win32 build (e.g. one of the commit before a change), both
# are printed side by side with the difference.
#   bench/module_size.sh [HOST_BUILD] [WIN32_BUILD] [BASE_WIN32_BUILD]
#   ZR_SIZE_DETAIL=N also lists the N largest single objects of each build.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
host=$(cd "${1:-$here/../build/host}" && pwd)
win=$(cd "${2:-$here/../build/win32}" && pwd)
base=${3:+$(cd "$3" && pwd)}
detail=${ZR_SIZE_DETAIL:-0}
cmake --build "$host" --target zrsfx >/dev/null
builds=("$win")
[ -n "$base" ] && builds=("$base" "$win")
for b in "${builds[@]}"; do cmake --build "$b" --target DLLStub launcher >/dev/null; done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/site"
printf x >"$work/site/index.html"

# Relinks one build's DLLStub.dll with a map file: prints the map's path.
relink() {
  local b=$1 out=$2 cmd
  cmd=$(ninja -C "$b" -t commands bin/DLLStub.dll | tail -1)
  cmd=${cmd/-o bin\/DLLStub.dll/-o $out.dll -Wl,-Map=$out.map}
  cmd=${cmd/-Wl,--out-implib,runtime\/run\/libDLLStub.dll.a/}
  (cd "$b" && sh -c "$cmd")
  # The same link, so the same size (only the time stamp may differ).
  if [ "$(stat -c %s "$out.dll")" != "$(stat -c %s "$b/bin/DLLStub.dll")" ]; then
    echo "warning: the relinked module's size differs from $b/bin/DLLStub.dll" >&2
  fi
}

# The map's input sections of file-backed output sections, summed per group.
groups() {
  python3 - "$1" "$2" "$detail" <<'EOF'
import collections, os, re, sys
map_path, dll, detail = sys.argv[1], sys.argv[2], int(sys.argv[3])
# Output sections without file bytes, or not part of the image.
skip = re.compile(r'^\.(bss|stab|debug|zdebug|endjunk|reloc)')
def group(path):
    name = os.path.basename(path.split('(')[0])
    if name.startswith('libstdc++'): return 'libstdc++'
    if name.startswith('libjpeg'): return 'libjpeg-turbo'
    if name.startswith(('libwinpthread', 'libpthread')): return 'winpthreads'
    if name.startswith('libgcc_eh'): return 'unwinder (libgcc_eh)'
    if name.startswith('libgcc'): return 'libgcc'
    if name.startswith(('libmingw', 'libmsvcrt', 'libmoldname', 'crt', 'dllcrt')) or '/crt' in path:
        return 'C runtime (mingw-w64)'
    if path.startswith('/'): return 'system DLL imports'
    if path == 'dll stuff': return 'export table'
    # The project's own objects: the folder of the source (build-relative).
    rel = path.split('(')[0]
    parts = rel.split('/')
    if 'CMakeFiles' in parts: parts = parts[:parts.index('CMakeFiles')]
    else: parts = parts[:-1]
    return 'own: ' + ('/'.join(parts) or '.')
sizes = collections.Counter()
objects = collections.Counter()
out_section = None
pending = None
for line in open(map_path, errors='replace'):
    m = re.match(r'^(\.\S+)', line)
    if m:
        out_section = m.group(1)
        continue
    if out_section is None or skip.match(out_section):
        continue
    m = re.match(r'^ (\S+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$', line)
    if not m and pending:
        m2 = re.match(r'^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$', line)
        pending = None
        if m2:
            size, path = int(m2.group(1), 16), m2.group(2).strip()
            sizes[group(path)] += size
            objects[path] += size
        continue
    pending = None
    if m:
        if m.group(1) in ('*fill*', '*(COMMON)'):
            continue
        size, path = int(m.group(2), 16), m.group(3).strip()
        sizes[group(path)] += size
        objects[path] += size
    elif re.match(r'^ (\.\S+|COMMON)\s*$', line):
        pending = line
total = os.path.getsize(dll)
sizes['headers, alignment, relocations'] = total - sum(sizes.values())
sizes['= DLLStub.dll'] = total
for g, s in sizes.items():
    print(f'{g}\t{s}')
for path, s in objects.items():
    print(f'  {os.path.basename(path)}\t{s}')
EOF
}

# The runtime package's size in a publication of one 1-byte page.
package_size() {
  local b=$1 exe=$work/pub-$RANDOM.exe
  "$host/bin/zrsfx" -q build "$work/site" -o "$exe" --runtime "$b/bin" \
    --start-page index.html --title t >/dev/null
  "$host/bin/zrsfx" info --json "$exe" | python3 -c \
    'import json,sys; d=json.load(sys.stdin); print(d["size"], d["package"]["size"])'
}

i=0
for b in "${builds[@]}"; do
  relink "$b" "$work/m$i"
  groups "$work/m$i.map" "$work/m$i.dll" >"$work/g$i"
  read -r pub pkg < <(package_size "$b")
  {
    printf '= runtime package\t%s\n' "$pkg"
    printf '= publication (1-byte page)\t%s\n' "$pub"
    printf '= launcher.exe\t%s\n' "$(stat -c %s "$b/bin/launcher.exe")"
  } >>"$work/g$i"
  i=$((i + 1))
done

# The groups and totals in the order found, then (ZR_SIZE_DETAIL=N) the N
# largest single objects of either build.
python3 - "$detail" "$win" "$base" "$work"/g* <<'EOF'
import sys
detail, win, base, files = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4:]
tables = []
for path in files:
    rows = {}
    for line in open(path):
        name, size = line.rstrip('\n').rsplit('\t', 1)
        rows[name] = int(size)
    tables.append(rows)
names = list(dict.fromkeys(n for t in tables for n in t))
groups = [n for n in names if not n.startswith('  ')]
objects = sorted((n for n in names if n.startswith('  ')),
                 key=lambda n: -max(t.get(n, 0) for t in tables))[:detail]
if base:
    print(f'bytes per group: before = {base}, after = {win}')
    print(f'  {"group":<46} {"before":>9} {"after":>9} {"change":>9}')
    for n in groups + objects:
        b, a = tables[0].get(n, 0), tables[1].get(n, 0)
        print(f'  {n:<46} {b:9d} {a:9d} {a - b:+9d}')
else:
    print(f'bytes per group, {win}:')
    for n in groups + objects:
        print(f'  {n:<46} {tables[0].get(n, 0):9d}')
EOF
