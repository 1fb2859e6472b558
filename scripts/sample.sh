#!/bin/bash
# The nightly check on the bundled sample, in a scratch copy of it, as one
# command: filearea-check with the sample's configuration
# (sample/filearea-check.conf) runs TESTOR (the test batch), runbat (every
# upload unpacked with pkunzip and scanned with scan), FLAGOR (the failed
# uploads marked in the directory list and deleted) and STAMPOR (the files
# left stamped with their list dates, the reconciled list written).
set -euo pipefail
. "$(dirname "$0")/lib.sh"
cd "$root"
bash scripts/deps.sh cmake ninja-build g++ zlib1g-dev libarchive-tools clamav clamav-daemon
build_preset release
bin=$root/build/release/bin
for program in filearea-check testor runbat flagor stampor; do
  if [ ! -x "$bin/$program" ]; then
    echo "$bin/$program was not built" >&2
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
export FILEAREA_SCAN_DB=${FILEAREA_SCAN_DB:-$root/sample/eicar.hdb}
# A clamd of the sample's own, with the sample's signature, never the
# system's service.
FILEAREA_CLAMD_SOCKET=$(bash "$root/scripts/clamd-private.sh" start "$work/clamd" "$FILEAREA_SCAN_DB")
export FILEAREA_CLAMD_SOCKET FILEAREA_CLAMD_CONF=$work/clamd/clamd.conf
cd "$work"

# DOS text on this console: CR LF to LF, the PC character set to UTF-8.
show() { tr -d '\r' <"$1" | iconv -f CP437 -t UTF-8; }
uploads() { (cd "$work/c/UPLOADS" && ls -1 -- *.ZIP); }

echo "== C:\\UPLOADS\\FILES.BBS before"
show c/UPLOADS/FILES.BBS
echo "== uploads before"
uploads | tee "$work/before"
echo "== testfils.lst"
show run/testfils.lst
echo "== sample/filearea-check.conf"
grep -v '^#' "$root/sample/filearea-check.conf"

echo
echo "\$ filearea-check sample/filearea-check.conf"
status=0
"$bin/filearea-check" "$root/sample/filearea-check.conf" || status=$?
echo "(exit code $status)"
if [ -f run/problems.lst ]; then
  echo "== problems.lst"
  show run/problems.lst
fi

echo
echo "== C:\\UPLOADS\\FILES.NEW after (the list STAMPOR wrote)"
show c/UPLOADS/FILES.NEW
echo "== uploads after, with their dates"
(cd c/UPLOADS && TZ=UTC ls -l --time-style=+%Y-%m-%d -- *.ZIP | awk '{print $6, $7}')
echo "== uploads removed"
uploads >"$work/after"
comm -23 "$work/before" "$work/after"
exit "$status"
