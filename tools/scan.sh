#!/bin/bash
# scan DIR: scans DIR and everything in it for viruses with ClamAV's
# clamscan, for the test batch that runbat runs. The signature database is
# ClamAV's default, or the file or folder named by FILEAREA_SCAN_DB.
#
# Exit codes: 0 clean; 1 a virus was found; 2 wrong usage; 126 the scanner
# cannot work (not installed, no signatures, DIR missing, a read error),
# which runbat takes as "the test never ran" and stops. A scanner that
# cannot work never reports a virus.
# scan --self-check: 0 when a freshly written test file (the standard EICAR
# test string) is found and a clean file is not.
set -u
export LC_ALL=C

cannot_work() {
  echo "scan: $*" >&2
  exit 126
}

scanner=$(command -v clamscan) || cannot_work "clamscan is not installed (Debian package clamav)"
options=(--no-summary --infected --recursive)
if [ -n "${FILEAREA_SCAN_DB:-}" ]; then
  options+=("--database=$FILEAREA_SCAN_DB")
fi

# clamscan's own exit code: 0 clean, 1 virus found, others an error.
clam() {
  "$scanner" "${options[@]}" -- "$1"
}

self_check() {
  local tmp infected clean
  tmp=$(mktemp -d) || cannot_work "cannot make a temporary folder"
  mkdir "$tmp/infected" "$tmp/clean"
  # The test string is put together here, so that this script itself
  # carries no signature.
  printf '%s%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$' 'EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*' \
    >"$tmp/infected/eicar.com"
  printf 'a clean file\r\n' >"$tmp/clean/readme.txt"
  clam "$tmp/infected" >/dev/null 2>"$tmp/errors"
  infected=$?
  clam "$tmp/clean" >/dev/null 2>>"$tmp/errors"
  clean=$?
  if [ "$infected" -ne 1 ] || [ "$clean" -ne 0 ]; then
    sed 's/^/scan: /' "$tmp/errors" >&2
    rm -rf -- "$tmp"
    cannot_work "clamscan ($scanner, database ${FILEAREA_SCAN_DB:-the default}) does not" \
      "work: the test file gave $infected (1 expected), a clean file $clean (0 expected)"
  fi
  rm -rf -- "$tmp"
  exit 0
}

if [ $# -eq 1 ] && [ "$1" = "--self-check" ]; then
  self_check
fi
if [ $# -ne 1 ]; then
  echo "usage: scan DIR" >&2
  echo "       scan --self-check" >&2
  exit 2
fi
[ -d "$1" ] || cannot_work "there is no folder $1 to scan"
clam "$1"
rc=$?
case $rc in
  0) exit 0 ;;
  1) exit 1 ;;
  *) cannot_work "clamscan ended with $rc: $1 was not scanned" ;;
esac
