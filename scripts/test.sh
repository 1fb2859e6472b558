#!/bin/bash
# Builds and runs every test: an optimised build under the address and
# undefined-behaviour sanitizers whose warnings are errors, then a short run
# of every fuzz target, then the whole night over a real file area
# (scripts/real-area.sh, on the release build), then the README's first
# command and its quick-start on a fresh minimal Debian
# (scripts/fresh-debian.sh), then the Windows build (mingw-w64) with its
# tests under Wine.
#
# Two stages wait more than they compute (the fresh Debian on the mirror,
# the Windows builds of the outside tools between their compiles), so they
# start at once, beside the builds and at a lower priority, and take the
# time that the builds and tests leave idle; their output follows when they
# are waited for. Each stage's wall time is printed after it.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
cd "$root"
bash scripts/deps.sh --for build tools sample package test fuzz windows
jobs=${JOBS:-$(nproc)}
logs=$root/build/test-logs
rm -rf "$logs"
mkdir -p "$logs"
start=$(now_us)

# Wine as the Windows build's CMake finds it (/usr/lib/wine first).
windows= wine=
for w in /usr/lib/wine/wine64 /usr/lib/wine/wine "$(command -v wine64)" "$(command -v wine)"; do
  if [ -n "$w" ] && [ -x "$w" ]; then wine=$w; break; fi
done
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && [ -n "$wine" ]; then
  windows=yes
fi

# beside NAME NICENESS COMMAND...: runs COMMAND in the background at that
# niceness, its output and exit code kept in build/test-logs/NAME.*. Each
# runs in a session of its own, so that a failing script ends it whole; the
# kernel weighs a session against the others as a whole (autogroups), so
# the session's own niceness is set too.
beside() {
  local name=$1 niceness=$2
  shift 2
  setsid bash -c 'echo "$3" >/proc/self/autogroup 2>/dev/null || true
    status=0; nice -n "$3" "${@:4}" >"$1" 2>&1 || status=$?; echo "$status" >"$2"' \
    beside "$logs/$name.log" "$logs/$name.status" "$niceness" "$@" &
  echo $! >"$logs/$name.pid"
}
stop_beside() {
  local f pid
  for f in "$logs"/*.pid; do
    [ -e "$f" ] || continue
    pid=$(cat "$f")
    if kill -0 "$pid" 2>/dev/null; then
      kill -TERM -- "-$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
}
trap stop_beside EXIT
# await NAME TITLE: waits for what beside started, shows its output, and
# fails the script when it failed.
await() {
  local name=$1
  wait "$(cat "$logs/$name.pid")" || true
  rm -f "$logs/$name.pid"
  echo "== $2"
  cat "$logs/$name.log"
  local status
  status=$(cat "$logs/$name.status" 2>/dev/null || echo 1)
  [ "$status" -eq 0 ] || { echo "== $2: failed (exit code $status)" >&2; exit 1; }
}
since() { echo "   ($(seconds $(($(now_us) - $1))) s; $(seconds $(($(now_us) - start))) s in all)"; }

beside fresh-debian 10 bash scripts/fresh-debian.sh
# The real area builds the release preset (what the nightly command runs)
# beside the ci build, and its night waits on clamd's start as much as it
# computes.
beside real-area 5 bash scripts/real-area.sh
if [ -n "$windows" ]; then
  beside windows-tools 19 bash scripts/windows-tools.sh
  # The Windows tests' Wine prefix, made before the tests need it: its
  # first start waits on Wine's services more than it computes, and took
  # the first test under Wine over a minute and a half on two cores.
  beside wine-prefix 5 bash -c 'export WINEPREFIX=$1 WINEDEBUG=-all
    mkdir -p "${1%/*}" && "$2" wineboot --init && { [ -x "${2%/*}/wineserver" ] && "${2%/*}/wineserver" -w || wineserver -w; }' \
    wine-prefix "$root/build/windows/wine-prefix" "$wine"
fi

t=$(now_us)
echo "== ci build"
build_preset -v ci
echo "== ci tests"
ctest --preset ci -j "$jobs"
since "$t"

t=$(now_us)
echo "== fuzz"
bash scripts/fuzz.sh 6
since "$t"

t=$(now_us)
await real-area "the real area: the whole night over its uploads"
since "$t"

t=$(now_us)
await fresh-debian "fresh Debian: the README's first command and its quick-start"
since "$t"

if [ -n "$windows" ]; then
  t=$(now_us)
  echo "== windows build"
  build_preset -v windows
  await windows-tools "windows builds of the outside tools (kept until their sources change)"
  await wine-prefix "the Wine prefix of the Windows tests"
  echo "== windows tests (under Wine)"
  # Wine's programs spend much of their time waiting on its server: twice
  # as many at once as there are cores keeps the cores busy.
  # The Wine server is started first, on its own, for the whole stage:
  # started by a test's first program it would keep that test's output
  # open, and so hold the test, and one of the places beside it, until the
  # last program under Wine ends.
  wineserver=${wine%/*}/wineserver
  [ -x "$wineserver" ] || wineserver=$(command -v wineserver)
  # A first program waits until it answers (one started while it is still
  # starting can hang).
  WINEPREFIX=$root/build/windows/wine-prefix "$wineserver" -p </dev/null >/dev/null 2>&1
  WINEPREFIX=$root/build/windows/wine-prefix WINEDEBUG=-all "$wine" cmd.exe /c exit 0 \
    </dev/null >/dev/null 2>&1
  status=0
  ctest --preset windows -j "$((2 * jobs))" || status=$?
  WINEPREFIX=$root/build/windows/wine-prefix "$wineserver" -k 2>/dev/null || true
  [ "$status" -eq 0 ] || exit "$status"
  since "$t"
else
  echo "== windows: skipped, mingw-w64 or Wine is missing"
fi
