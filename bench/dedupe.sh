#!/usr/bin/env bash
# Shared blocks on the documentation site (bench/corpora.sh site): the
# output built with identical files stored once, and built with every block
# written (ZRSFX_BENCH_NO_SHARING=1, a switch for this benchmark only), the
# entries that share a block, both build times (best of three) and the
# time of `zrsfx verify` on the shared build.
#   bench/dedupe.sh [HOST_BUILD_DIR] [WIN32_BIN_DIR]
#   (defaults build/host and build/win32/bin; ZR_BENCH_JOBS sets --jobs)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/host}" && pwd)
runtime=$(cd "${2:-$here/../build/win32/bin}" && pwd)
zrsfx=$build/bin/zrsfx
site=$("$here/corpora.sh" site)
jobs=${ZR_BENCH_JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The same key prefix for both builds, so that they differ only in sharing.
export ZRSFX_TEST_KEY_PREFIX=DedupePrefix0123456789ab

# wall time (s) of one run of the command
timed() {
  /usr/bin/time -f "%e" -o "$work/t.txt" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  cat "$work/t.txt"
}
min() { awk -v a="$1" -v b="$2" 'BEGIN{ print (b == "" || a < b) ? a : b }'; }
build=("$zrsfx" build "$site" --title Dedupe --start-page index.html --runtime "$runtime" --jobs "$jobs" -o)

# The two builds take turns, so that a change in the machine's load weighs
# on both alike; the best of three of each counts.
t_off= t_on= t_verify=
for _ in 1 2 3; do
  t_off=$(min "$(ZRSFX_BENCH_NO_SHARING=1 timed "${build[@]}" "$work/off.exe")" "$t_off")
  t_on=$(min "$(timed "${build[@]}" "$work/on.exe")" "$t_on")
  t_verify=$(min "$(timed "$zrsfx" verify "$work/on.exe")" "$t_verify")
done
s_off=$(stat -c %s "$work/off.exe") s_on=$(stat -c %s "$work/on.exe")
info=$("$zrsfx" info "$work/on.exe" | tr -d '\r' | grep -E '^  [0-9]+ files')
shared=$("$zrsfx" list "$work/on.exe" | tr -d '\r' | grep -c $'\tshared$' || true)
# Every entry of the shared build extracts to its source's bytes.
"$zrsfx" extract "$work/on.exe" -o "$work/out" >/dev/null
same=$(diff -r -q "$site" "$work/out" >/dev/null && echo yes || echo NO)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ printf "%.3f", a / b }'; }
echo "site: $site ($(find "$site" -type f | wc -l) files, $(du -sb "$site" | cut -f1) bytes), --jobs $jobs"
printf "%-28s %12s %10s\n" "" "size (bytes)" "time (s)"
printf "%-28s %12s %10s\n" "build, every block written" "$s_off" "$t_off"
printf "%-28s %12s %10s\n" "build, identical files once" "$s_on" "$t_on"
printf "%-28s %12s %10s\n" "verify (shared build)" "" "$t_verify"
echo "entries sharing a block: $shared; info:$info"
echo "size shared / unshared: $(ratio "$s_on" "$s_off"); build time shared / unshared: $(ratio "$t_on" "$t_off")"
echo "extracted files equal the site's: $same"
