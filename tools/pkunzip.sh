#!/bin/bash
# pkunzip ARCHIVE DIR: unpacks ARCHIVE into DIR with its folders flattened
# (every file lands directly in DIR), for the test batch that runbat runs.
# The unpacker is libarchive's bsdtar, which reads zip and the other archive
# formats of a file area (lzh, arj, rar, 7z, cab, tar...).
#
# Exit codes: 0 unpacked; 1 the archive is damaged, cannot be read, is
# empty, or holds a name that leads out of its folder (..); 2 wrong usage;
# 126 this tool cannot work here (no bsdtar, DIR cannot be made), which
# runbat takes as "the test never ran" and stops.
# pkunzip --self-check: 0 when packing and unpacking a small archive works.
set -u
export LC_ALL=C

cannot_work() {
  echo "pkunzip: $*" >&2
  exit 126
}

unpacker=$(command -v bsdtar) || cannot_work "bsdtar is not installed (Debian package libarchive-tools)"

# Moves every regular file under $1 into $2. A name that is already taken
# gets .1, .2... appended, so that no file of the archive hides another
# from the scanner. Links, devices and folders are left behind.
flatten() {
  local from=$1 to=$2 path base target n
  while IFS= read -r -d '' path; do
    base=${path##*/}
    target=$to/$base
    n=0
    while [ -e "$target" ] || [ -L "$target" ]; do
      n=$((n + 1))
      target=$to/$base.$n
    done
    mv -f -- "$path" "$target" || return 1
  done < <(find "$from" -type f -print0)
}

unpack() {
  local archive=$1 dir=$2 work rc
  if [ ! -f "$archive" ] || [ ! -r "$archive" ]; then
    echo "pkunzip: cannot read $archive" >&2
    return 1
  fi
  if [ ! -s "$archive" ]; then
    echo "pkunzip: $archive is empty" >&2
    return 1
  fi
  mkdir -p -- "$dir" 2>/dev/null || cannot_work "cannot make the folder $dir"
  work=$(mktemp -d "$dir/.pkunzip.XXXXXX") || cannot_work "cannot make a folder in $dir"
  # bsdtar refuses names with .. and strips a leading /, so nothing lands
  # outside the private folder; --no-same-owner and -m keep the files
  # ours and dated now.
  "$unpacker" -x -m --no-same-owner --no-same-permissions -f "$archive" -C "$work"
  rc=$?
  chmod -R u+rwX -- "$work" 2>/dev/null
  if [ "$rc" -eq 0 ]; then
    flatten "$work" "$dir" || { rm -rf -- "$work"; cannot_work "cannot move files into $dir"; }
  fi
  rm -rf -- "$work"
  if [ "$rc" -ne 0 ]; then
    echo "pkunzip: $archive is damaged or cannot be unpacked" >&2
    return 1
  fi
  return 0
}

self_check() {
  local tmp rc
  tmp=$(mktemp -d) || cannot_work "cannot make a temporary folder"
  mkdir -p "$tmp/in/sub" && printf 'self-check\r\n' >"$tmp/in/sub/probe.txt" &&
    (cd "$tmp/in" && "$unpacker" -c --format zip -f "$tmp/probe.zip" sub) 2>/dev/null
  rc=$?
  if [ "$rc" -eq 0 ]; then
    unpack "$tmp/probe.zip" "$tmp/out" 2>/dev/null && [ -f "$tmp/out/probe.txt" ] &&
      cmp -s "$tmp/in/sub/probe.txt" "$tmp/out/probe.txt"
    rc=$?
  fi
  rm -rf -- "$tmp"
  [ "$rc" -eq 0 ] || cannot_work "bsdtar ($unpacker) does not pack and unpack a zip archive"
  exit 0
}

if [ $# -eq 1 ] && [ "$1" = "--self-check" ]; then
  self_check
fi
if [ $# -ne 2 ]; then
  echo "usage: pkunzip ARCHIVE DIR" >&2
  echo "       pkunzip --self-check" >&2
  exit 2
fi
unpack "$1" "$2"
exit $?
