#!/bin/bash
# A short run of every libFuzzer target, each starting from its seed corpus
# in fuzz/corpus/. A target that finds a failing input stops the script; the
# input is left in build/fuzz/artifacts/ and belongs, once fixed, in the
# target's corpus folder, where the ordinary test run replays it.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] (default 6)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
cd "$root"
seconds=${1:-6}
bash scripts/deps.sh --for fuzz
build_preset -v fuzz fuzzers
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=${TMPDIR:-/dev/shm}
[ -d "$TMPDIR" ] && [ -w "$TMPDIR" ] || export TMPDIR=/tmp
# The targets run JOBS at a time (default: the number of cores), each on
# one core.
run_target() {
  local target=$1 name=${1##*/fuzz_}
  mkdir -p "$scratch/$name"
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$artifacts/$name-" "$scratch/$name" "fuzz/corpus/$name" \
       >"$scratch/$name.log" 2>&1; then
    echo "fuzz $name: $(grep -E '^Done' "$scratch/$name.log" | tail -1)"
  else
    echo "fuzz $name: FAILED" >&2
    tail -30 "$scratch/$name.log" >&2
    return 1
  fi
}
status=0
running=0
for target in build/fuzz/fuzz/fuzz_*; do
  if [ "$running" -ge "${JOBS:-$(nproc)}" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
