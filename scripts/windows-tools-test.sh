#!/bin/bash
# Runs the Windows builds of the outside tools (scripts/windows-tools.sh)
# under Wine with the arguments the adapter pkunzip gives them, and compares
# what they do with what the Linux tools do on the same archive: every exit
# code, every byte written to standard output, every file and folder
# unpacked. The archives are those of the adapters' tests
# (tools/adapters/archive/testing/make-archives.py: good and damaged ones of every format, zips of
# every method, encrypted, self-extracting) but for the two bombs, and the
# lzh archives of DOS and other systems' LHA programs from lhasa's own
# tests, as they are and damaged. A good archive must unpack on Windows and
# a damaged one must fail there, whatever Linux does.
#
# usage: scripts/windows-tools-test.sh [DEST]   (DEST as windows-tools.sh's)
#
# WINE names Wine's program (default: /usr/lib/wine/wine64, else wine64 or
# wine on PATH) and WINEPREFIX its prefix (default: DEST/wine-prefix).
# Exits 77 (skipped), saying why, when the tools are not built or something
# the comparison needs is missing; 1 when a tool differs.
set -uo pipefail
. "$(dirname "$0")/lib.sh"
export LC_ALL=C

dest=${1:-${FILEAREA_CACHE:-$root/build}/windows-tools}
skip() {
  echo "windows tools: skipped: $*"
  exit 77
}
[ -f "$dest/stamp" ] && [ -f "$dest/unzip.exe" ] ||
  skip "no Windows builds of the outside tools in $dest (bash scripts/windows-tools.sh builds them)"
wine=${WINE:-}
for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
  [ -n "$wine" ] && break
  [ -n "$candidate" ] && [ -x "$candidate" ] && wine=$candidate
done
[ -n "$wine" ] || skip "Wine is not installed (Debian package wine64)"
for tool in unzip 7zz lhasa arj gcab python3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (the Linux tools and the archive makers)"
done
export WINEPREFIX=${WINEPREFIX:-$dest/wine-prefix} WINEDEBUG=-all

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
archives=$scratch/archives
python3 "$root/tools/adapters/archive/testing/make-archives.py" "$archives" || { echo "make-archives.py failed"; exit 1; }
rm -f "$archives"/bomb*  # 4000 MiB each, bounded by the adapter before a tool ends
# The hostile archives made to show one tool other members than another
# (links, local headers that differ from the directory, two member sets):
# pkunzip rejects them from their structure before any tool runs, and the
# tools rightly disagree on them. The memory bomb is stopped by its bound.
rm -f "$archives"/link-* "$archives"/local-* "$archives"/appended-v.zip \
  "$archives"/second-directory-v.zip "$archives"/zip64-in-comment-v.zip \
  "$archives"/7z-and-zip-v.zip "$archives"/memory-bomb.xz

# lhasa's test archives, from the source it was built from.
lhasa_source=$(ls "$dest"/sources/lhasa_*.orig.tar.* 2>/dev/null | head -1)
if [ -f "$dest/lhasa.exe" ] && [ -n "$lhasa_source" ]; then
  mkdir -p "$scratch/lhasa"
  tar -xf "$lhasa_source" -C "$scratch/lhasa" --strip-components=3 --wildcards \
    '*/test/archives/lha255e/*.lzh' '*/test/archives/lha213/*.lzh' \
    '*/test/archives/lengths/lh1-64k.lzh' '*/test/archives/lha_amiga_212/lh6.lzh' \
    '*/test/archives/lha_os2_208/h3_subdir.lzh'
  for f in "$scratch"/lhasa/*/*.lzh; do
    d=${f%/*}
    cp "$f" "$archives/${d##*/}-${f##*/}"
  done
  python3 - "$archives" <<'EOF'
import sys
for name in ["lha255e-lh5", "lha213-lh5_long"]:
    data = open("%s/%s.lzh" % (sys.argv[1], name), "rb").read()
    out = bytearray(data)
    out[len(data) // 2] ^= 0x55
    open("%s/%s-flipped.lzh" % (sys.argv[1], name), "wb").write(out)
    open("%s/%s-cut.lzh" % (sys.argv[1], name), "wb").write(data[: len(data) * 2 // 3])
EOF
fi

# A path as a Windows program under Wine sees it, on the drive Z: that is /.
win() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

# tree DIR: every name under DIR with its kind, and every file's checksum.
tree() {
  (cd "$1" && find . -mindepth 1 -printf '%y %P\n' | sort &&
     find . -type f -print0 | sort -z | xargs -0r sha256sum)
}

case_failed=0
fail() {
  echo "FAIL $case: $*"
  case_failed=1
}
# what a Windows tool said, less Wine's own notes
said() { grep -v '^wine: ' "$1" | head -c 300; }

# run SIDE STEP PROGRAM ARGS...: runs one step on one side (l for Linux, w
# for Windows), its output in $work/SIDE.STEP.out and .err; its exit code
# in $work/SIDE.STEP.code.
run() {
  local side=$1 step=$2
  shift 2
  if [ "$side" = w ]; then set -- "$wine" "$@"; fi
  timeout 60 "$@" </dev/null >"$work/$side.$step.out" 2>"$work/$side.$step.err"
  echo $? >"$work/$side.$step.code"
}

# check TOOL ARCHIVE: TOOL (unzip, lhasa, or 7zz:TYPE) on both sides, with
# the adapter's steps: lhasa's own test first, then the unpacking to
# standard output, then the unpacking into a folder.
check() {
  local tool=$1 archive=$2 name=${2##*/} step steps=() l w
  case=$tool" "$name
  work=$scratch/run/$tool/$name
  mkdir -p "$work/l.dir" "$work/w.dir"
  local pw=-p-filearea-no-password-
  case $tool in
    unzip)
      run l stream unzip -p "$archive"
      run w stream "$dest/unzip.exe" -p "$(win "$archive")"
      run l extract unzip -o "$archive" -d "$work/l.dir"
      run w extract "$dest/unzip.exe" -o "$(win "$archive")" -d "$(win "$work/w.dir")" ;;
    7zz:*)
      local type=-t${tool#7zz:}
      run l stream 7zz x -so -y -bd "$pw" "$type" -- "$archive"
      run w stream "$dest/7zz.exe" x -so -y -bd "$pw" "$type" -- "$(win "$archive")"
      run l extract 7zz x -y -aou -bd -bsp0 -mmt1 "$pw" "$type" "-o$work/l.dir" -- "$archive"
      run w extract "$dest/7zz.exe" x -y -aou -bd -bsp0 -mmt1 "$pw" "$type" \
        "-o$(win "$work/w.dir")" -- "$(win "$archive")" ;;
    lhasa)
      run l test lhasa tq "$archive"
      run w test "$dest/lhasa.exe" tq "$(win "$archive")"
      run l stream lhasa pq "$archive"
      run w stream "$dest/lhasa.exe" pq "$(win "$archive")"
      run l extract lhasa "xfw=$work/l.dir" "$archive"
      run w extract "$dest/lhasa.exe" "xfw=$(win "$work/w.dir")" "$(win "$archive")" ;;
  esac
  case_failed=0
  for step in test stream extract; do
    [ -f "$work/l.$step.code" ] || continue
    steps+=("$step")
    l=$(cat "$work/l.$step.code") w=$(cat "$work/w.$step.code")
    [ "$l" = "$w" ] || fail "$step: exit code $l on Linux, $w on Windows: $(said "$work/w.$step.err")"
  done
  cmp -s "$work/l.stream.out" "$work/w.stream.out" ||
    fail "stream: standard output differs ($(wc -c <"$work/l.stream.out") bytes on Linux," \
         "$(wc -c <"$work/w.stream.out") on Windows)"
  [ "$(tree "$work/l.dir")" = "$(tree "$work/w.dir")" ] ||
    fail "extract: the unpacked files differ: $(diff <(tree "$work/l.dir") <(tree "$work/w.dir") | head -5)"
  local codes="" shown=""
  for step in "${steps[@]}"; do
    codes+=$(cat "$work/w.$step.code")
    shown+="${shown:+ }$step $(cat "$work/w.$step.code")"
  done
  case $name in
    *-flipped.* | *-cut.* | *-cut-* | *-bad-crc.* | *-garbled.* | *-short.* | *-without-end.*)
      [[ $codes =~ ^0+$ ]] && fail "a damaged archive passes on Windows" ;;
    good.* | lha*.lzh)
      [[ $codes =~ ^0+$ ]] && [ -n "$(ls -A "$work/w.dir")" ] ||
        fail "a good archive does not unpack on Windows ($shown)" ;;
  esac
  if [ "$case_failed" -eq 0 ]; then echo "ok   $case ($shown)"; fi
}

# The cases run a few at a time (FILEAREA_TOOLS_JOBS, default 4): a tool
# under Wine spends most of its time waiting on the Wine server. Each
# case's lines go to a file of its own and are shown in order at the end.
cases=0 running=0
mkdir -p "$scratch/out"
launch() {
  cases=$((cases + 1))
  check "$@" >"$scratch/out/$(printf '%05d' "$cases")" 2>&1 &
  running=$((running + 1))
  if [ "$running" -ge "${FILEAREA_TOOLS_JOBS:-4}" ]; then
    wait -n || true
    running=$((running - 1))
  fi
}

zip_tools=(unzip)
[ -f "$dest/7zz.exe" ] && zip_tools+=(7zz:zip) ||
  echo "windows tools: 7zz.exe was not built (see $dest/logs/7zz.log): its archives are skipped"
[ -f "$dest/lhasa.exe" ] ||
  echo "windows tools: lhasa.exe was not built (see $dest/logs/lhasa.log): lzh is skipped"
start=$(now_us)
for archive in "$archives"/*; do
  [ -f "$archive" ] || continue
  case ${archive##*/} in
    *.zip | sfx.exe | zip64-sfx.exe) for t in "${zip_tools[@]}"; do launch "$t" "$archive"; done ;;
    *.lzh) [ ! -f "$dest/lhasa.exe" ] || launch lhasa "$archive" ;;
    *.rar | *.txt | *.exe) ;;  # no tool's, or no archive
    *.*)  # every other format is 7zz's, its type the extension
      if [ -f "$dest/7zz.exe" ]; then
        ext=${archive##*.}
        case $ext in gz) ext=gzip ;; bz2) ext=bzip2 ;; esac
        launch "7zz:$ext" "$archive"
      fi ;;
  esac
done
wait
cat "$scratch"/out/*
failed=$(grep -l '^FAIL' "$scratch"/out/* | wc -l || true)
echo "windows tools: $cases cases in $(seconds $(($(now_us) - start))) s," \
     "$((cases - failed)) agree with the Linux tools, $failed do not ($(sed -n 1,3p "$dest/stamp" | tr '\n' ';'))"
[ "$failed" -eq 0 ]
