#!/bin/bash
# Builds and runs every test: an optimised build whose warnings are errors,
# then the same tests under the address and undefined-behaviour sanitizers,
# then a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build g++ libgtest-dev libarchive-tools clamav clamav-daemon groff-base \
  dpkg-dev lintian unzip 7zip lhasa arj gcab python3
jobs=$(nproc)

for preset in ci asan; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset tests"
  ctest --preset "$preset" -j "$jobs"
done

echo "== fuzz"
bash scripts/fuzz.sh 6
