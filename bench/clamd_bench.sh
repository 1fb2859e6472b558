#!/bin/bash
# Scanning UPLOADS unpacked uploads (default 200; a few files of 4 KiB to
# 2 MiB each, every tenth with the EICAR test file) three ways, in one run:
#   clamd      one private clamd loaded once with SIGS generated hash
#              signatures (default 2,000,000), every upload scanned through
#              the clamd client (one process an upload, one connection a file);
#   clamscan   clamscan started for every upload with the same signatures,
#              as the scan adapter does without a daemon;
#   1 sig      clamscan for every upload with the one test signature.
# Prints each batch's time, the time per upload, clamd's load time and peak
# memory, and checks that all three find the same uploads.
#
#   bash bench/clamd_bench.sh [UPLOADS [SIGS]]
set -euo pipefail
uploads=${1:-200}
sigs=${2:-2000000}
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh" g++ clamav clamav-daemon >/dev/null

work=$(mktemp -d)
chmod 755 "$work"  # for the private clamd, which drops to nobody when started by root
trap 'bash "$root/scripts/clamd-private.sh" stop "$work/clamd" >/dev/null 2>&1 || true; rm -rf -- "$work"' EXIT
g++ -std=c++20 -O2 -I"$root" -o "$work/clamd_scan" "$root/bench/clamd_scan.cc" \
  "$root/tools/clamd.cc" "$root/host/socket-posix.cc"

seconds() { date +%s.%N; }
elapsed() { awk -v x="$1" -v y="$2" 'BEGIN { printf "%.2f", y - x }'; }
per() { awk -v t="$1" -v n="$2" 'BEGIN { printf "%.3f", t / n }'; }

# The signatures: SIGS made-up MD5 hashes and the test file's own.
awk -v n="$sigs" 'BEGIN { srand(12)
  for (i = 0; i < n; i++)
    printf "%08x%08x%08x%08x:%d:Bench.Generated.%d\n", int(rand() * 4294967296),
      int(rand() * 4294967296), i, int(rand() * 4294967296), 1000 + i % 100000, i }' \
  >"$work/generated.hdb"
cat "$root/sample/eicar.hdb" >>"$work/generated.hdb"
eicar='X5O!P%@AP[4\PZX54(P^)7CC)7}$'
eicar+='EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*'

# The uploads, unpacked: 1 to 5 files each of random bytes.
for ((u = 1; u <= uploads; u++)); do
  d=$work/up/U$u
  mkdir -p "$d"
  files=$((1 + u % 5))
  for ((f = 1; f <= files; f++)); do
    head -c $((4096 << ((u * 7 + f * 3) % 10))) /dev/urandom >"$d/F$f.BIN"
  done
  if ((u % 10 == 0)); then printf '%s' "$eicar" >"$d/COUPON.COM"; fi
done
echo "$uploads uploads, $(du -sm "$work/up" | cut -f1) MiB, $sigs generated signatures"

# each LABEL COMMAND...: runs COMMAND DIR for every upload; notes which found.
each() {
  local label=$1 t0 t1 rc
  shift
  : >"$work/$label.found"
  t0=$(seconds)
  for ((u = 1; u <= uploads; u++)); do
    rc=0
    "$@" "$work/up/U$u" >/dev/null || rc=$?
    case $rc in
      0) ;;
      1) echo "U$u" >>"$work/$label.found" ;;
      *) echo "$label: upload U$u ended with $rc" >&2; exit 1 ;;
    esac
  done
  t1=$(seconds)
  total=$(elapsed "$t0" "$t1")
  echo "$label: $total s for $uploads uploads, $(per "$total" "$uploads") s an upload," \
    "$(wc -l <"$work/$label.found") found"
}

t0=$(seconds)
socket=$(bash "$root/scripts/clamd-private.sh" start "$work/clamd" "$work/generated.hdb")
t1=$(seconds)
pid=$(cat "$work/clamd/clamd.pid")
echo "clamd: loaded in $(elapsed "$t0" "$t1") s"
each clamd "$work/clamd_scan" "$socket"
echo "clamd: peak memory $(awk '/VmHWM/ { printf "%.0f MiB", $2 / 1024 }' "/proc/$pid/status")"
bash "$root/scripts/clamd-private.sh" stop "$work/clamd"

clamscan=(clamscan --no-summary --infected --recursive)
each clamscan "${clamscan[@]}" --database="$work/generated.hdb"
each one-sig "${clamscan[@]}" --database="$root/sample/eicar.hdb"

for label in clamscan one-sig; do
  cmp -s "$work/clamd.found" "$work/$label.found" ||
    { echo "clamd and $label found different uploads" >&2; exit 1; }
done
