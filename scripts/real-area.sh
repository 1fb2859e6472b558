#!/bin/bash
# The whole night over a real file area of the DOS years: the uploads of
# ../shared/real-area (beside the repository's top folder; FILEAREA_REAL_AREA
# names another folder), every one sound, in a scratch copy.
#
#  1. The uploads with a directory list in the fixed columns, written here
#     from the folder (each upload's date and description taken from the
#     area's own list where it has a line): filearea-check on a
#     configuration of its own, the test signature only (sample/eicar.hdb),
#     through a private clamd when clamd is installed, else clamscan. It
#     must test every upload and call none damaged, infected or left out;
#     nothing may be marked, deleted or moved, and every upload must carry
#     its list date afterwards (an upload that no tool here unpacks whole
#     is untested instead, and named: exit code 3, nothing done to it);
#     but one whose name begins with a digit
#     (2ALL.ZIP) keeps its own date, since only a line that begins with a
#     capital letter is a file's line to STAMPOR.
#  2. The area's own list, which is not in the fixed columns, in the place
#     of that list: the night must name it and refuse, and every file must
#     be as it was.
#
# When the folder is not there, it says so in one line and passes.
#   bash scripts/real-area.sh
set -euo pipefail
. "$(dirname "$0")/lib.sh"
cd "$root"

real_area_folder
if [ -z "$real_area" ]; then
  echo "real area: no folder ${FILEAREA_REAL_AREA:-../shared/real-area} (FILEAREA_REAL_AREA names another); skipped"
  exit 0
fi
area=$real_area
start=$(now_us)

bash scripts/deps.sh --for build tools area >/dev/null
build_preset release commands adapters
bin=$root/build/release/bin

work=$(mktemp -d)
chmod 755 "$work"  # the private clamd drops to nobody when started by root
clamd_dir=$work/clamd
cleanup() {
  [ -d "$clamd_dir" ] && bash "$root/scripts/clamd-private.sh" stop "$clamd_dir" >/dev/null 2>&1 || true
  rm -rf -- "$work"
}
trap cleanup EXIT
mkdir -p "$work/c/AREA" "$work/d/WORK" "$work/run"
printf 'y\r\n' >"$work/c/Y"
# The uploads: every file of the folder but its list and the collection's
# own papers (README*, LICENSE*, *.md).
uploads=()
for f in "$area"/*; do
  n=${f##*/}
  [ -f "$f" ] || continue
  case ${n^^} in FILES.BBS | README* | LICENSE* | *.MD) continue ;; esac
  uploads+=("$f")
done
if [ ${#uploads[@]} -eq 0 ]; then
  echo "real area: $area holds no uploads" >&2
  exit 1
fi
# Writable, as an operator's uploads are (STAMPOR leaves a read-only file
# alone), with their own dates.
cp --preserve=timestamps -- "${uploads[@]}" "$work/c/AREA/"
chmod u+w "$work"/c/AREA/*
count=${#uploads[@]}

# The fixed-column list and the upload list, from the folder; the dates and
# descriptions from the area's own list (NAME  MM/DD/YYYY HH:MM PM  SIZE
# Bytes, then the description on lines indented by 33 blanks). An upload it
# does not name keeps its file's date, and gets a description saying so.
export TZ=UTC
python3 - "$area" "$work/c/AREA" "$work/run/testfils.lst" "$work/dates" <<'EOF'
import os, re, sys, time
area, folder, upload_list, dates_out = sys.argv[1:5]
listed = {}
own = os.path.join(area, "FILES.BBS")
if os.path.exists(own):
    current = None
    with open(own, "rb") as f:
        for raw in f:
            line = raw.rstrip(b"\r\n")
            m = re.match(rb"^(\S+)\s+(\d\d)/(\d\d)/\d\d(\d\d)\s", line)
            if m:
                current = m.group(1).upper()
                listed[current] = [b"%s-%s-%s" % (m.group(2), m.group(3), m.group(4)), []]
            elif current and line.startswith(b" " * 33) and line.strip():
                listed[current][1].append(line.strip())
def plain(text):
    return bytes(c if 0x20 <= c != 0x7F else 0x3F for c in text)[:45]
lines, names, dates = [b"=====  a real area of the DOS years, in the fixed columns  =====", b""], [], []
for name in sorted(os.listdir(folder), key=str.upper):
    upper = name.upper().encode()
    st = os.stat(os.path.join(folder, name))
    date, text = listed.get(upper, [time.strftime("%m-%d-%y", time.gmtime(st.st_mtime)).encode(),
                                     [b"not on the area's own list"]])
    text = text or [b"no description"]
    lines.append(b"%-12s%10d %s  %s" % (upper, st.st_size, date, plain(text[0])))
    lines += [b" " * 31 + b"| " + plain(t) for t in text[1:3]]
    names.append(b"C:\\AREA\\" + upper)
    own = time.strftime("%m-%d-%y", time.gmtime(st.st_mtime)).encode()
    dates.append(b"%s %s" % (name.encode(), date if b"A" <= upper[:1] <= b"Z" else own))
with open(os.path.join(folder, "FILES.BBS"), "wb") as f:
    f.write(b"".join(l + b"\r\n" for l in lines))
with open(upload_list, "wb") as f:
    f.write(b"".join(n + b"\r\n" for n in names))
with open(dates_out, "wb") as f:
    f.write(b"".join(d + b"\n" for d in dates))
EOF

conf=$work/area.conf
cat >"$conf" <<EOF
FILEAREA_DRIVE_C=$work/c
FILEAREA_DRIVE_D=$work/d
FILEAREA_RUN_DIR=$work/run
FILEAREA_WORK='d:\\work'
FILEAREA_DIRFILE='c:\\area\\files.bbs'
FILEAREA_DIRPATH='c:\\area'
FILEAREA_TEMPDIRFILE='c:\\area\\files.tmp'
FILEAREA_NEW_LIST='c:\\area\\files.new'
FILEAREA_REPLACE_LIST=no
EOF
export FILEAREA_SCAN_DB=$root/sample/eicar.hdb
scanner=clamscan
if command -v clamd >/dev/null || [ -x /usr/sbin/clamd ]; then
  FILEAREA_CLAMD_SOCKET=$(bash scripts/clamd-private.sh start "$clamd_dir" "$FILEAREA_SCAN_DB" | head -1)
  export FILEAREA_CLAMD_SOCKET FILEAREA_CLAMD_CONF=$clamd_dir/clamd.conf
  scanner="a private clamd"
else
  clamd_dir=
fi
echo "real area: $count uploads of $area, $(du -sk "$work/c/AREA" | cut -f1) KiB; scanner: $scanner"

# Every file of the scratch area: its name, size, time and digest.
manifest() { (cd "$work/c" && find . -type f -printf '%P %s %T@ ' -exec md5sum {} \; | sort); }
failed=()
fail() { failed+=("$1"); echo "real area: FAILED: $1" >&2; }

# --- 1. The uploads, in a fixed-column list.
stamped=$(grep -c -i '^[a-z]' "$work/dates")
cp "$work/c/AREA/FILES.BBS" "$work/list-before"
manifest | grep -v '^AREA/FILES\.' >"$work/before"
t=$(now_us)
status=0
(cd "$work" && "$bin/filearea-check" "$conf") >"$work/night.out" 2>"$work/night.log" || status=$?
took=$(($(now_us) - t))
summary=$(tail -1 "$work/night.out")
echo "$summary"
echo "   (the night: $(seconds "$took") s, exit code $status)"
# An upload that no tool here unpacks whole (an inner archive of a format
# or a method whose only tools here have a gap for it) is untested: no
# verdict on it, nothing done to it, the night's exit code 3. Each must be
# one that pkunzip's verdict line calls untested, and is named.
untested=$(cat "$work"/run/testfils-*.ver 2>/dev/null | awk -F'\t' '$1 == "verdict" && $4 == "untested"' || true)
n_untested=$(printf '%s' "$untested" | grep -c . || true)
if [ "$n_untested" -gt 0 ]; then
  echo "   $n_untested uploads untested, each as pkunzip's verdict line says:"
  printf '%s\n' "$untested" | awk -F'\t' '{ n = $3; sub(/.*\//, "", n); print "     " n ": " substr($8, 1, 160) }'
fi
[ "$status" -eq 0 ] || { [ "$status" -eq 3 ] && [ "$n_untested" -gt 0 ]; } ||
  fail "filearea-check ended with exit code $status"
want="filearea-check: $count uploads tested, 0 damaged, 0 infected, 0 deleted, $n_untested left out untested; $stamped files stamped"
[ "$summary" = "$want" ] || fail "the summary is not: $want"
if [ -s "$work/run/problems.lst" ]; then
  fail "problems.lst names $(grep -c . "$work/run/problems.lst") uploads:"
  # Each with what pkunzip said of it in the batch's log.
  tr -d '\r' <"$work/run/problems.lst" | while read -r path code; do
    name=${path##*\\}
    why=$(tr -d '\r' <"$work/run/runbat.out" 2>/dev/null | grep -F -i -- "$name" | grep -v '^pkunzip .*\\' |
          grep -i 'pkunzip' | head -1 | cut -c1-200 || true)
    echo "  $name $code  ${why:-}"
  done
fi
cmp -s "$work/list-before" "$work/c/AREA/FILES.BBS" || fail "FILES.BBS was changed (a line marked)"
manifest | grep -v '^AREA/FILES\.' | awk '{print $1, $2, $4}' >"$work/after"
awk '{print $1, $2, $4}' "$work/before" | diff - "$work/after" >"$work/diff" ||
  { fail "uploads deleted, moved or changed:"; head -30 "$work/diff" >&2; }
# Every upload carries its list date (or its own, above).
wrong=0
while read -r name date; do
  [ -e "$work/c/AREA/$name" ] || continue
  have=$(date -u -r "$work/c/AREA/$name" +%m-%d-%y)
  if [ "$have" != "$date" ]; then
    wrong=$((wrong + 1))
    [ "$wrong" -le 10 ] && echo "  $name: dated $have, listed $date" >&2
  fi
done <"$work/dates"
[ "$wrong" -eq 0 ] || fail "$wrong uploads do not carry their list date"
if [ ${#failed[@]} -ne 0 ]; then
  echo "== the night's log (last 20 lines)"
  tail -20 "$work/night.log"
fi

# --- 2. The area's own list, in a layout of its own.
if [ -f "$area/FILES.BBS" ]; then
  cp "$area/FILES.BBS" "$work/c/AREA/FILES.BBS"
  rm -f "$work/c/AREA/FILES.NEW" "$work/c/AREA/FILES.TMP"
  python3 - "$work/c/AREA" "$work/run/testfils.lst" <<'EOF'
import os, sys
names = sorted((n for n in os.listdir(sys.argv[1]) if n.upper() != "FILES.BBS"), key=str.upper)
with open(sys.argv[2], "wb") as f:
    f.write(b"".join(b"C:\\AREA\\" + n.upper().encode() + b"\r\n" for n in names))
EOF
  rm -f "$work/run/problems.lst"
  manifest >"$work/before2"
  cp "$work/run/testfils.lst" "$work/testfils-before"
  t=$(now_us)
  status=0
  (cd "$work" && "$bin/filearea-check" "$conf") >"$work/night2.out" 2>"$work/night2.log" || status=$?
  took=$(($(now_us) - t))
  echo "$(tail -1 "$work/night2.out")"
  echo "   (the area's own list: $(seconds "$took") s, exit code $status)"
  named=$(grep -i -m1 'files\.bbs' "$work/night2.log" || true)
  echo "   ${named:0:200}"
  [ "$status" -eq 1 ] || fail "with the area's own list the night ended with exit code $status, not 1"
  [ -n "$named" ] || fail "with the area's own list the night's log does not name FILES.BBS"
  manifest | diff "$work/before2" - >"$work/diff2" ||
    { fail "with the area's own list files were changed:"; head -20 "$work/diff2" >&2; }
  cmp -s "$work/testfils-before" "$work/run/testfils.lst" || fail "testfils.lst was moved or changed"
  [ ! -e "$work/run/problems.lst" ] || fail "with the area's own list a problems.lst was written"
fi

echo "   (the stage: $(seconds $(($(now_us) - start))) s)"
if [ ${#failed[@]} -ne 0 ]; then
  echo "real area: ${#failed[@]} checks failed" >&2
  exit 1
fi
echo "real area: all $count uploads tested, $((count - n_untested)) sound and $n_untested untested, none damaged or infected; nothing marked, deleted or moved, every one dated from its line; the area's own list named and refused"
