#!/bin/bash
# Writes the sample uploads into the folder DEST:
#   GAME.ZIP      a good archive, its files in folders
#   EDITOR.ZIP    a damaged archive: a good one cut off half-way
#   SAVE100%.ZIP  an archive carrying the standard EICAR antivirus test file
#                 (public test data, not a virus), which eicar.hdb detects
#   OLDTOOL.ZIP   an older, good upload that is listed but not tested again
# Each archive is packed by bsdtar from files dated 1 June 1993, so the same
# bytes come out every time.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: make-uploads.sh DEST" >&2
  exit 2
fi
dest=$1
mkdir -p -- "$dest"
tmp=$(mktemp -d)
trap 'rm -rf -- "$tmp"' EXIT

pack() {  # pack ARCHIVE FOLDER: every file under FOLDER, as a zip archive
  find "$2" -exec touch -h -d '1993-06-01 12:00:00 UTC' {} +
  (cd "$2" && LC_ALL=C bsdtar -c --format zip -f "$1" $(cd "$2" && find . -mindepth 1 -maxdepth 1 | sort))
}

mkdir -p "$tmp/game/DATA/LEVELS"
printf 'GAME v1.0\r\nA game of skill for two players.\r\n' >"$tmp/game/README.TXT"
for i in 1 2 3; do
  printf 'level %s\r\n' "$i" >"$tmp/game/DATA/LEVELS/LEVEL$i.DAT"
done
printf 'sound blaster setup\r\n' >"$tmp/game/DATA/SOUND.CFG"
pack "$tmp/GAME.ZIP" "$tmp/game"
cp "$tmp/GAME.ZIP" "$dest/GAME.ZIP"

mkdir -p "$tmp/editor"
for i in $(seq 1 200); do printf 'editor help line %s\r\n' "$i"; done >"$tmp/editor/EDITOR.DOC"
printf 'editor\r\n' >"$tmp/editor/EDITOR.CFG"
pack "$tmp/EDITOR.ZIP" "$tmp/editor"
size=$(stat -c %s "$tmp/EDITOR.ZIP")
head -c $((size / 2)) "$tmp/EDITOR.ZIP" >"$dest/EDITOR.ZIP"

mkdir -p "$tmp/save"
# The test string is put together here, so that no file of the project
# carries it whole.
printf '%s%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$' 'EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*' \
  >"$tmp/save/COUPON.COM"
printf 'coupons\r\n' >"$tmp/save/COUPONS.TXT"
pack "$tmp/SAVE.ZIP" "$tmp/save"
cp "$tmp/SAVE.ZIP" "$dest/SAVE100%.ZIP"

mkdir -p "$tmp/old"
printf 'disk utility\r\n' >"$tmp/old/OLDTOOL.EXE"
pack "$tmp/OLDTOOL.ZIP" "$tmp/old"
cp "$tmp/OLDTOOL.ZIP" "$dest/OLDTOOL.ZIP"
