#!/bin/bash
# The whole batch with clamd against the shell loop an operator would write
# instead, on the uploads of the real area (../shared/real-area, or the
# folder FILEAREA_REAL_AREA names), both on one private clamd with the test
# signature, in one run:
#   check  TESTOR, then runbat over the batch with both adapters, scan
#          through the private clamd; pkunzip writes its verdict lines
#          (FILEAREA_VERDICT_FILE), from which the uploads that took the
#          slow path are counted ("unknown" when it writes none);
#   loop   for each upload `unzip -tqq`, `unzip -qq` into a work folder,
#          `clamdscan --fdpass` of that folder on the same clamd.
# ROUNDS rounds in turn, the best of each counts. The ratio is printed
# whatever the two found; then the script fails unless both found the same
# damaged and infected uploads (every upload of the area is sound).
#
#   bash bench/realarea_bench.sh [ROUNDS]     (default 3)
set -euo pipefail
rounds=${1:-3}
. "$(dirname "$0")/../scripts/lib.sh"
real_area_folder
if [ -z "$real_area" ]; then
  echo "no real area (../shared/real-area, or FILEAREA_REAL_AREA)" >&2
  exit 1
fi
batch_bench_area
shopt -s nullglob nocaseglob
uploads=("$real_area"/*.zip)
shopt -u nullglob nocaseglob
cp -- "${uploads[@]}" "$work/c/UP/"
chmod u+w "$work"/c/UP/*
count=${#uploads[@]}
for z in "$work"/c/UP/*; do n=${z##*/}; printf 'C:\\UP\\%s\r\n' "${n^^}"; done >"$work/run/testfils.lst"
echo "$count uploads of $real_area, $(du -sk "$work/c/UP" | cut -f1) KiB"

socket=$(bash "$root/scripts/clamd-private.sh" start "$clamd_dir" "$root/sample/eicar.hdb" | head -1)
export FILEAREA_DRIVE_C=$work/c FILEAREA_DRIVE_D=$work/d FILEAREA_CLAMD_SOCKET=$socket
export FILEAREA_CLAMD_CONF=$clamd_dir/clamd.conf
export FILEAREA_VERDICT_FILE=$work/verdicts

best_c= best_l=
for ((r = 0; r < rounds; r++)); do
  : >"$FILEAREA_VERDICT_FILE"
  tc=$(timed_batch "$work" "$bin")
  tl=$(shell_loop "$work/loop.found" "$clamd_dir/clamd.conf" "$work/loop" "$work"/c/UP/*)
  [ -z "$best_c" ] || [ "$tc" -lt "$best_c" ] && best_c=$tc
  [ -z "$best_l" ] || [ "$tl" -lt "$best_l" ] && best_l=$tl
done

# The verdict lines: verdict LINE UPLOAD OUTCOME FORMAT WAY PACKAGE WHY,
# fields separated by tabs.
verdicts=$(grep -c '^verdict	' "$FILEAREA_VERDICT_FILE" || true)
if [ "$verdicts" -gt 0 ]; then
  slow=$(awk -F'\t' '$1 == "verdict" && $6 == "slow"' "$FILEAREA_VERDICT_FILE" | wc -l)
  ways="$slow of $verdicts verdicts took the slow path"
  outcomes=$(awk -F'\t' '$1 == "verdict" { n[$4]++ } END { for (o in n) printf "%s %d, ", o, n[o] }' \
    "$FILEAREA_VERDICT_FILE")
  ways+=" (${outcomes%, })"
else
  ways="slow path: unknown (pkunzip wrote no verdict lines)"
fi
echo "check: $(seconds "$best_c") s ($(per "$best_c" "$count") s an upload)," \
  "$(grep -c ' Z' "$work/check.found" || true) damaged, $(grep -c ' V' "$work/check.found" || true) infected; $ways"
echo "loop:  $(seconds "$best_l") s ($(per "$best_l" "$count") s an upload)," \
  "$(grep -c ' Z' "$work/loop.found" || true) damaged, $(grep -c ' V' "$work/loop.found" || true) infected"
echo "check / loop: $(ratio "$best_c" "$best_l") (bar: 0.80), best of $rounds rounds"
if ! diff "$work/check.found" "$work/loop.found" >"$work/diff"; then
  echo "the check and the loop found different uploads (< the check, > the loop):" >&2
  grep '^[<>]' "$work/diff" >&2
  exit 1
fi
