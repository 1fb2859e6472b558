#!/bin/bash
# Builds and runs every test: an optimised build whose warnings are errors,
# then the same tests under the address and undefined-behaviour sanitizers,
# then a short run of every fuzz target, then the Windows build (mingw-w64)
# with its tests under Wine.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
cd "$root"
bash scripts/deps.sh cmake ninja-build g++ libgtest-dev zlib1g-dev libz-mingw-w64-dev zip libarchive-tools clamav clamav-daemon groff-base \
  dpkg-dev lintian unzip 7zip lhasa arj gcab python3 mingw-w64 wine64

for preset in ci asan; do
  echo "== $preset build"
  build_preset -v "$preset"
  echo "== $preset tests"
  ctest --preset "$preset" -j "${JOBS:-$(nproc)}"
done

echo "== fuzz"
bash scripts/fuzz.sh 6

if command -v x86_64-w64-mingw32-g++-posix >/dev/null &&
   { [ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null || command -v wine >/dev/null; }; then
  echo "== windows build"
  build_preset -v windows
  echo "== windows tests (under Wine)"
  # Wine's programs spend much of their time waiting on its server: twice
  # as many at once as there are cores keeps the cores busy.
  ctest --preset windows -j "$((2 * ${JOBS:-$(nproc)}))"
else
  echo "== windows: skipped, mingw-w64 or Wine is missing"
fi
