#!/bin/bash
# The audit of a whole area, filearea-check --audit --report, through one
# private clamd (scripts/clamd-private.sh) with MaxThreads 8 and the one
# test signature, all in one run:
#
#   bash bench/audit_bench.sh real [AREA]
#       the real area (default ../shared/real-area beside the source tree:
#       841 zip uploads and their FILES.BBS, used where it lies, read only)
#       with 8 workers against 1 worker, ROUNDS times each in turn (default
#       1); prints both times and their ratio, and fails unless both reports
#       are the same byte for byte.
#   bash bench/audit_bench.sh old [COUNT]
#       COUNT uploads made by bench/make-old-area.py (default 20000; made in
#       8 parts at once, each its own seed) with a fixed-column FILES.BBS,
#       with 1, 4 and 8 workers: each run's time, its ratio to the one
#       worker's, and filearea-check's own peak memory (VmHWM, read from
#       /proc while it runs: the workers' programs are not in it); fails
#       unless the three reports are the same.
set -euo pipefail
mode=${1:-real}
. "$(dirname "$0")/../scripts/lib.sh"
bash "$root/scripts/deps.sh" cmake ninja-build g++ zlib1g-dev libarchive-tools clamav clamav-daemon \
  unzip python3 >/dev/null
build_preset release commands adapters
bin=$root/build/release/bin

work=$(mktemp -d)
chmod 755 "$work"  # for the private clamd, which drops to nobody when started by root
trap 'bash "$root/scripts/clamd-private.sh" stop "$work/clamd" >/dev/null 2>&1 || true; rm -rf -- "$work"' EXIT

# The private clamd, with the limits of the scripts' own and 8 threads.
bash "$root/scripts/clamd-private.sh" start "$work/clamd0" >/dev/null
sed 's/^MaxThreads .*/MaxThreads 8/' "$work/clamd0/clamd.conf" >"$work/clamd.base"
bash "$root/scripts/clamd-private.sh" stop "$work/clamd0" >/dev/null
socket=$(CLAMD_PRIVATE_BASE=$work/clamd.base bash "$root/scripts/clamd-private.sh" start "$work/clamd")
grep -q '^MaxThreads 8$' "$work/clamd/clamd.conf"

mkdir -p "$work/c" "$work/d/WORK" "$work/run"
printf 'y\r\n' >"$work/c/y"
case $mode in
  real)
    area=${2:-}
    if [ -z "$area" ]; then
      for a in "$root/../shared/real-area" "$root/../../shared/real-area"; do
        if [ -d "$a" ]; then area=$(cd "$a" && pwd); break; fi
      done
    fi
    [ -n "$area" ] && [ -f "$area/FILES.BBS" ] || { echo "no real area (give its folder)" >&2; exit 2; }
    drive_e=$area
    runs=(8 1)
    ;;
  old)
    count=${2:-20000}
    drive_e=$work/e
    mkdir -p "$drive_e"
    parts=8
    for ((p = 0; p < parts; p++)); do
      n=$(((count + parts - 1 - p) / parts))
      python3 "$root/bench/make-old-area.py" "$work/part$p" "$n" "$((p + 1))" >/dev/null &
    done
    wait
    for ((p = 0; p < parts; p++)); do
      for f in "$work/part$p"/*.ZIP; do
        b=$(basename "$f" .ZIP)
        mv "$f" "$drive_e/P$p${b#U}.ZIP"
      done
      rm -rf "$work/part$p"
    done
    (cd "$drive_e" && for f in *.ZIP; do
      printf '%-12s %9d 06-15-93  an upload of the old days\r\n' "$f" "$(stat -c %s "$f")"
    done) >"$work/FILES.BBS"
    mv "$work/FILES.BBS" "$drive_e/FILES.BBS"
    runs=(1 4 8)
    ;;
  *) echo "usage: audit_bench.sh real [AREA] | old [COUNT]" >&2; exit 2 ;;
esac
uploads=$(grep -c '' "$drive_e/FILES.BBS" || true)
echo "$mode: $(du -sm "$drive_e" | cut -f1) MiB in $drive_e; clamd MaxThreads 8, the one test signature"

cat >"$work/area.conf" <<CONF
FILEAREA_DRIVE_C=$work/c
FILEAREA_DRIVE_D=$work/d
FILEAREA_DRIVE_E=$drive_e
FILEAREA_RUN_DIR=$work/run
FILEAREA_WORK='d:\\work'
FILEAREA_DIRFILE='e:\\FILES.BBS'
FILEAREA_DIRPATH='e:\\'
FILEAREA_TEMPDIRFILE='c:\\files.tmp'
FILEAREA_NEW_LIST='c:\\files.new'
FILEAREA_CLAMD_SOCKET=$socket
FILEAREA_CLAMD_CONF=$work/clamd/clamd.conf
CONF

# audit N: one audit with N workers; sets `took` (microseconds) and `hwm`
# (KiB), keeps the report as $work/report-N.
audit() {
  local n=$1 t0 pid status=0
  rm -f "$work"/run/audit-*.lst
  t0=$(now_us)
  "$bin/filearea-check" --audit --report --workers "$n" "$work/area.conf" \
    >"$work/out-$n" 2>"$work/err-$n" &
  pid=$!
  # Its peak memory, sampled beside it; the time is taken at its end.
  (while [ -d "/proc/$pid" ]; do
     awk '/^VmHWM/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true
     sleep 0.1
   done) >"$work/hwm-$n" &
  local sampler=$!
  wait "$pid" || status=$?
  took=$(($(now_us) - t0))
  wait "$sampler" || true
  hwm=$(sort -n "$work/hwm-$n" | tail -1)
  if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
    echo "the audit with $n workers ended with $status" >&2
    tail "$work/err-$n" >&2
    exit 1
  fi
  mv "$work"/run/audit-*.lst "$work/report-$n"
}

rounds=${ROUNDS:-1}
declare -A best
for ((r = 0; r < rounds; r++)); do
  for n in "${runs[@]}"; do
    audit "$n"
    if [ -z "${best[$n]:-}" ] || [ "$took" -lt "${best[$n]}" ]; then best[$n]=$took; fi
    printf '%d workers: %s s, peak memory of filearea-check %d KiB; %s\n' "$n" \
      "$(seconds "$took")" "$hwm" "$(tail -1 "$work/out-$n")"
  done
done
first=${runs[0]}
for n in "${runs[@]}"; do
  cmp -s "$work/report-$first" "$work/report-$n" ||
    { echo "the reports of $first and $n workers differ" >&2; diff "$work/report-$first" "$work/report-$n" | head >&2; exit 1; }
done
echo "the reports of ${runs[*]} workers are the same ($(grep -c '' "$work/report-$first") lines;" \
  "$(cut -f5 "$work/report-$first" | sort | uniq -c | tr '\n' ' '| sed 's/  */ /g'))"
for n in "${runs[@]}"; do
  [ "$n" = 1 ] && continue
  echo "$n workers against 1: $(ratio "${best[1]}" "${best[$n]}") times as fast"
done
echo "($uploads list lines)"

# The bound the scanner sets: clamd's own scan of the same uploads unpacked
# (unzip), one file at a time and with its threads (clamdscan --multiscan).
if [ "$mode" = real ]; then
  mkdir -p "$work/tree"
  for f in "$drive_e"/*; do
    case ${f,,} in *.zip) ;; *) continue ;; esac
    mkdir -p "$work/tree/${f##*/}"
    unzip -qq -o "$f" -d "$work/tree/${f##*/}" >/dev/null 2>&1 || true
  done
  chmod -R a+rX "$work/tree"
  echo "LocalSocket $socket" >"$work/clamdscan.conf"
  for m in "" --multiscan; do
    t0=$(now_us)
    clamdscan -c "$work/clamdscan.conf" --fdpass $m --no-summary "$work/tree" >/dev/null 2>&1 || true
    echo "clamd alone over the unpacked uploads (${m:-one file at a time}): $(seconds $(($(now_us) - t0))) s"
  done
fi
