#!/bin/bash
# Builds and runs every test: an optimised build whose warnings are errors,
# then the same tests under the address and undefined-behaviour sanitizers,
# then a short run of every fuzz target.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
cd "$root"
bash scripts/deps.sh cmake ninja-build g++ libgtest-dev libarchive-tools clamav clamav-daemon groff-base \
  dpkg-dev lintian unzip 7zip lhasa arj gcab python3

for preset in ci asan; do
  echo "== $preset build"
  build_preset -v "$preset"
  echo "== $preset tests"
  ctest --preset "$preset" -j "${JOBS:-$(nproc)}"
done

echo "== fuzz"
bash scripts/fuzz.sh 6
