#!/bin/bash
# The main job on the bundled sample, in a scratch copy of it: TESTOR turns
# the upload list into the test batch, runbat runs the batch (unpacking each
# upload with pkunzip and scanning it with scan), FLAGOR marks the failed
# uploads in the directory list and deletes them, STAMPOR stamps the files
# left with their list dates and writes the reconciled list.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build g++ libarchive-tools clamav clamav-daemon
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
root=$(pwd)
bin=$root/build/release
for program in testor/testor tools/runbat flagor/flagor stampor/stampor; do
  if [ ! -x "$bin/$program" ]; then
    echo "$bin/$program was not built: this build lacks ${program%%/*}" >&2
    exit 1
  fi
done

work=$(mktemp -d)
chmod 755 "$work"  # the private clamd drops to nobody when started by root
trap 'bash "$root/scripts/clamd-private.sh" stop "$work/clamd" >/dev/null; rm -rf -- "$work"' EXIT
mkdir -p "$work/c/UPLOADS" "$work/d/WORK" "$work/run"
cp sample/FILES.BBS "$work/c/UPLOADS/"
bash sample/make-uploads.sh "$work/c/UPLOADS"
cp sample/y "$work/c/y"
cp sample/testfils.lst "$work/run/"
export FILEAREA_DRIVE_C=$work/c FILEAREA_DRIVE_D=$work/d
export FILEAREA_SCAN_DB=${FILEAREA_SCAN_DB:-$root/sample/eicar.hdb}
export PATH=$bin/tools:$PATH
# A clamd of the sample's own, with the sample's signature, never the
# system's service.
FILEAREA_CLAMD_SOCKET=$(bash "$root/scripts/clamd-private.sh" start "$work/clamd" "$FILEAREA_SCAN_DB")
export FILEAREA_CLAMD_SOCKET
cd "$work/run"

# DOS text on this console: CR LF to LF, the PC character set to UTF-8.
show() { tr -d '\r' <"$1" | iconv -f CP437 -t UTF-8; }
uploads() { (cd "$work/c/UPLOADS" && ls -1 -- *.ZIP); }

echo "== C:\\UPLOADS\\FILES.BBS before"
show "$work/c/UPLOADS/FILES.BBS"
echo "== uploads before"
uploads | tee "$work/before"
echo "== testfils.lst"
show testfils.lst

echo
echo "\$ testor d:\\work"
"$bin/testor/testor" 'd:\work'
echo "\$ runbat testfils.bat"
runbat testfils.bat
if [ -f problems.lst ]; then
  echo "== problems.lst"
  show problems.lst
fi
echo "\$ flagor c:\\uploads\\files.bbs c:\\uploads c:\\uploads\\files.tmp"
"$bin/flagor/flagor" 'c:\uploads\files.bbs' 'c:\uploads' 'c:\uploads\files.tmp' </dev/null
echo "\$ stampor c:\\uploads\\files.bbs c:\\uploads c:\\uploads\\files.new"
"$bin/stampor/stampor" 'c:\uploads\files.bbs' 'c:\uploads' 'c:\uploads\files.new' </dev/null

echo
echo "== C:\\UPLOADS\\FILES.NEW after (the list STAMPOR wrote)"
show "$work/c/UPLOADS/FILES.NEW"
echo "== uploads after, with their dates"
(cd "$work/c/UPLOADS" && TZ=UTC ls -l --time-style=+%Y-%m-%d -- *.ZIP | awk '{print $6, $7}')
echo "== uploads removed"
uploads >"$work/after"
comm -23 "$work/before" "$work/after"
