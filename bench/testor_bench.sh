#!/bin/bash
# TESTOR on an upload list of N entries against an awk program that writes
# the same batch, as a night runs it: drive C holds the 37 upload folders
# the entries are spread over, drive D the work folder, which is there (so
# TESTOR looks at each entry's folder to tell it is not the work folder),
# and the environment is the one filearea-check gives it: a quarantine
# folder (FILEAREA_QUARANTINE), the area's own files (FILEAREA_OWN_FILES),
# a status file, the console into testor.out. As filearea-check removes
# the earlier night's testfils.bat before TESTOR runs, each run writes a
# new batch (and awk a new file), the old one removed beforehand, untimed.
# TESTOR and awk run in turn, ROUNDS times (default 5); prints one line:
# size, the median time of each, the median of the rounds' ratios (with
# their least and greatest), TESTOR's peak memory.
# Usage: bench/testor_bench.sh [N] (default 1000000); TESTOR=PATH measures
# another testor. The release build is made by bench/run.sh, or here when
# missing.
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"
n=${1:-1000000}
rounds=${ROUNDS:-5}
exe=${TESTOR:-$root/build/release/testor/testor}
[ -x "$exe" ] || build_preset release testor
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

awk -v n="$n" 'BEGIN { for (i = 1; i <= n; i++) printf "C:\\UPLOADS\\AREA%02d\\FILE%07d.ZIP\r\n", i % 37, i }' \
  > testfils.lst
# Drive C is a folder here, with the upload folders the entries name
# (TESTOR leaves out an entry it cannot reach) and the directory list.
for i in $(seq -w 0 36); do mkdir -p "c/UPLOADS/AREA$i"; done
mkdir -p d/WORK quarantine
printf '' >c/UPLOADS/FILES.BBS
export FILEAREA_DRIVE_C=$work/c FILEAREA_DRIVE_D=$work/d
export FILEAREA_QUARANTINE=$work/quarantine FILEAREA_STATUS_FILE=testor.status
# As filearea-check names them for the sample configuration.
own='c:\uploads\files.bbs|c:\uploads\files.tmp|c:\uploads\files.new'
for step in testor runbat flagor stampor; do
  own+="|$step.out"
  [ "$step" = runbat ] || own+="|$step.status"
done
export FILEAREA_OWN_FILES=$own

run_testor() { "$exe" 'D:\WORK' >testor.out; }
run_awk() {
  awk -v w='D:\WORK' 'BEGIN { RS = "\r\n"; ORS = "\r\n"; print "echo off" }
    { print "pkunzip " $0 " " w
      print "if errorlevel 1 echo " $0 " Z >>problems.lst"
      print "scan " w
      print "if errorlevel 1 echo " $0 " V >>problems.lst"
      print "del " w "\\*.* <c:\\y" }' testfils.lst > awk.bat
}

t_testor=() t_awk=() ratios=()
for ((r = 0; r < rounds; r++)); do
  rm -f testfils.bat awk.bat
  time_us t run_testor
  t_testor+=("$t")
  time_us a run_awk
  t_awk+=("$a")
  ratios+=("$(awk -v a="$t" -v b="$a" 'BEGIN { printf "%.4f", a / b }')")
done
cmp -s testfils.bat awk.bat || { echo "batches differ" >&2; exit 1; }
grep -q '^uploads' testor.status || { echo "testor wrote no uploads line" >&2; exit 1; }
[ ! -s testor.out ] || { echo "testor printed:" >&2; head -3 testor.out >&2; exit 1; }

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
least() { printf '%s\n' "$@" | sort -g | head -1; }
most() { printf '%s\n' "$@" | sort -g | tail -1; }
printf 'testor %8d entries: testor %s s, awk %s s, ratio %.2f (%.2f to %.2f, %d rounds), peak %d KiB\n' \
  "$n" "$(seconds "$(median "${t_testor[@]}" | cut -d. -f1)")" \
  "$(seconds "$(median "${t_awk[@]}" | cut -d. -f1)")" \
  "$(median "${ratios[@]}")" "$(least "${ratios[@]}")" "$(most "${ratios[@]}")" "$rounds" \
  "$(peak_kib "$exe" 'D:\WORK')"
