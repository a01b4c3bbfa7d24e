#!/usr/bin/env bash
# What zrsfx does with the outputs it is given: devices, folders, FIFOs and
# sockets are refused and left as they were, a symbolic link (or a chain of
# them) keeps pointing where it did while the file it names gets the
# content, extraction follows no link planted in its folder, and every file
# error names the operation, the file and the system's reason.
# Usage: output_safety.sh ZRSFX RUNTIME_DIR
set -uo pipefail
. "$(dirname "$0")/cli_setup.bash" "$@"
cleanup() {
  mountpoint -q "$work/small" 2>/dev/null && umount "$work/small"
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p site/sub outside
echo '<p>start</p>' > site/index.html
echo '<p>deep</p>' > site/sub/page.html
build=(build site --runtime "$runtime" --title T --start-page index.html)
"$zrsfx" "${build[@]}" -o pub.exe >/dev/null || { echo "FAIL: a plain build"; exit 1; }

root=no; [ "$(id -u)" = 0 ] && root=yes
# A full volume: a small tmpfs, which only root can mount.
small=no
if [ $root = yes ] && mkdir small && mount -t tmpfs -o size=64k zr-output-safety small 2>/dev/null; then
  small=yes
  mkdir -p big && cp site/index.html big/ && head -c 300000 /dev/urandom > big/noise.bin
fi

# when | setup | zrsfx arguments | what stderr must hold ("" : it succeeds) | afterwards, true
rows=(
  "any|mkdir out.d|\${build[@]} -o out.d|zrsfx: the output out.d exists and is a folder, not a file; give a file name|[ -d out.d ]"
  "any|mkfifo out.fifo|\${build[@]} -o out.fifo|zrsfx: the output out.fifo exists and is a FIFO (named pipe), not a file|[ -p out.fifo ]"
  "any|:|\${build[@]} -o /dev/full|zrsfx: the output /dev/full exists and is a device, not a file|[ -c /dev/full ]"
  "root|mknod null c 1 3|\${build[@]} -o null|zrsfx: the output null exists and is a device, not a file|[ -c null ] && [ ! -e null.part ]"
  "any|echo old > target.exe && ln -s target.exe link.exe|\${build[@]} -o link.exe||[ \"\$(readlink link.exe)\" = target.exe ] && \"\$zrsfx\" verify target.exe"
  "any|echo old > end.exe && ln -s end.exe c1 && ln -s c1 c2|\${build[@]} -o c2||[ \"\$(readlink c2)\" = c1 ] && [ -L c1 ] && \"\$zrsfx\" verify end.exe"
  "any|ln -s fresh.exe dangling.exe|\${build[@]} -o dangling.exe||[ -L dangling.exe ] && \"\$zrsfx\" verify fresh.exe"
  "any|ln -s loop1 loop2 && ln -s loop2 loop1|\${build[@]} -o loop1|symbolic links (a loop?)|[ -L loop1 ]"
  "nonroot|echo old > ro.exe && chmod 444 ro.exe|\${build[@]} -o ro.exe|zrsfx: cannot write ro.exe: Permission denied|[ \"\$(cat ro.exe)\" = old ]"
  "nonroot|mkdir ro.d && chmod 555 ro.d|\${build[@]} -o ro.d/out.exe|zrsfx: cannot write ro.d/out.exe: Permission denied|[ -z \"\$(ls ro.d)\" ]"
  "any|:|info nonexist.exe|zrsfx: cannot open nonexist.exe: No such file or directory|true"
  "any|:|codec qpack nonexist.bin q.ap|zrsfx: cannot open nonexist.bin: No such file or directory|[ ! -e q.ap ]"
  "small|:|build big --runtime \"\$runtime\" --title T --start-page index.html -o small/out.exe|zrsfx: cannot write small/out.exe: No space left on device|[ -z \"\$(ls small)\" ]"
  "any|mkdir ex1 && ln -s ../outside ex1/sub|extract pub.exe -o ex1|zrsfx: ex1/sub is a symbolic link inside ex1|[ -z \"\$(ls outside)\" ] && [ ! -e ex1/index.html ]"
  "any|mkdir ex2 && ln -s ../outside/index.html ex2/index.html|extract pub.exe -o ex2|zrsfx: ex2/index.html is a symbolic link inside ex2|[ -z \"\$(ls outside)\" ]"
  "any|mkdir ex3 && mkfifo ex3/index.html|extract pub.exe -o ex3|zrsfx: the output ex3/index.html exists and is a FIFO (named pipe)|[ -p ex3/index.html ]"
  "any|mkfifo q.fifo|codec qpack site/index.html q.fifo|zrsfx: the output q.fifo exists and is a FIFO (named pipe), not a file|[ -p q.fifo ]"
  "any|mkdir -p init/publication.toml|init init --force|zrsfx: the output init/publication.toml exists and is a folder|[ -d init/publication.toml ]"
)

for row in "${rows[@]}"; do
  IFS='|' read -r when setup args expected check <<<"$row"
  case $when in
    root) [ $root = yes ] || { echo "skipped as a user: $args"; continue; } ;;
    nonroot) [ $root = no ] || { echo "skipped as root (root may write anything): $args"; continue; } ;;
    small) [ $small = yes ] || { echo "skipped (no tmpfs to fill): $args"; continue; } ;;
  esac
  eval "$setup" || { fail "setup: $setup"; continue; }
  # A refusal that failed would block on a FIFO; the guard turns that into a failure.
  eval "timeout 60 \"\$zrsfx\" $args" >/dev/null 2>err.txt
  rc=$?
  if [ -z "$expected" ]; then
    [ $rc = 0 ] || fail "$args: exit $rc: $(cat err.txt)"
  else
    [ $rc = 1 ] || fail "$args: exit $rc, expected 1"
    grep -qF -- "$expected" err.txt || fail "$args: said '$(cat err.txt)', expected '$expected'"
  fi
  eval "$check" >/dev/null 2>&1 || fail "$args: afterwards, not: $check"
done

[ $failures = 0 ] || exit 1
echo "output safety: all rows passed"
