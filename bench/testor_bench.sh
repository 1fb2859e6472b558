#!/bin/bash
# TESTOR on an upload list of N entries against an awk program that writes
# the same batch. Prints one line: size, both times, the ratio, TESTOR's peak
# memory. Usage: bench/testor_bench.sh [N] (default 1000000)
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-1000000}
exe=${TESTOR:-build/release/testor/testor}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk -v n="$n" 'BEGIN { for (i = 1; i <= n; i++) printf "C:\\UPLOADS\\AREA%02d\\FILE%07d.ZIP\r\n", i % 37, i }' \
  > "$work/testfils.lst"

run_testor() { (cd "$work" && "$OLDPWD/$exe" 'D:\WORK'); }
run_awk() {
  (cd "$work" && awk -v w='D:\WORK' 'BEGIN { RS = "\r\n"; ORS = "\r\n"; print "echo off" }
    { print "pkunzip " $0 " " w
      print "if errorlevel 1 echo " $0 " Z >>problems.lst"
      print "scan " w
      print "if errorlevel 1 echo " $0 " V >>problems.lst"
      print "del " w "\\*.* <c:\\y" }' testfils.lst > awk.bat)
}

best() {  # best wall time of 3 runs, in seconds
  local b=""
  for _ in 1 2 3; do
    local s e
    s=$(date +%s.%N); "$@"; e=$(date +%s.%N)
    b=$(echo "$s $e ${b:-999999}" | awk '{ t = $2 - $1; print (t < $3 ? t : $3) }')
  done
  echo "$b"
}

t_testor=$(best run_testor)
t_awk=$(best run_awk)
cmp -s "$work/testfils.bat" "$work/awk.bat" || { echo "batches differ" >&2; exit 1; }
rss=$( (cd "$work" && /usr/bin/time -f %M "$OLDPWD/$exe" 'D:\WORK') 2>&1 >/dev/null | tail -1)
awk -v n="$n" -v a="$t_testor" -v b="$t_awk" -v m="$rss" \
  'BEGIN { printf "testor %8d entries: testor %.3f s, awk %.3f s, ratio %.2f, peak %d KiB\n", n, a, b, a / b, m }'
