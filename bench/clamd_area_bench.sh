#!/bin/bash
# The batch with clamd on the uploads of a real file area (default the
# shared real-area beside the worktrees), each measured once in one run, all
# on one private clamd of THREADS threads (default 8) with the sample's
# one-signature database:
#   check     TESTOR, then runbat over the batch with both adapters, scan
#             through the private clamd (several files of an upload in
#             flight, up to its MaxThreads);
#   check-1   the same with the daemon's MaxThreads 1 (one file at a time,
#             as scan sent them before);
#   loop      for each upload `unzip -tqq`, `unzip -qq` into a work folder,
#             `clamdscan --fdpass` of that folder on the same clamd, the
#             folder emptied;
#   clamd     clamd's own scan of every upload's tree, unpacked beforehand
#             (`clamdscan --multiscan --fdpass`, its threads).
# Prints each time and the ratios check / loop (goal at most 0.50) and
# check / clamd (goal at most 2). Fails unless the check and the loop find
# the same infected uploads (a real area holds none); the damaged or
# untested uploads of each are counted.
#
#   bash bench/clamd_area_bench.sh [AREA [THREADS]]
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"
real_area_folder
area=${1:-$real_area}
[ -n "$area" ] || { echo "no real area here (FILEAREA_REAL_AREA, or ../shared/real-area)" >&2; exit 1; }
threads=${2:-8}
[ -d "$area" ] || { echo "no file area at $area" >&2; exit 2; }
area=$(cd "$area" && pwd)
bash "$root/scripts/deps.sh" --for build tools bench >/dev/null
build_preset release commands adapters
bin=$root/build/release/bin

work=$(mktemp -d)
chmod 755 "$work"  # for the private clamd, which drops to nobody when started by root
cleanup() {
  for d in "$work"/clamd-*; do
    [ -d "$d" ] && bash "$root/scripts/clamd-private.sh" stop "$d" >/dev/null 2>&1
  done
  rm -rf -- "$work"
}
trap cleanup EXIT
upload_area "$work"
find "$area" -maxdepth 1 -type f -iname '*.zip' -exec cp -p -t "$work/c/UP" {} +
count=$(find "$work/c/UP" -type f | wc -l)
for z in "$work"/c/UP/*; do printf 'C:\\UP\\%s\r\n' "${z##*/}"; done >"$work/testfils.lst"
echo "$area: $count uploads, $(du -sk "$work/c/UP" | cut -f1) KiB; clamd with $threads threads"

# daemon N: a private clamd of N threads, fit to scan uploads; prints its
# folder.
daemon() {
  local dir=$work/clamd-$1
  cat >"$work/base-$1.conf" <<CONF
MaxThreads $1
MaxQueue 200
ReadTimeout 120
CommandReadTimeout 30
SelfCheck 0
LogTime no
StreamMaxLength 4000M
MaxScanSize 4000M
MaxFileSize 2047M
MaxRecursion 64
MaxFiles 100000
MaxScanTime 600000
AlertExceedsMax yes
AlertEncrypted yes
AlertBrokenExecutables no
AlertBrokenMedia no
CONF
  CLAMD_PRIVATE_BASE=$work/base-$1.conf bash "$root/scripts/clamd-private.sh" start "$dir" \
    "$root/sample/eicar.hdb" >/dev/null
  echo "$dir"
}

export FILEAREA_DRIVE_C=$work/c FILEAREA_DRIVE_D=$work/d

# run_check LABEL CLAMD_DIR: the batch's time in microseconds; its problems
# in LABEL.found (name and code).
run_check() {
  local label=$1 dir=$2 t0 t1
  cd "$work/run"
  rm -f problems.lst testfils.bat
  cp "$work/testfils.lst" testfils.lst
  t0=$(now_us)
  "$bin/testor" 'd:\work' >/dev/null
  FILEAREA_CLAMD_SOCKET=$dir/socket/clamd.sock FILEAREA_CLAMD_CONF=$dir/clamd.conf \
    "$bin/runbat" testfils.bat >"$work/$label.log" 2>&1 ||
    { echo "$label: runbat ended with $?" >&2; tail "$work/$label.log" >&2; exit 1; }
  t1=$(now_us)
  { [ -f problems.lst ] && tr -d '\r' <problems.lst | sed 's/^C:\\UP\\//; s/ *$//' | sort; } \
    >"$work/$label.found" || true
  echo $((t1 - t0))
}

run_own() {
  local dir=$1 trees=$work/trees z t0 t1 rc=0
  rm -rf "$trees" && mkdir "$trees"
  for z in "$work"/c/UP/*; do
    mkdir "$trees/${z##*/}"
    unzip -qq -o -d "$trees/${z##*/}" "$z" >/dev/null 2>&1 || true
  done
  chmod -R u+rwX "$trees"
  t0=$(now_us)
  clamdscan --no-summary --infected --multiscan --fdpass --config-file="$dir/clamd.conf" "$trees" \
    >"$work/own.log" 2>&1 || rc=$?
  t1=$(now_us)
  [ "$rc" -le 1 ] || { echo "clamdscan ended with $rc" >&2; cat "$work/own.log" >&2; exit 1; }
  echo $((t1 - t0))
}

many=$(daemon "$threads")
one=$(daemon 1)
t_check=$(run_check check "$many")
t_check1=$(run_check check-1 "$one")
t_loop=$(shell_loop "$work/loop.found" "$many/clamd.conf" "$work/loop" "$work"/c/UP/*)
t_own=$(run_own "$many")

if ! diff <(grep ' V$' "$work/check.found" || true) <(grep ' V$' "$work/loop.found" || true) >"$work/diff"; then
  echo "the check and the loop found different infected uploads:" >&2
  cat "$work/diff" >&2
  exit 1
fi
echo "check ($threads threads):   $(seconds "$t_check") s ($(per "$t_check" "$count") s an upload)," \
  "$(grep -c ' Z$' "$work/check.found" || true) damaged or untested, $(grep -c ' V$' "$work/check.found" || true) infected"
echo "check (MaxThreads 1): $(seconds "$t_check1") s"
echo "loop:                 $(seconds "$t_loop") s, $(grep -c ' Z$' "$work/loop.found" || true) damaged," \
  "$(grep -c ' V$' "$work/loop.found" || true) infected"
echo "clamd's own scan:     $(seconds "$t_own") s of the unpacked trees, $threads threads"
echo "check / loop: $(ratio "$t_check" "$t_loop") (goal: at most 0.50)"
echo "check / clamd's own scan: $(ratio "$t_check" "$t_own") (goal: at most 2)"
echo "check / check with MaxThreads 1: $(ratio "$t_check" "$t_check1")"
