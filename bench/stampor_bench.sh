#!/bin/bash
# STAMPOR over a list of 100,000 file lines naming 100,000 files of one
# directory (names on disk in lower case, in the list in upper case), against
# stamp_baseline doing the stat and set-time work for each file by its exact
# name: "plain" with one stat and one set-time call (the bar: STAMPOR within
# 1.5 times it), and "host", the same file operations as STAMPOR makes
# through the host layer, shown for comparison. All run on the same folder,
# warm, best of several runs.
#
#   bash bench/stampor_bench.sh [COUNT] [RUNS]
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"
cd "$root"
count=${1:-100000}
runs=${2:-5}

build_preset release stampor host
mkdir -p build/release/bench
g++ -std=c++20 -O2 -I. -o build/release/bench/stamp_baseline bench/stamp_baseline.cc \
  build/release/host/libhost.a
stampor=$PWD/build/release/stampor/stampor
baseline=$PWD/build/release/bench/stamp_baseline

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files"
(cd "$work/files" && seq -f 'f%07.0f.zip' 1 "$count" | xargs touch)
# The list: name field, size, date (the same dates the baseline sets), a
# description to fold, and a continuation line for every tenth file.
awk -v n="$count" 'BEGIN {
  for (i = 1; i <= n; i++) {
    name = sprintf("F%07d.ZIP", i)
    printf "%-12s %9d %02d-%02d-%02d  an UPLOADED file, number %d\r\n", name, i * 37, \
           i % 12 + 1, 1 + i % 28, (93 + i % 20) % 100, i
    if (i % 10 == 0) printf "%31s| and MORE text for it\r\n", ""
  }
}' >"$work/list.bbs"
export TZ=Europe/Berlin

quiet() { "$@" >/dev/null; }
best_ms() {  # best_ms NAME COMMAND...: best wall time of $runs runs, in ms
  local -n best_ms_out=$1
  shift
  local best_ms_us
  best_us "$runs" best_ms_us quiet "$@"
  best_ms_out=$(millis "$best_ms_us")
}

cd "$work"
"$stampor" list.bbs files new.bbs >/dev/null  # warm the caches
lines=$(grep -c "" NEW.BBS)
[ "$lines" -eq "$(grep -c '' list.bbs)" ] || { echo "new list is short: $lines lines" >&2; exit 1; }
# Every file took its line's date: spot checks across the list.
for i in 1 7 $((count / 2 + 1)) $count; do
  want=$(printf '%02d-%02d-%02d' $((i % 12 + 1)) $((1 + i % 28)) $(((93 + i % 20) % 100)))
  got=$(date -r "files/$(printf 'f%07d.zip' "$i")" +%m-%d-%y)
  [ "$got" = "$want" ] || { echo "f$i has $got, not $want" >&2; exit 1; }
done
best_ms t_stampor "$stampor" list.bbs files new.bbs
best_ms t_host "$baseline" host "$PWD/files" "$count"
best_ms t_plain "$baseline" plain "$PWD/files" "$count"
r_plain=$(ratio "$t_stampor" "$t_plain")
rss=$(peak_kib "$stampor" list.bbs files new.bbs)
echo "stampor $(printf %8d "$count") files: stampor ${t_stampor} ms, stat+set-time ${t_plain} ms, ratio $r_plain (bar 1.5), same host calls ${t_host} ms, peak ${rss} KiB"
awk -v r="$r_plain" 'BEGIN { exit !(r <= 1.5) }' || echo "over the bar of 1.5 times" >&2
