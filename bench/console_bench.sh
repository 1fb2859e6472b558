#!/bin/bash
# STAMPOR on a console of Windows, under Wine: a list of LINES file lines,
# each with a line of box characters, run on a pseudo console of Wine's in
# code pages 437, 850 and 65001 (through the test programs' console runner,
# host/testing), against the same run with standard output to a file.
# Prints the best wall time of RUNS runs of each and the progress row as the
# screen shows it at the end.
#
#   bash bench/console_bench.sh [LINES] [RUNS]     (defaults 1000 and 3)
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"
cd "$root"
lines=${1:-1000}
runs=${2:-3}

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
[ -x "$wine" ] || { echo "no Wine (Debian package wine64)" >&2; exit 1; }
cmake --preset windows >/dev/null
cmake --build --preset windows --target stampor stampor_test >/dev/null
stampor=$PWD/build/windows/stampor/stampor.exe
runner=$PWD/build/windows/stampor/stampor_test.exe
export WINEPREFIX=$PWD/build/windows/wine-prefix WINEDEBUG=-all

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files"
awk -v n="$lines" 'BEGIN {
  for (i = 1; i <= n; i++)
    printf "F%07d.ZIP      12345 06-15-93  \332\304\304\302\304\277 \311\315\321\315\273 upload %d\r\n", i, i
}' >"$work/list.bbs"
cd "$work"

quiet() { "$@" >/dev/null; }
to_file() { "$@" >out.txt; }
best_us "$runs" t_file to_file "$wine" "$stampor" list.bbs files new.bbs
echo "redirected to a file: $(seconds "$t_file") s"
for cp in 437 850 65001; do
  best_us "$runs" t quiet "$wine" "$runner" --run-on-console "$cp" "$stampor" list.bbs files new.bbs
  row=$("$wine" "$runner" --run-on-console "$cp" "$stampor" list.bbs files new.bbs | sed -n 20p | tr -d '\r')
  echo "console, code page $cp: $(seconds "$t") s, row 20: $row"
done
