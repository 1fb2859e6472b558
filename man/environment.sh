#!/bin/bash
# environment.sh MANDIR NAME=PROGRAM...: every FILEAREA_ variable a command
# can read is named in its --help text and in its man page.
#
# What a command can read is taken from the built program itself: each
# FILEAREA_ name compiled into it (the names it asks the environment for,
# and the keys filearea-check reads from its configuration and hands on in
# the programs' environment). A name that ends in "_" is the stem of a
# family (FILEAREA_DRIVE_ for the drive letters) and is documented as
# STEMX. The man pages of NAME are MANDIR/NAME.* (filearea-check's own
# page and that of its configuration file), read as groff renders them.
set -euo pipefail
command -v groff >/dev/null || { echo "groff is missing (Debian package groff-base)" >&2; exit 1; }
mandir=$1
shift
failed=0
for pair in "$@"; do
  name=${pair%%=*} exe=${pair#*=}
  mapfile -t vars < <(grep -aoE 'FILEAREA_[A-Z0-9_]+' -- "$exe" | sed 's/_$/_X/' | sort -u)
  if [ ${#vars[@]} -eq 0 ]; then
    continue
  fi
  help=$("$exe" --help)
  pages=("$mandir/$name".*)
  [ -f "${pages[0]}" ] || { echo "$name: no man page in $mandir" >&2; failed=1; continue; }
  text=$(for page in "${pages[@]}"; do groff -man -Tutf8 -P-cbou -rLL=2000n -rHY=0 "$page"; done)
  for var in "${vars[@]}"; do
    if ! grep -qw -- "$var" <<<"$help"; then
      echo "$name: $var is read but not named by $name --help" >&2
      failed=1
    fi
    if ! grep -qw -- "$var" <<<"$text"; then
      echo "$name: $var is read but not named in ${pages[*]##*/}" >&2
      failed=1
    fi
  done
  echo "$name: ${vars[*]}"
done
exit "$failed"
