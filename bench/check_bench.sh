#!/bin/bash
# The cost of the check itself against what an operator would otherwise
# write, both in one run, over UPLOADS generated zip uploads (default 800;
# 1 to 6 files each, 1 KiB to 4 MiB, half of them text that packs well,
# every twentieth with the EICAR test file, every fiftieth cut short):
#   check  TESTOR, then runbat over the batch with both adapters, scan
#          using clamscan with the one test signature;
#   loop   a plain shell loop over the same uploads: `unzip -tqq`, then
#          `unzip` into a work folder, `clamscan` with the same signature,
#          the folder emptied.
# Prints both times, their ratio and the time per upload; fails unless
# both find the same damaged and infected uploads.
#
#   bash bench/check_bench.sh [UPLOADS]
set -euo pipefail
uploads=${1:-800}
. "$(dirname "$0")/../scripts/lib.sh"
bash "$root/scripts/deps.sh" cmake ninja-build g++ zlib1g-dev libarchive-tools clamav unzip >/dev/null
build_preset release commands adapters
bin=$root/build/release/bin
db=$root/sample/eicar.hdb

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
upload_area "$work"
for ((u = 1; u <= uploads; u++)); do
  d=$work/files/U$u
  mkdir -p "$d"
  for ((f = 1; f <= 1 + u % 6; f++)); do
    size=$((1024 << ((u * 7 + f * 3) % 13)))
    if (((u + f) % 2)); then
      head -c "$size" /dev/urandom >"$d/F$f.BIN"
    else
      head -c "$size" < <(yes "line $u $f of a text file that packs well") >"$d/F$f.TXT"
    fi
  done
  if ((u % 20 == 0)); then printf '%s' "$eicar" >"$d/COUPON.COM"; fi
  name=$(printf 'U%05d.ZIP' "$u")
  add_upload "$work" "$d" "$name"
  if ((u % 50 == 25)); then truncate -s -100 "$work/c/UP/$name"; fi
done
rm -rf "$work/files"
echo "$uploads uploads, $(du -sm "$work/c/UP" | cut -f1) MiB"

export FILEAREA_DRIVE_C=$work/c FILEAREA_DRIVE_D=$work/d FILEAREA_SCAN_DB=$db
cd "$work/run"
t0=$(now_us)
"$bin/testor" 'd:\work' >/dev/null
"$bin/runbat" testfils.bat >"$work/check.log" 2>&1 ||
  { echo "runbat ended with $?" >&2; tail "$work/check.log" >&2; exit 1; }
t1=$(now_us)
tr -d '\r' <problems.lst | sed 's/^C:\\UP\\//' | sort >"$work/check.found"

mkdir -p "$work/loop"
: >"$work/loop.found"
t2=$(now_us)
for z in "$work"/c/UP/*.ZIP; do
  n=${z##*/}
  if ! unzip -tqq "$z" >/dev/null 2>&1; then
    echo "$n Z" >>"$work/loop.found"
    continue
  fi
  unzip -qq -o -d "$work/loop" "$z" >/dev/null 2>&1 || echo "$n Z" >>"$work/loop.found"
  clamscan --no-summary --infected --recursive --database="$db" "$work/loop" >/dev/null 2>&1 ||
    echo "$n V" >>"$work/loop.found"
  rm -rf "$work/loop" && mkdir "$work/loop"
done
t3=$(now_us)
sort -o "$work/loop.found" "$work/loop.found"

check=$((t1 - t0))
loop=$((t3 - t2))
echo "check: $(seconds "$check") s ($(per "$check" "$uploads") s an upload)," \
  "$(grep -c ' Z' "$work/check.found") damaged, $(grep -c ' V' "$work/check.found") infected"
echo "loop:  $(seconds "$loop") s ($(per "$loop" "$uploads") s an upload)," \
  "$(grep -c ' Z' "$work/loop.found") damaged, $(grep -c ' V' "$work/loop.found") infected"
echo "check / loop: $(ratio "$check" "$loop")"
if ! diff <(sed 's/ *$//' "$work/check.found") "$work/loop.found" >"$work/diff"; then
  echo "the check and the loop found different uploads:" >&2
  cat "$work/diff" >&2
  exit 1
fi
