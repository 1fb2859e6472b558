# What the scripts and the benchmarks share; source it from bash:
#   . "$(dirname "$0")/../scripts/lib.sh"
# It sets `root` to the top folder of the source tree.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# build_preset [-v] PRESET [TARGET...]: configures the CMake preset PRESET
# and builds the named targets, or everything. Quiet unless it fails (then
# its output is shown); -v shows the build as it goes. JOBS overrides the
# number of parallel jobs (default: the number of cores).
build_preset() {
  local verbose=
  if [ "$1" = -v ]; then verbose=1; shift; fi
  local preset=$1 target
  shift
  local args=(--build --preset "$preset" -j "${JOBS:-$(nproc)}")
  for target in "$@"; do args+=(--target "$target"); done
  if [ -n "$verbose" ]; then
    (cd "$root" && cmake --preset "$preset" >/dev/null && cmake "${args[@]}")
    return
  fi
  local log status=0
  log=$(mktemp)
  (cd "$root" && cmake --preset "$preset" && cmake "${args[@]}") >"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || cat "$log" >&2
  rm -f "$log"
  return "$status"
}

# Wall times are in microseconds, from the shell's own clock (no process is
# started to read it).

# now_us: the shell's clock in microseconds.
now_us() { echo "${EPOCHREALTIME/./}"; }

# per US N: a time in microseconds divided by N, in seconds.
per() { awk -v t="$1" -v n="$2" 'BEGIN { printf "%.3f", t / n / 1e6 }'; }

# time_us NAME COMMAND...: runs COMMAND once and puts its wall time in
# microseconds into the variable NAME.
time_us() {
  local -n time_us_out=$1
  shift
  local time_us_start=${EPOCHREALTIME/./}
  "$@"
  local time_us_end=${EPOCHREALTIME/./}
  time_us_out=$((time_us_end - time_us_start))
}

# best_us RUNS NAME COMMAND...: runs COMMAND RUNS times and puts the best wall
# time in microseconds into the variable NAME.
best_us() {
  local best_us_runs=$1
  local -n best_us_out=$2
  shift 2
  local best_us_run best_us_t best_us_best=
  for ((best_us_run = 0; best_us_run < best_us_runs; best_us_run++)); do
    time_us best_us_t "$@"
    if [ -z "$best_us_best" ] || [ "$best_us_t" -lt "$best_us_best" ]; then
      best_us_best=$best_us_t
    fi
  done
  best_us_out=$best_us_best
}

# seconds US / millis US: a time in microseconds as seconds with three
# decimals, or as whole milliseconds.
seconds() { printf '%d.%03d' $(($1 / 1000000)) $(($1 / 1000 % 1000)); }
millis() { echo $(($1 / 1000)); }

# ratio A B: A / B with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# peak_kib COMMAND...: runs COMMAND with its output discarded and prints its
# peak memory (maximum resident set size) in KiB.
peak_kib() {
  local f
  f=$(mktemp)
  /usr/bin/time -f %M -o "$f" "$@" >/dev/null 2>&1 || true
  tail -1 "$f"
  rm -f "$f"
}

# Upload areas of the benchmarks, under a folder WORK: c/UP the uploads,
# c/Y the answer file, d/WORK the work folder, run/ where TESTOR runs and
# run/testfils.lst the upload list, files/ to put an upload's files in.

# upload_area WORK: makes those folders and the answer file, and sets
# `eicar` to the antivirus test string.
upload_area() {
  mkdir -p "$1/c/UP" "$1/d/WORK" "$1/run" "$1/files"
  printf 'y\r\n' >"$1/c/Y"
  eicar='X5O!P%@AP[4\PZX54(P^)7CC)7}$'
  eicar+='EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*'
}

# add_upload WORK DIR NAME: zips the files of DIR into WORK/c/UP/NAME and
# lists it as C:\UP\NAME.
add_upload() {
  (cd "$2" && bsdtar -c --format zip -f "$1/c/UP/$3" -- *)
  printf 'C:\\UP\\%s\r\n' "$3" >>"$1/run/testfils.lst"
}

# real_area_folder: the folder of the real file area, as `real_area` (empty
# when it is not there): FILEAREA_REAL_AREA, or ../shared/real-area beside
# the top folder (beside the main checkout's, in a worktree of git).
real_area_folder() {
  real_area=${FILEAREA_REAL_AREA:-$root/../shared/real-area}
  if [ -z "${FILEAREA_REAL_AREA:-}" ] && [ ! -d "$real_area" ]; then
    local common
    common=$(git -C "$root" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)
    [ -n "$common" ] && real_area=${common%/*}/../shared/real-area
  fi
  if [ -d "$real_area" ]; then real_area=$(cd "$real_area" && pwd); else real_area=; fi
}

# found_in PROBLEMS: the uploads a problems.lst names, one "NAME CODE" a
# line, the name without its folder and in upper case, sorted.
found_in() {
  [ -f "$1" ] || return 0
  tr -d '\r' <"$1" | sed 's/^.*\\//; s/ *$//' | tr a-z A-Z | sort
}

# batch_bench_area: for a benchmark of the whole batch on a private
# clamd: the release build of the commands and adapters (`bin` their
# folder), a scratch folder `work` holding the upload area (upload_area)
# and the clamd's folder `clamd_dir`, both gone when the script ends, the
# clamd stopped.
batch_bench_area() {
  bash "$root/scripts/deps.sh" --for build tools bench >/dev/null
  build_preset release commands adapters
  bin=$root/build/release/bin
  work=$(mktemp -d)
  chmod 755 "$work"  # for the private clamd, which drops to nobody when started by root
  clamd_dir=$work/clamd
  trap 'bash "$root/scripts/clamd-private.sh" stop "$clamd_dir" >/dev/null 2>&1 || true; rm -rf -- "$work"' EXIT
  upload_area "$work"
}

# timed_batch WORK BIN: TESTOR, then runbat over the batch, in WORK/run
# (the upload_area folders), with the programs of BIN; runbat's output in
# WORK/check.log, the uploads problems.lst names in WORK/check.found (as
# found_in writes them). Prints its wall time in microseconds; fails when
# runbat does not run the batch to its end.
timed_batch() {
  local work=$1 bin=$2
  (
    cd "$work/run"
    rm -f problems.lst
    local t0=$EPOCHREALTIME
    "$bin/testor" 'd:\work' >/dev/null
    "$bin/runbat" testfils.bat >"$work/check.log" 2>&1 ||
      { echo "runbat ended with $?" >&2; tail "$work/check.log" >&2; exit 1; }
    local t1=$EPOCHREALTIME
    found_in problems.lst >"$work/check.found"
    echo $((${t1/./} - ${t0/./}))
  )
}

# shell_loop FOUND CLAMD_CONF SCRATCH UPLOAD...: what an operator would
# write instead of the batch: for each upload `unzip -tqq`, `unzip -qq` into
# the folder SCRATCH, `clamdscan --fdpass` of that folder on the clamd of
# CLAMD_CONF, the folder emptied. Writes "NAME Z" (damaged) or "NAME V"
# (infected) into FOUND, sorted, NAME in upper case; prints its wall time
# in microseconds.
shell_loop() {
  local found=$1 conf=$2 scratch=$3 z n
  shift 3
  rm -rf "$scratch" && mkdir "$scratch"
  : >"$found"
  local t0=$EPOCHREALTIME
  for z in "$@"; do
    n=${z##*/}
    n=${n^^}
    if ! unzip -tqq "$z" >/dev/null 2>&1; then
      echo "$n Z" >>"$found"
      continue
    fi
    unzip -qq -o -d "$scratch" "$z" >/dev/null 2>&1 || echo "$n Z" >>"$found"
    clamdscan --no-summary --infected --fdpass --config-file="$conf" "$scratch" \
      >/dev/null 2>&1 || echo "$n V" >>"$found"
    rm -rf "$scratch" && mkdir "$scratch"
  done
  local t1=$EPOCHREALTIME
  sort -o "$found" "$found"
  echo $((${t1/./} - ${t0/./}))
}
