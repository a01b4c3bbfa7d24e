#!/usr/bin/env bash
# The installed and the distributed zrsfx find their runtime files from
# where they are, after being moved. `make install` into a DESTDIR, the tree
# moved elsewhere, and the unpacked Linux tarball build publications without
# --runtime; with `wine`, the unpacked Windows zip does the same under Wine.
# Which runtime files a build used is told by the launcher's COFF time stamp,
# which the publication keeps: each candidate folder gets its own stamp.
# Usage: install_test.sh SOURCE_DIR HOST_TREE WIN32_TREE [wine]
set -euo pipefail
source=$1 host=$2 win32=$3 mode=${4:-}
for f in "$host/bin/zrsfx" "$win32/bin/launcher.exe" "$win32/bin/DLLStub.dll" "$win32/bin/zrsfx.exe"; do
  if [ ! -f "$f" ]; then
    echo "skipped: no $f (build both the host and the win32 tree)"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
run_make() { make -s -C "$source" HOST_BUILD="$host" WIN32_BUILD="$win32" "$@" >"$work/make.log" 2>&1 ||
  fail "make $*: $(cat "$work/make.log")"; }

# The COFF header's TimeDateStamp: 4 bytes at e_lfanew + 8.
stamp_offset() { echo $(($(od -An -tu4 -j60 -N4 "$1") + 8)); }
stamp_of() { od -An -tx4 -j"$(stamp_offset "$1")" -N4 "$1" | tr -d ' '; }
# stamp FILE HEX: FILE's time stamp set to HEX (8 digits).
stamp() {
  printf '%b' "\\x${2:6:2}\\x${2:4:2}\\x${2:2:2}\\x${2:0:2}" |
    dd of="$1" bs=1 seek="$(stamp_offset "$1")" conv=notrunc status=none
}
# A copy of the runtime files of FROM in DIR, its launcher stamped HEX.
stamped_copy() {
  mkdir -p "$2"
  cp "$1/launcher.exe" "$1/DLLStub.dll" "$2/"
  stamp "$2/launcher.exe" "$3"
}

mkdir -p "$work/site"
echo '<p>installed</p>' > "$work/site/index.html"
# build ZRSFX OUT [ARGS]: the site as a publication, what zrsfx says in build.log.
build() {
  local zrsfx=$1 out=$2
  shift 2
  "$zrsfx" build "$work/site" -o "$out" --title Moved --start-page index.html "$@" </dev/null >"$work/build.log" 2>&1
}

if [ "$mode" = wine ]; then
  run_make dist DIST_DIR="$work/dist"
  zip=$(echo "$work"/dist/zrsfx-*-win32.zip)
  [ -f "$zip" ] || fail "no Windows zip in $(ls "$work/dist")"
  mkdir -p "$work/unpacked here"
  (cd "$work/unpacked here" && cmake -E tar xf "$zip")
  folder=$(echo "$work/unpacked here"/zrsfx-*-win32)
  for f in zrsfx.exe launcher.exe DLLStub.dll doc/authors-guide.md; do
    [ -f "$folder/$f" ] || fail "the zip holds no $f"
  done
  # Only system DLLs: the zip carries no others.
  if command -v i686-w64-mingw32-objdump >/dev/null; then
    i686-w64-mingw32-objdump -p "$folder/zrsfx.exe" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]' |
      grep -vxE 'kernel32\.dll|msvcrt\.dll|bcrypt\.dll|shell32\.dll|user32\.dll|advapi32\.dll|ole32\.dll' &&
      fail "zrsfx.exe needs a DLL the zip lacks"
  fi
  stamp "$folder/launcher.exe" 5a5a0003
  wine_run=$source/scripts/wine-run
  "$wine_run" "$folder/zrsfx.exe" build "Z:$work/site" -o "Z:$work/wine.exe" --title Moved \
    --start-page index.html >"$work/build.log" 2>&1 || fail "zrsfx.exe build: $(cat "$work/build.log")"
  [ "$(stamp_of "$work/wine.exe")" = 5a5a0003 ] || fail "zrsfx.exe used other runtime files than its own folder's"
  "$host/bin/zrsfx" verify "$work/wine.exe" >/dev/null || fail "verify of the zip's publication"
  echo "the unpacked zip builds under Wine"
  exit 0
fi

# make install: where each file goes, the runtime files as built.
run_make install DESTDIR="$work/dest" PREFIX=/opt/zrsfx
prefix=$work/dest/opt/zrsfx
for f in bin/zrsfx share/zrsfx/launcher.exe share/zrsfx/DLLStub.dll share/doc/zrsfx/authors-guide.md; do
  [ -f "$prefix/$f" ] || fail "make install wrote no $f"
done
for f in launcher.exe DLLStub.dll; do
  cmp -s "$win32/bin/$f" "$prefix/share/zrsfx/$f" || fail "the installed $f differs from the built one"
done
moved="$work/moved tree"
mkdir -p "$moved"
mv "$prefix" "$moved/"
moved=$moved/zrsfx
zrsfx=$moved/bin/zrsfx
stamp "$moved/share/zrsfx/launcher.exe" 5a5a0001
stamped_copy "$moved/share/zrsfx" "$moved/bin" 5a5a0002
stamped_copy "$moved/share/zrsfx" "$work/given" 5a5a0009

# Each row: what to remove first | arguments | stamp expected (or "none":
# no folder beside the moved tree has the files).
while IFS='|' read -r remove args expected; do
  remove=${remove// /} expected=${expected// /}
  read -r -a args <<<"$args"
  [ -z "$remove" ] || rm -f "$moved/$remove/launcher.exe" "$moved/$remove/DLLStub.dll"
  rm -f "$work/out.exe"
  if [ "$expected" = none ]; then
    # Only the build tree's own folders are left: the build fails naming
    # the installed places in order, or finds the build tree's files.
    if build "$zrsfx" "$work/out.exe" "${args[@]}"; then
      case $(stamp_of "$work/out.exe") in 5a5a000?) fail "removed runtime files were used" ;; esac
    else
      searched="Searched:"$'\n'"  $moved/share/zrsfx"$'\n'"  $moved/bin"
      [[ $(cat "$work/build.log") == *"$searched"* ]] ||
        fail "the error does not name the places looked at: $(cat "$work/build.log")"
    fi
    continue
  fi
  build "$zrsfx" "$work/out.exe" "${args[@]}" || fail "build ${args[*]}: $(cat "$work/build.log")"
  [ "$(stamp_of "$work/out.exe")" = "$expected" ] ||
    fail "build ${args[*]} used the launcher stamped $(stamp_of "$work/out.exe"), not $expected"
  "$zrsfx" verify "$work/out.exe" >/dev/null || fail "verify after build ${args[*]}"
done <<EOF
                 | --runtime $work/given | 5a5a0009
                 |                       | 5a5a0001
share/zrsfx      |                       | 5a5a0002
bin              |                       | none
EOF

# The Linux tarball, unpacked anywhere.
run_make dist DIST_DIR="$work/dist"
tarball=$(echo "$work"/dist/zrsfx-*-linux-*.tar.gz)
[ -f "$tarball" ] || fail "no Linux tarball in $(ls "$work/dist")"
mkdir -p "$work/unpacked"
tar -C "$work/unpacked" -xzf "$tarball"
unpacked=$(echo "$work"/unpacked/zrsfx-*)
for f in bin/zrsfx share/zrsfx/launcher.exe share/zrsfx/DLLStub.dll share/doc/zrsfx/authors-guide.md; do
  [ -f "$unpacked/$f" ] || fail "the tarball holds no $f"
done
stamp "$unpacked/share/zrsfx/launcher.exe" 5a5a0004
build "$unpacked/bin/zrsfx" "$work/tar.exe" || fail "the tarball's zrsfx: $(cat "$work/build.log")"
[ "$(stamp_of "$work/tar.exe")" = 5a5a0004 ] || fail "the tarball's zrsfx used other runtime files"
"$unpacked/bin/zrsfx" verify "$work/tar.exe" >/dev/null || fail "verify of the tarball's publication"
echo "installed, moved and unpacked trees build"
