#!/bin/bash
# FLAGOR against plain streaming: FLAGOR applies ENTRIES problem entries to a
# generated directory list of LINES lines (one pass over the whole list per
# entry), and the same number of passes is then done with cat and cp (each
# pass: cat list > work; cp work list). Prints both times, their ratio and
# FLAGOR's peak memory (maximum resident set size).
#
#   bash bench/flagor_bench.sh [LINES [ENTRIES]]     (default 100000 100)
#   ROUNDS=N: runs of each side, the best counting (default 3)
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"
lines=${1:-100000}
entries=${2:-100}
bash "$root/scripts/deps.sh" cmake ninja-build g++ time >/dev/null
build_preset release flagor
exe=$root/build/release/flagor/flagor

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
# Entries spread over the list, each naming a file line; half damaged, half
# infected. Their uploads are made before each run and deleted on the way.
mkdir up
awk -v n="$lines" -v e="$entries" -v dir="$work/up" 'BEGIN {
  for (k = 0; k < e; k++) {
    i = int(k * n / e) + 1
    if (i % 5 == 0) i++
    if (i > n) i = n - 1
    printf "%s/F%07d.ZIP %s \r\n", dir, i, (k % 2 ? "V" : "Z")
  }
}' > problems.lst

copy_passes() {
  for ((k = 0; k < entries; k++)); do
    cat files.bbs > work.tmp
    cp work.tmp files.bbs
  done
}

# Each side runs ROUNDS times, the two in turn, every run starting from the
# original list with nothing left to write back; the best run of each counts.
rounds=${ROUNDS:-3}
best_flagor=
best_copy=
for ((round = 0; round < rounds; round++)); do
  cp list.bbs files.bbs
  rm -f up/*
  awk '{ sub(/ . \r$/, ""); printf "" > $0 }' problems.lst
  sync
  time_us t /usr/bin/time -f '%M' -o rss.txt "$exe" files.bbs up tmp.lst > console.txt
  [ -n "$best_flagor" ] && [ "$best_flagor" -le "$t" ] || best_flagor=$t
  matches=$(grep -c 'Match found' console.txt || true)
  left=$(find up -type f | wc -l)

  cp list.bbs files.bbs
  sync
  time_us t copy_passes
  [ -n "$best_copy" ] && [ "$best_copy" -le "$t" ] || best_copy=$t
done

awk -v lines="$lines" -v entries="$entries" -v size="$(stat -c %s list.bbs)" \
    -v f="$(seconds "$best_flagor")" -v c="$(seconds "$best_copy")" -v rounds="$rounds" -v rss="$(cat rss.txt)" \
    -v matches="$matches" -v left="$left" 'BEGIN {
  printf "list: %d lines, %.1f MB; %d entries (%d lines matched, %d uploads left)\n", lines, size / 1e6, entries, matches, left
  printf "best of %d runs each\n", rounds
  printf "flagor:   %7.3f s\n", f
  printf "cat + cp: %7.3f s\n", c
  printf "ratio:    %7.2f (bar: 1.20)\n", f / c
  printf "flagor peak memory: %d KiB\n", rss
}'
