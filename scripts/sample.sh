#!/bin/bash
# The main job on the bundled sample: TESTOR turns the sample upload list
# into the test batch, in a scratch copy of the sample.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build g++
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r sample/uploads/. "$work"/
cd "$work"
echo "testfils.lst:"
cat testfils.lst
echo
echo "$ testor d:\\work"
"$root/build/release/testor/testor" 'd:\work'
echo "testfils.bat:"
cat testfils.bat
