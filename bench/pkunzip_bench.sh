#!/bin/bash
# pkunzip against `unzip -qq` on the uploads of an old file area: COUNT
# generated zips (bench/make-old-area.py: 5 to 300 KB, 5 to 40 members,
# deflated with some stored, imploded and shrunk), each unpacked once into
# an empty folder of its own by each side, both in one run, ROUNDS rounds
# in turn (the best of each counts). pkunzip checks the structure, writes
# every member (its own zlib for the stored and deflated ones, unzip for
# the rest) and looks into each file for an archive; `unzip -qq` only
# unpacks. Fails unless both write the same bytes, and unless pkunzip
# passes every upload.
#
#   bash bench/pkunzip_bench.sh [COUNT [ROUNDS]]     (default 800 3)
set -euo pipefail
count=${1:-800}
rounds=${2:-3}
. "$(dirname "$0")/../scripts/lib.sh"
bash "$root/scripts/deps.sh" cmake ninja-build g++ zlib1g-dev unzip python3 >/dev/null
build_preset release adapters
pkunzip=$root/build/release/lib/filearea/pkunzip

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
python3 "$root/bench/make-old-area.py" "$work/area" "$count" >"$work/methods"
echo "$count uploads, $(du -sk "$work/area" | cut -f1) KiB: $(cat "$work/methods")"
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"

# Each side unpacks every upload into a fresh folder of its own; the
# folders are made before and removed after the clock.
run_side() {
  local side=$1 dir=$work/$1 z n
  rm -rf "$dir"
  mkdir -p "$dir"
  for z in "$work"/area/*.ZIP; do mkdir "$dir/${z##*/}"; done
  local t0=$EPOCHREALTIME
  if [ "$side" = pkunzip ]; then
    for z in "$work"/area/*.ZIP; do
      "$pkunzip" "$z" "$dir/${z##*/}" || { echo "pkunzip failed on $z" >&2; exit 1; }
    done
  else
    for z in "$work"/area/*.ZIP; do unzip -qq "$z" -d "$dir/${z##*/}"; done
  fi
  local t1=$EPOCHREALTIME
  echo $(( ${t1/./} - ${t0/./} ))
}

best_p= best_u=
for ((r = 0; r < rounds; r++)); do
  tp=$(run_side pkunzip)
  tu=$(run_side unzip)
  [ -z "$best_p" ] || [ "$tp" -lt "$best_p" ] && best_p=$tp
  [ -z "$best_u" ] || [ "$tu" -lt "$best_u" ] && best_u=$tu
done

# The same bytes: every file of each upload, folders flattened on both sides.
(cd "$work/pkunzip" && find . -type f -exec cksum {} + | awk '{print $1, $2}' | sort) >"$work/p.sums"
(cd "$work/unzip" && find . -type f -exec cksum {} + | awk '{print $1, $2}' | sort) >"$work/u.sums"
if ! cmp -s "$work/p.sums" "$work/u.sums"; then
  echo "pkunzip and unzip wrote different bytes" >&2
  exit 1
fi
echo "pkunzip:   $(seconds "$best_p") s ($(per "$best_p" "$count") s an upload)"
echo "unzip -qq: $(seconds "$best_u") s ($(per "$best_u" "$count") s an upload)"
echo "pkunzip / unzip -qq: $(ratio "$best_p" "$best_u") (bar: 1.00), best of $rounds rounds"
