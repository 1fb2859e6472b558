#!/bin/bash
# FLAGOR against plain streaming: FLAGOR applies K problem entries to a
# generated directory list of LINES lines, and the yardstick streams the
# list once and puts it back, as a one-pass FLAGOR must at least (cat list >
# work; cp work list). For each K: both times, their ratio and FLAGOR's peak
# memory (maximum resident set size), the two measured in the same run.
#
#   bash bench/flagor_bench.sh [LINES [K...]]     (default 100000 1 100 10000)
#   ROUNDS=N: runs of each side, the best counting (default 3)
#   FLAGOR=PATH: the flagor to measure (default: the release build's)
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"
lines=${1:-100000}
shift || true
ks=("$@")
[ ${#ks[@]} -gt 0 ] || ks=(1 100 10000)
exe=${FLAGOR:-$root/build/release/flagor/flagor}
if [ -z "${FLAGOR:-}" ]; then
  bash "$root/scripts/deps.sh" cmake ninja-build g++ time >/dev/null
  build_preset release flagor
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Every fifth line continues the description above it; the others are file
# lines F0000001.ZIP and so on, 75 to 90 bytes each.
awk -v n="$lines" 'BEGIN {
  for (i = 1; i <= n; i++) {
    if (i % 5 == 0) printf "%31s| and more about upload %d, which it continues\r\n", "", i
    else printf "F%07d.ZIP    123456 12-01-94  Upload number %d, a useful program of some kind\r\n", i, i
  }
}' > list.bbs
mkdir up
size=$(stat -c %s list.bbs)
printf 'list: %d lines, %.1f MB\n' "$lines" "$(awk -v s="$size" 'BEGIN { print s / 1e6 }')"

rounds=${ROUNDS:-3}
for k in "${ks[@]}"; do
  # Entries spread over the list, each naming a file line; half damaged,
  # half infected. Their uploads are made before each run.
  awk -v n="$lines" -v e="$k" -v dir="$work/up" 'BEGIN {
    for (j = 0; j < e; j++) {
      i = int(j * n / e) + 1
      if (i % 5 == 0) i++
      if (i > n) i = n - 1
      printf "%s/F%07d.ZIP %s \r\n", dir, i, (j % 2 ? "V" : "Z")
    }
  }' > problems.lst
  best_flagor=
  best_copy=
  for ((round = 0; round < rounds; round++)); do
    cp list.bbs files.bbs
    rm -rf up && mkdir up
    awk '{ sub(/ . \r$/, ""); printf "" > $0; close($0) }' problems.lst
    sync
    time_us t /usr/bin/time -f '%M' -o rss.txt "$exe" files.bbs up tmp.lst > console.txt
    [ -n "$best_flagor" ] && [ "$best_flagor" -le "$t" ] || best_flagor=$t
    matches=$(grep -c 'Match found' console.txt || true)
    left=$(find up -type f | wc -l)

    cp list.bbs files.bbs
    sync
    time_us t sh -c 'cat files.bbs > work.tmp && cp work.tmp files.bbs'
    [ -n "$best_copy" ] && [ "$best_copy" -le "$t" ] || best_copy=$t
  done
  printf 'k %5d: flagor %7s s, cat + cp %s s, ratio %8s; %d lines matched, %d uploads left, peak %d KiB\n' \
    "$k" "$(seconds "$best_flagor")" "$(seconds "$best_copy")" "$(ratio "$best_flagor" "$best_copy")" \
    "$matches" "$left" "$(cat rss.txt)"
done
