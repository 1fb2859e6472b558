#!/bin/sh
# check.sh PAGE: renders the man page PAGE with every groff warning on and
# fails when there is any warning or error.
set -u
command -v groff >/dev/null || { echo "groff is missing (Debian package groff-base)" >&2; exit 1; }
out=$(groff -man -ww -z "$1" 2>&1)
status=$?
if [ "$status" -ne 0 ] || [ -n "$out" ]; then
  printf '%s\n' "$out" >&2
  echo "$1: groff reports the above (exit code $status)" >&2
  exit 1
fi
