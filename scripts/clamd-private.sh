#!/bin/bash
# A clamd of our own, for the tests, the sample and the benchmarks: never the
# system's service. Everything it uses is in DIR: its configuration, its
# socket, its signature folder, its temporary files and its process id.
#
#   clamd-private.sh start DIR [SIGNATURES...]  copies the signature files
#       (default: the sample's eicar.hdb) into DIR/db, writes DIR/clamd.conf,
#       starts Debian's clamd (package clamav-daemon) in the foreground in
#       the background, and waits until it listens on DIR/socket/clamd.sock. Prints
#       the socket's path.
#   clamd-private.sh stop DIR   stops that clamd and waits for it to end.
#
# With CLAMD_PRIVATE_TCP=1 it listens on a free TCP port of 127.0.0.1 too,
# and prints 127.0.0.1:PORT on a second line (and into DIR/tcp-address).
#
# With CLAMD_PRIVATE_BASE=FILE the configuration is a copy of FILE (an
# operator's clamd.conf, Debian's for one) in which only what makes the
# daemon private is changed: its socket, signature folder, temporary
# folder, user, log (none but DIR/clamd.log) and foreground, each key's
# lines replaced by one.
#
# FILEAREA_CLAMD_START_SECONDS (default 600) bounds the wait for the
# signatures to load.
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)

usage() {
  echo "usage: clamd-private.sh start DIR [SIGNATURES...]" >&2
  echo "       clamd-private.sh stop DIR" >&2
  exit 2
}
[ $# -ge 2 ] || usage
command=$1 dir=$2
shift 2

daemon=""
for candidate in "$(command -v clamd || true)" /usr/sbin/clamd; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then daemon=$candidate; break; fi
done

# set_once FILE KEY [VALUE]: every line of KEY in FILE removed, and KEY VALUE
# written once at its end (nothing when VALUE is empty).
set_once() {
  sed -i "/^[[:space:]]*$2[[:space:]]/d" "$1"
  if [ $# -gt 2 ] && [ -n "$3" ]; then echo "$2 $3" >>"$1"; fi
}

# Whether the process is there and not a zombie left for its reaper.
alive() { [ -r "/proc/$1/stat" ] && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat"; }
running() { [ -s "$dir/clamd.pid" ] && alive "$(cat "$dir/clamd.pid")"; }


case $command in
  start)
    [ -n "$daemon" ] || { echo "clamd-private: clamd is not installed (Debian package clamav-daemon)" >&2; exit 1; }
    mkdir -p "$dir/db" "$dir/tmp" "$dir/socket"
    dir=$(cd "$dir" && pwd)
    if running; then echo "clamd-private: a clamd already runs for $dir" >&2; exit 1; fi
    [ $# -gt 0 ] || set -- "$here/../sample/eicar.hdb"
    for signatures in "$@"; do cp -- "$signatures" "$dir/db/"; done
    rm -f "$dir/socket/clamd.sock" "$dir/clamd.pid"
    user=""
    if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
      user=nobody
      chmod 755 "$dir" "$dir/db"
      chmod 644 "$dir"/db/*
      chown nobody "$dir/tmp" "$dir/socket"
      if ! runuser -u nobody -- test -r "$dir/db" -a -w "$dir/socket"; then
        echo "clamd-private: user nobody cannot reach $dir (a folder above it is closed)" >&2
        exit 1
      fi
    fi
    tcp_port=""
    if [ "${CLAMD_PRIVATE_TCP:-}" = 1 ]; then
      tcp_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    fi
    conf=$dir/clamd.conf
    if [ -n "${CLAMD_PRIVATE_BASE:-}" ]; then
      cp -- "$CLAMD_PRIVATE_BASE" "$conf"
    else
      # The limits are those of the scan adapter: high enough for every
      # file an unpacked upload may hold; whatever is past them is reported
      # as found rather than passed.
      cat >"$conf" <<CONF
LogSyslog no
LogTime no
ReadTimeout 120
CommandReadTimeout 30
SelfCheck 0
MaxThreads 4
MaxQueue 100
StreamMaxLength 4000M
MaxScanSize 4000M
MaxFileSize 2047M
MaxRecursion 64
MaxFiles 100000
MaxEmbeddedPE 4000M
MaxHTMLNormalize 4000M
MaxHTMLNoTags 4000M
MaxScriptNormalize 4000M
MaxZipTypeRcg 4000M
MaxPartitions 50000
MaxIconsPE 100000
MaxScanTime 600000
AlertExceedsMax yes
AlertEncrypted yes
CONF
    fi
    # Run by root, the daemon drops to nobody: it can then read no file of
    # the caller's but those handed to it.
    set_once "$conf" User "$user"
    set_once "$conf" LocalSocket "$dir/socket/clamd.sock"
    set_once "$conf" LocalSocketGroup
    set_once "$conf" LocalSocketMode 600
    set_once "$conf" TCPSocket "$tcp_port"
    set_once "$conf" TCPAddr "${tcp_port:+127.0.0.1}"
    set_once "$conf" DatabaseDirectory "$dir/db"
    set_once "$conf" TemporaryDirectory "$dir/tmp"
    set_once "$conf" Foreground yes
    set_once "$conf" LogFile
    set_once "$conf" LogSyslog no
    set_once "$conf" PidFile
    tcp_address=${tcp_port:+127.0.0.1:$tcp_port}
    # The daemon keeps no descriptor of its starter's: a pipe left open
    # would hold up whoever waits for the starter's output.
    (
      for fd in /proc/$BASHPID/fd/*; do
        fd=${fd##*/}
        [ "$fd" -gt 2 ] && eval "exec $fd>&-" 2>/dev/null
      done
      exec "$daemon" --config-file="$conf" </dev/null >"$dir/clamd.log" 2>&1
    ) &
    echo $! >"$dir/clamd.pid"
    limit=${FILEAREA_CLAMD_START_SECONDS:-600}
    for ((i = 0; i < limit * 10; i++)); do
      if [ -S "$dir/socket/clamd.sock" ]; then
        echo "$dir/socket/clamd.sock"
        if [ -n "$tcp_address" ]; then
          echo "$tcp_address"
          echo "$tcp_address" >"$dir/tcp-address"
        fi
        exit 0
      fi
      if ! running; then
        echo "clamd-private: clamd ended before it listened:" >&2
        sed 's/^/clamd-private: /' "$dir/clamd.log" >&2
        exit 1
      fi
      sleep 0.1
    done
    echo "clamd-private: clamd did not listen within $limit s" >&2
    "$0" stop "$dir" || true
    exit 1
    ;;
  stop)
    [ -d "$dir" ] || exit 0
    if running; then
      pid=$(cat "$dir/clamd.pid")
      kill -TERM "$pid" 2>/dev/null || true
      for ((i = 0; i < 100; i++)); do
        alive "$pid" || break
        sleep 0.1
      done
      kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -f "$dir/clamd.pid" "$dir/socket/clamd.sock"
    ;;
  *) usage ;;
esac
