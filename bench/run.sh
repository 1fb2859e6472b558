#!/bin/bash
# Every benchmark against its baseline, TESTOR, FLAGOR and STAMPOR at three
# sizes each, from one release build. The lines they print replace the
# "Latest run" section of bench/README.md.
# Usage: bench/run.sh [SIZES...] (default 10000 100000 1000000)
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"
cd "$root"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000 1000000)
bash scripts/deps.sh cmake ninja-build g++ zlib1g-dev time
build_preset release

out=$(mktemp)
trap 'rm -f "$out"' EXIT
for bench in testor flagor stampor; do
  for n in "${sizes[@]}"; do
    echo "== $bench $n" | tee -a "$out"
    bash "bench/${bench}_bench.sh" "$n" | tee -a "$out"
  done
done
echo "== runbat" | tee -a "$out"
bash bench/runbat_bench.sh | tee -a "$out"  # its sizes are its own

{
  sed '/^## Latest run/,$d' bench/README.md
  echo "## Latest run"
  echo
  echo "$(date -u +%Y-%m-%d), $(nproc) cores, \`bash bench/run.sh ${sizes[*]}\`:"
  echo
  echo '```'
  cat "$out"
  echo '```'
} > bench/README.md.new
mv bench/README.md.new bench/README.md
