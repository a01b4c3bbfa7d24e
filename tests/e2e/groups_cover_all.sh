#!/usr/bin/env bash
# Every end-to-end test runs in exactly one ctest group. Lists the tests of
# the whole program and, with gtest's own filter matching, those of each
# group; fails naming a test that no group runs or that two groups run.
#   groups_cover_all.sh WINE_RUN E2E_TEST.exe NAME=FILTER...
set -euo pipefail
run=$1 exe=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "Suite.\n  Name  # GetParam() = ..." -> "Suite.Name"
list() {
  "$run" "$exe" --gtest_list_tests "$@" | tr -d '\r' |
    awk '/^[^ ]/ { suite = $1; next } /^  / { print suite $1 }'
}

list >"$work/all"
if [ ! -s "$work/all" ]; then
  echo "e2e_groups: $exe lists no tests" >&2
  exit 1
fi
: >"$work/grouped"
for group in "$@"; do
  name=${group%%=*}
  list "--gtest_filter=${group#*=}" | sed "s|\$| $name|" >>"$work/grouped"
done

status=0
while read -r test; do
  groups=$(awk -v t="$test" '$1 == t { printf " %s", $2 }' "$work/grouped")
  count=$(wc -w <<<"$groups")
  if [ "$count" -eq 0 ]; then
    echo "e2e_groups: $test runs in no group" >&2
    status=1
  elif [ "$count" -gt 1 ]; then
    echo "e2e_groups: $test runs in several groups:$groups" >&2
    status=1
  fi
done <"$work/all"
[ "$status" -eq 0 ] && echo "e2e_groups: $(wc -l <"$work/all") tests, each in one of $# groups"
exit "$status"
