#!/bin/bash
# The whole batch with clamd against the shell loop an operator would write
# instead, on the uploads of an old file area, both on one private clamd in
# one run:
#   check  TESTOR, then runbat over the batch with both adapters, scan
#          through the private clamd (FILEAREA_CLAMD_SOCKET);
#   loop   for each upload `unzip -tqq`, `unzip -qq` into a work folder,
#          `clamdscan --fdpass` of that folder on the same clamd, the folder
#          emptied.
# The uploads are COUNT zips of bench/make-old-area.py (5 to 300 KB, 5 to
# 40 members, deflated with some stored, shrunk and imploded); every
# fortieth gets the EICAR test file as one more member, every fiftieth is
# cut short. ROUNDS rounds in turn, the best of each counts. Fails unless
# both find the same damaged and infected uploads.
#
#   bash bench/batch_bench.sh [COUNT [ROUNDS]]     (default 800 3)
set -euo pipefail
count=${1:-800}
rounds=${2:-3}
. "$(dirname "$0")/../scripts/lib.sh"
batch_bench_area
python3 "$root/bench/make-old-area.py" "$work/c/UP" "$count" >"$work/methods"
python3 - "$work/c/UP" "$eicar" <<'EOF'
import os, sys, zipfile
folder, eicar = sys.argv[1], sys.argv[2]
for i, name in enumerate(sorted(os.listdir(folder))):
    path = os.path.join(folder, name)
    if i % 40 == 39:
        with zipfile.ZipFile(path, "a") as z:
            z.writestr("COUPON.COM", eicar)
    elif i % 50 == 24:
        os.truncate(path, os.path.getsize(path) - 100)
EOF
for z in "$work"/c/UP/*.ZIP; do printf 'C:\\UP\\%s\r\n' "${z##*/}"; done >"$work/run/testfils.lst"
echo "$count uploads, $(du -sk "$work/c/UP" | cut -f1) KiB: $(cat "$work/methods")"

socket=$(bash "$root/scripts/clamd-private.sh" start "$clamd_dir" "$root/sample/eicar.hdb" | head -1)
export FILEAREA_DRIVE_C=$work/c FILEAREA_DRIVE_D=$work/d FILEAREA_CLAMD_SOCKET=$socket
export FILEAREA_CLAMD_CONF=$clamd_dir/clamd.conf

best_c= best_l=
for ((r = 0; r < rounds; r++)); do
  tc=$(timed_batch "$work" "$bin")
  tl=$(shell_loop "$work/loop.found" "$clamd_dir/clamd.conf" "$work/loop" "$work"/c/UP/*.ZIP)
  [ -z "$best_c" ] || [ "$tc" -lt "$best_c" ] && best_c=$tc
  [ -z "$best_l" ] || [ "$tl" -lt "$best_l" ] && best_l=$tl
done

if ! diff "$work/check.found" "$work/loop.found" >"$work/diff"; then
  echo "the check and the loop found different uploads:" >&2
  cat "$work/diff" >&2
  exit 1
fi
echo "check: $(seconds "$best_c") s ($(per "$best_c" "$count") s an upload)," \
  "$(grep -c ' Z' "$work/check.found") damaged, $(grep -c ' V' "$work/check.found") infected"
echo "loop:  $(seconds "$best_l") s ($(per "$best_l" "$count") s an upload)"
echo "check / loop: $(ratio "$best_c" "$best_l") (bar: 0.80), best of $rounds rounds"
