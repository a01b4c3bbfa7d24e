#!/usr/bin/env bash
# Real data for the benchmarks, fetched once from Debian's packages into a
# cache outside the repository, and the path printed on stdout:
#   bench/corpora.sh site    a documentation site: libstdc++'s HTML reference
#                            (thousands of pages, pictures, scripts)
#   bench/corpora.sh docs    a language's manual: Python's HTML documentation
#   bench/corpora.sh manual  a database's manual: PostgreSQL's HTML documentation
#   bench/corpora.sh text    16 MiB of English text: the licence and changelog
#                            files installed on this machine, in name order
#   bench/corpora.sh html    16 MiB of real HTML: the site's pages, in name order
#   bench/corpora.sh small   10,000 files of 1 to 20 KB cut from the site's pages
#   bench/corpora.sh pgdoc   the same manual (the name bench/extract.sh uses)
# The packages are downloaded with apt-get download and unpacked with
# dpkg-deb -x; nothing is installed. ZR_CACHE moves the cache.
# Without an argument (as `make bench` runs every script here) it fetches
# them all and prints each name and path.
set -euo pipefail
if [ $# = 0 ]; then
  for w in site docs manual text html small; do echo "$w $("$0" "$w")"; done
  exit 0
fi
what=$1
cache=${ZR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zerolith}/corpora
mkdir -p "$cache"
log() { echo "corpora: $*" >&2; }

# unpack PACKAGE SUBDIR: the package's files below SUBDIR, once.
unpack() {
  local package=$1 subdir=$2 dir=$cache/$1
  if [ ! -e "$dir/.done" ]; then
    log "fetching $package from Debian's packages (once)"
    rm -rf "$dir" "$dir.tmp" && mkdir -p "$dir.tmp"
    (cd "$dir.tmp" && apt-get download -qq "$package" >&2)
    dpkg-deb -x "$dir.tmp"/*.deb "$dir.tmp/root"
    mv "$dir.tmp/root" "$dir" && rm -rf "$dir.tmp"
    touch "$dir/.done"
  fi
  # Debian links some files to shared copies elsewhere: keep the folder
  # self-contained by dropping links that lead out of it.
  find "$dir/$subdir" -type l ! -exec test -e {} \; -delete 2>/dev/null || true
  echo "$dir/$subdir"
}

site() { unpack libstdc++-12-doc usr/share/doc/gcc-12-base/libstdc++; }

# first16 OUT FILE...: the files' bytes, in order, cut at 16 MiB.
first16() {
  local out=$1
  shift
  for f in "$@"; do
    case $f in *.gz) zcat -f "$f" ;; *) cat "$f" ;; esac
  done 2>/dev/null | head -c $((16 << 20)) >"$out.tmp" || true
  mv "$out.tmp" "$out"
}

case $what in
  site) site ;;
  docs) unpack python3.11-doc usr/share/doc/python3.11/html ;;
  manual|pgdoc)
    # The version Debian ships: the package's one folder under postgresql-doc-N.
    dir=$(unpack "$(apt-cache depends postgresql-doc 2>/dev/null | sed -n 's/.*Depends: \(postgresql-doc-[0-9]*\)$/\1/p' | head -1)" usr/share/doc)
    ls -d "$dir"/postgresql-doc-*/html | head -1 ;;
  text)
    out=$cache/text-16m.txt
    if [ ! -s "$out" ]; then
      mapfile -t files < <(find /usr/share/doc /usr/share/common-licenses -type f \
        \( -name 'copyright' -o -name 'changelog*' -o -name 'NEWS*' -o -path '*/common-licenses/*' \) | LC_ALL=C sort)
      first16 "$out" "${files[@]}"
    fi
    echo "$out" ;;
  html)
    out=$cache/html-16m.html
    if [ ! -s "$out" ]; then
      root=$(site)
      mapfile -t files < <(find "$root" -type f -name '*.html' | LC_ALL=C sort)
      first16 "$out" "${files[@]}"
    fi
    echo "$out" ;;
  small)
    out=$cache/small-10000
    # The marker lies beside the folder: everything inside is the corpus.
    if [ ! -e "$out.done" ]; then
      root=$(site)
      rm -rf "$out" && mkdir -p "$out"
      python3 - "$root" "$out" <<'PY'
import os, sys
root, out = sys.argv[1], sys.argv[2]
pages = sorted(os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs if f.endswith('.html'))
data = b''.join(open(p, 'rb').read() for p in pages[:3000])
pos = 0
for i in range(10000):
    size = 1024 + (i * 7919) % (19 * 1024)   # 1 to 20 KB, spread evenly
    if pos + size > len(data):
        pos = 0
    sub = os.path.join(out, 'd%02d' % (i % 50))
    os.makedirs(sub, exist_ok=True)
    open(os.path.join(sub, 'p%05d.html' % i), 'wb').write(data[pos:pos + size])
    pos += size
PY
      touch "$out.done"
    fi
    echo "$out" ;;
  *) echo "usage: corpora.sh site|docs|manual|pgdoc|text|html|small" >&2; exit 2 ;;
esac
