#!/bin/bash
# runbat on a generated test batch of UPLOADS uploads (5 lines each), with
# stand-in tools that do nothing (/bin/true named pkunzip and scan), against
# dash running the same program starts. Then the check alone: the same batch
# with a bad last line, which runbat must read whole and refuse, for
# UPLOADS and ten times as many, with runbat's peak memory for each. Last,
# the real tools on the sample: time per upload for pkunzip and scan.
#
#   bash bench/runbat_bench.sh [UPLOADS]     (default 2000)
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"
uploads=${1:-2000}
bash "$root/scripts/deps.sh" cmake ninja-build g++ zlib1g-dev time dash libarchive-tools clamav >/dev/null
build_preset release runbat adapters
runbat=$root/build/release/tools/runbat/runbat

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
cd "$work"
mkdir -p bin c d/WORK
ln -s /bin/true bin/pkunzip
ln -s /bin/true bin/scan
printf 'y\r\n' >c/y
export FILEAREA_DRIVE_C=$work/c FILEAREA_DRIVE_D=$work/d

batch() {  # batch N: TESTOR's lines for N uploads
  awk -v n="$1" 'BEGIN {
    printf "echo off\r\n"
    for (i = 1; i <= n; i++) {
      u = sprintf("C:\\UP\\F%07d.ZIP", i)
      printf "pkunzip %s D:\\WORK\r\n", u
      printf "if errorlevel 1 echo %s Z >>problems.lst\r\n", u
      printf "scan D:\\WORK\r\n"
      printf "if errorlevel 1 echo %s V >>problems.lst\r\n", u
      printf "del D:\\WORK\\*.* <c:\\y\r\n"
    }
  }'
}
with_tools() { PATH=$work/bin:$PATH "$@"; }

batch "$uploads" >testfils.bat
awk -v n="$uploads" 'BEGIN { for (i = 1; i <= n; i++) { print "bin/pkunzip C:/UP/F.ZIP D:/WORK"; print "bin/scan D:/WORK" } }' >same.sh
time_us t_runbat with_tools /usr/bin/time -f '%M' -o rss.txt "$runbat" testfils.bat >/dev/null
time_us t_dash dash same.sh
echo "runbat, $uploads uploads ($((uploads * 5 + 1)) lines, $((uploads * 2)) program runs): $(seconds "$t_runbat") s, peak $(cat rss.txt) KiB"
echo "dash, the same program runs:                 $(seconds "$t_dash") s"

for n in "$uploads" $((uploads * 10)); do
  { batch "$n"; printf 'echo hello\r\n'; } >refused.bat
  time_us t with_tools /usr/bin/time -f '%M' -o rss.txt "$runbat" refused.bat >/dev/null 2>&1 || true
  echo "check alone, $((n * 5 + 2)) lines, refused at the last: $(seconds "$t") s, peak $(tail -1 rss.txt) KiB"
done

mkdir -p area/c/UPLOADS area/d/WORK
bash "$root/sample/make-uploads.sh" area/c/UPLOADS
export PATH=$root/build/release/lib/filearea:$PATH FILEAREA_SCAN_DB=$root/sample/eicar.hdb
mean_ms() { awk -v t="$1" -v n="$2" 'BEGIN { printf "%.1f", t / 1000 / n }'; }
unzips() {
  for i in $(seq 1 20); do
    rm -f area/d/WORK/*
    pkunzip area/c/UPLOADS/GAME.ZIP area/d/WORK
  done
}
scans() { for i in $(seq 1 20); do scan area/d/WORK >/dev/null; done; }
self_checks() { for i in $(seq 1 5); do scan --self-check; pkunzip --self-check; done; }
time_us t unzips
echo "pkunzip of the sample's GAME.ZIP, mean of 20: $(mean_ms "$t" 20) ms"
time_us t scans
echo "scan of its files (tiny signature database), mean of 20: $(mean_ms "$t" 20) ms"
time_us t self_checks
echo "both self-checks, mean of 5: $(mean_ms "$t" 5) ms"
