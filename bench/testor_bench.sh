#!/bin/bash
# TESTOR on an upload list of N entries against an awk program that writes
# the same batch, as a night runs it: drive C holds the 37 upload folders
# the entries are spread over, drive D the work folder, which is there (so
# TESTOR looks at each entry's folder to tell it is not the work folder).
# Prints one line: size, both times (best of 3 runs), the ratio, TESTOR's
# peak memory. Usage: bench/testor_bench.sh [N] (default 1000000);
# TESTOR=PATH measures another testor. The release build is made by
# bench/run.sh, or here when missing.
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"
n=${1:-1000000}
exe=${TESTOR:-$root/build/release/testor/testor}
[ -x "$exe" ] || build_preset release testor
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

awk -v n="$n" 'BEGIN { for (i = 1; i <= n; i++) printf "C:\\UPLOADS\\AREA%02d\\FILE%07d.ZIP\r\n", i % 37, i }' \
  > testfils.lst
# Drive C is a folder here, with the upload folders the entries name
# (TESTOR leaves out an entry it cannot reach).
for i in $(seq -w 0 36); do mkdir -p "c/UPLOADS/AREA$i"; done
mkdir -p d/WORK
export FILEAREA_DRIVE_C=$work/c FILEAREA_DRIVE_D=$work/d

run_testor() { "$exe" 'D:\WORK'; }
run_awk() {
  awk -v w='D:\WORK' 'BEGIN { RS = "\r\n"; ORS = "\r\n"; print "echo off" }
    { print "pkunzip " $0 " " w
      print "if errorlevel 1 echo " $0 " Z >>problems.lst"
      print "scan " w
      print "if errorlevel 1 echo " $0 " V >>problems.lst"
      print "del " w "\\*.* <c:\\y" }' testfils.lst > awk.bat
}

best_us 3 t_testor run_testor
best_us 3 t_awk run_awk
cmp -s testfils.bat awk.bat || { echo "batches differ" >&2; exit 1; }
printf 'testor %8d entries: testor %s s, awk %s s, ratio %s, peak %d KiB\n' "$n" \
  "$(seconds "$t_testor")" "$(seconds "$t_awk")" "$(ratio "$t_testor" "$t_awk")" \
  "$(peak_kib "$exe" 'D:\WORK')"
