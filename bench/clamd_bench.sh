#!/bin/bash
# The whole test batch over UPLOADS zip uploads (default 200; 1 to 5 files
# of random bytes each, 4 KiB to 2 MiB, every tenth upload with the EICAR
# test file), TESTOR then runbat with both adapters, three ways in one run:
#   clamd      scan through a private clamd (scripts/clamd-private.sh),
#              loaded once with SIGS generated hash signatures (default
#              2,000,000) and the test file's;
#   clamscan   scan starting clamscan for every upload, same signatures;
#   1 sig      scan starting clamscan for every upload, the one test
#              signature.
# Prints each batch's time and time per upload, clamd's load time and peak
# memory, and fails unless all three batches write the same problems.lst.
#
#   bash bench/clamd_bench.sh [UPLOADS [SIGS]]
set -euo pipefail
uploads=${1:-200}
sigs=${2:-2000000}
. "$(dirname "$0")/../scripts/lib.sh"
bash "$root/scripts/deps.sh" cmake ninja-build g++ zlib1g-dev libarchive-tools clamav clamav-daemon >/dev/null
build_preset release commands adapters
bin=$root/build/release

work=$(mktemp -d)
chmod 755 "$work"  # for the private clamd, which drops to nobody when started by root
trap 'bash "$root/scripts/clamd-private.sh" stop "$work/clamd" >/dev/null 2>&1 || true; rm -rf -- "$work"' EXIT

# The signatures: SIGS made-up MD5 hashes and the test file's own.
awk -v n="$sigs" 'BEGIN { srand(12)
  for (i = 0; i < n; i++)
    printf "%08x%08x%08x%08x:%d:Bench.Generated.%d\n", int(rand() * 4294967296),
      int(rand() * 4294967296), i, int(rand() * 4294967296), 1000 + i % 100000, i }' \
  >"$work/generated.hdb"
cat "$root/sample/eicar.hdb" >>"$work/generated.hdb"

# The uploads, and the list TESTOR reads.
upload_area "$work"
for ((u = 1; u <= uploads; u++)); do
  d=$work/files/U$u
  mkdir -p "$d"
  for ((f = 1; f <= 1 + u % 5; f++)); do
    head -c $((4096 << ((u * 7 + f * 3) % 10))) /dev/urandom >"$d/F$f.BIN"
  done
  if ((u % 10 == 0)); then printf '%s' "$eicar" >"$d/COUPON.COM"; fi
  add_upload "$work" "$d" "$(printf 'U%05d.ZIP' "$u")"
done
echo "$uploads uploads, $(du -sm "$work/c/UP" | cut -f1) MiB zipped, $sigs generated signatures"
export FILEAREA_DRIVE_C=$work/c FILEAREA_DRIVE_D=$work/d
cd "$work/run"
"$bin/bin/testor" 'd:\work' >/dev/null

# batch LABEL VAR=VALUE...: runbat over the batch with the adapters' settings.
batch() {
  local label=$1 t0 t1 total
  shift
  rm -f problems.lst
  t0=$(now_us)
  env "$@" "$bin/bin/runbat" testfils.bat >"$work/$label.log" 2>&1 ||
    { echo "$label: runbat ended with $?" >&2; tail "$work/$label.log" >&2; exit 1; }
  t1=$(now_us)
  total=$((t1 - t0))
  cp problems.lst "$work/$label.problems"
  echo "$label: $(seconds "$total") s for $uploads uploads, $(per "$total" "$uploads") s an upload," \
    "$(grep -c ' V' problems.lst) infected, $(grep -c ' Z' problems.lst) damaged"
}

t0=$(now_us)
socket=$(bash "$root/scripts/clamd-private.sh" start "$work/clamd" "$work/generated.hdb")
t1=$(now_us)
echo "clamd: loaded in $(seconds $((t1 - t0))) s"
batch clamd FILEAREA_CLAMD_SOCKET="$socket" FILEAREA_CLAMD_CONF="$work/clamd/clamd.conf"
echo "clamd: peak memory $(awk '/VmHWM/ { printf "%.0f MiB", $2 / 1024 }' \
  "/proc/$(cat "$work/clamd/clamd.pid")/status")"
bash "$root/scripts/clamd-private.sh" stop "$work/clamd"
batch clamscan FILEAREA_SCAN_DB="$work/generated.hdb"
batch one-sig FILEAREA_SCAN_DB="$root/sample/eicar.hdb"

for label in clamscan one-sig; do
  cmp -s "$work/clamd.problems" "$work/$label.problems" ||
    { echo "clamd and $label wrote different problems.lst" >&2; exit 1; }
done
