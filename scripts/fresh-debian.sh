#!/bin/bash
# The README's commands on a fresh, minimal Debian (bookworm, debootstrap's
# minbase), as root, in two chroots made for this run:
#
# 1. A developer's machine: the checkout cloned in (its committed HEAD) and
#    the README's first command, `bash scripts/sample.sh`, which must
#    install what it needs and end with the sample's summary line
#    (sample/summary). The Debian package is then built there, from the
#    same build.
# 2. An operator's machine: an area that the board software keeps (its own
#    user, the uploads, the directory list, testfils.lst), the package, and
#    the README's quick-start run as written: its commands are taken from
#    the README between the quick-start's markers, and the first night's
#    summary must be the one the quick-start shows. Then
#    `filearea-check --check` on the package's example configuration, as
#    the service user.
#
# The bare system is kept as a tarball, and what apt downloads in folders
# keyed by the mirror and by scripts/packages, under FILEAREA_CHROOT_CACHE
# (default ~/.cache/filearea-chroot); without them the run makes them anew.
# Skipped, saying so, when not run as root.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
cd "$root"

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-debian: skipped, a chroot needs root"
  exit 0
fi
start=$(now_us)
bash scripts/deps.sh debootstrap libarchive-tools git

suite=bookworm
mirror=${FILEAREA_MIRROR:-http://deb.debian.org/debian}
security=${FILEAREA_SECURITY_MIRROR:-http://deb.debian.org/debian-security}
cache=${FILEAREA_CHROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/filearea-chroot}
mkdir -p "$cache"
# One run at a time uses the cache (other checkouts on this machine too).
exec 9>"$cache/lock"
flock 9

key() { printf '%s\n' "$@" | sha256sum | cut -c1-16; }
base=$cache/base-$(key "$suite" "$mirror" "$security" minbase).tar.gz
lists=$cache/lists-$(key "$suite" "$mirror" "$security")
debs=$cache/debs-$(key "$suite" "$mirror" "$security" "$(cat scripts/packages)")
for old in "$cache"/base-*.tar.gz "$cache"/lists-* "$cache"/debs-*; do
  case $old in "$base" | "$lists" | "$debs") ;; *) rm -rf -- "$old" ;; esac
done
mkdir -p "$lists/partial" "$debs/partial"

scratch=$(mktemp -d /var/tmp/fresh-debian.XXXXXX)
# What the steps printed, kept after the run.
logs=$root/build/fresh-debian
rm -rf -- "$logs"
mkdir -p "$logs"
chroots=()
fail() { echo "fresh-debian: $*; the logs are in $logs" >&2; exit 1; }

# Ends what still runs in the chroots (a daemon that a failed step left
# behind), unmounts everything under the scratch folder, deepest first, and
# removes it only when nothing is mounted there any more.
cleanup() {
  local c dir t0
  t0=$(now_us)
  for c in "${chroots[@]}"; do
    for dir in /proc/[0-9]*; do
      if [ "$(readlink "$dir/root" 2>/dev/null)" = "$c" ]; then kill -KILL "${dir#/proc/}" 2>/dev/null || true; fi
    done
  done
  findmnt -rn -o TARGET | grep -F "$scratch/" | sort -r | while read -r m; do
    umount "$m" 2>/dev/null || umount -l "$m" || true
  done
  if findmnt -rn -o TARGET | grep -qF "$scratch/"; then
    echo "fresh-debian: something is still mounted under $scratch; left in place" >&2
  else
    rm -rf --one-file-system -- "$scratch"
  fi
  echo "fresh-debian: the chroots removed in $(seconds $(($(now_us) - t0))) s"
}
trap cleanup EXIT

# in_chroot CHROOT COMMAND...: runs COMMAND as root in CHROOT, with the
# environment of a root login and nothing of this one's but JOBS.
in_chroot() {
  local c=$1
  shift
  chroot "$c" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb ${JOBS:+JOBS=$JOBS} \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    "$@" </dev/null
}

if [ ! -f "$base" ]; then
  echo "fresh-debian: debootstrap $suite (minbase) from $mirror"
  debootstrap --variant=minbase "$suite" "$scratch/base" "$mirror" >"$logs/debootstrap.log" 2>&1 ||
    { tail -30 "$logs/debootstrap.log"; fail "debootstrap failed"; }
  cat >"$scratch/base/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb $security $suite-security main
EOF
  chroot "$scratch/base" apt-get clean
  tar -C "$scratch/base" -czf "$base.new" . && mv -- "$base.new" "$base"
  rm -rf --one-file-system -- "$scratch/base"
fi

# new_chroot NAME: a fresh bare system in $scratch/NAME, set in `chroot_dir`.
new_chroot() {
  local c=$scratch/$1
  mkdir "$c"
  chroots+=("$c")
  tar -C "$c" -xzf "$base"
  cp -L /etc/resolv.conf "$c/etc/resolv.conf" 2>/dev/null || true
  # No daemon is started in the chroot (clamav-daemon and freshclam would).
  printf '#!/bin/sh\nexit 101\n' >"$c/usr/sbin/policy-rc.d"
  chmod 755 "$c/usr/sbin/policy-rc.d"
  # The chroot goes at the end of the run: dpkg need not wait for the disk.
  echo force-unsafe-io >"$c/etc/dpkg/dpkg.cfg.d/fresh-debian"
  # apt's questions are answered yes, as the operator at the keyboard would.
  echo 'APT::Get::Assume-Yes "true";' >"$c/etc/apt/apt.conf.d/90fresh-debian"
  mount -t proc proc "$c/proc"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$c/dev/pts"
  mount -t tmpfs -o mode=1777 tmpfs "$c/dev/shm"
  mount --bind "$lists" "$c/var/lib/apt/lists"
  mount --bind "$debs" "$c/var/cache/apt/archives"
  chroot_dir=$c
}

# --- 1. The README's first command -----------------------------------------
new_chroot developer
dev=$chroot_dir
git clone -q --no-checkout -- "$root" "$dev/root/filearea"
git -C "$dev/root/filearea" checkout -q --detach "$(git -C "$root" rev-parse HEAD)"
src=$dev/root/filearea
echo "fresh-debian: bash scripts/sample.sh (commit $(git -C "$src" rev-parse --short HEAD))"
t0=$(now_us)
status=0
in_chroot "$dev" bash -c 'cd /root/filearea && bash scripts/sample.sh' >"$logs/sample.log" 2>&1 || status=$?
echo "fresh-debian: sample.sh ended with exit code $status after $(seconds $(($(now_us) - t0))) s"
want=$(cat "$src/sample/summary")
got=$(grep -E '^filearea-check: [0-9]+ uploads tested' "$logs/sample.log" | tail -1 || true)
if [ "$status" -ne 0 ] || [ "$got" != "$want" ]; then
  tail -60 "$logs/sample.log"
  fail "the sample's summary is '$got', not '$want' (exit code $status)"
fi
echo "fresh-debian: $got"

in_chroot "$dev" bash -c 'cd /root/filearea && bash scripts/deps.sh --for package &&
  cmake --build --preset release && cd build/release && cpack -G DEB' \
  >"$logs/cpack.log" 2>&1 || { tail -30 "$logs/cpack.log"; fail "the package could not be built"; }
debs_built=("$src"/build/release/filearea_*.deb)
deb=${debs_built[0]}
[ -f "$deb" ] || fail "cpack made no package"
echo "fresh-debian: built ${deb##*/}"

# --- 2. The quick-start -----------------------------------------------------
new_chroot operator
op=$chroot_dir
# The area as the board software keeps it, under a user of its own.
in_chroot "$op" useradd --system --user-group --no-create-home bbs
mkdir -p "$op/srv/area/uploads" "$op/srv/area/run"
cp "$src/sample/FILES.BBS" "$op/srv/area/uploads/"
bash "$src/sample/make-uploads.sh" "$op/srv/area/uploads"
cp "$src/sample/testfils.lst" "$op/srv/area/run/"
in_chroot "$op" chown -R bbs:bbs /srv/area
# What the quick-start takes from the operator: the package, and signatures
# brought from elsewhere (here the sample's, which know the EICAR test file).
cp "$deb" "$op/root/"
mkdir "$op/root/signatures"
cp "$src/sample/eicar.hdb" "$op/root/signatures/"

# The quick-start's commands, as the README has them: the indented blocks
# between <!-- quick-start --> and <!-- end of quick-start -->. A block after
# <!-- quick-start: not run by the test ... --> is left out (the marker says
# why), and the one after <!-- quick-start: the first night's summary --> is
# what the first night prints.
awk -v script="$logs/quick-start.sh" -v summary="$logs/summary" '
  /^<!-- quick-start -->$/ { inside = 1; next }
  /^<!-- end of quick-start -->$/ { inside = 0; next }
  !inside { next }
  /^<!-- quick-start: not run by the test/ { mode = "skip"; print "# " $0 >script; next }
  /^<!-- quick-start: the first night.s summary -->$/ { mode = "summary"; next }
  /^    / {
    line = substr($0, 5)
    if (mode == "skip") print "# " line >script
    else if (mode == "summary") print line >summary
    else print line >script
    inblock = 1
    next
  }
  /^$/ { next }
  { if (inblock) mode = ""; inblock = 0 }
' "$src/README.md"
[ -s "$logs/quick-start.sh" ] || fail "the README has no quick-start between its markers"
[ -s "$logs/summary" ] || fail "the README's quick-start shows no first night's summary"

cp "$logs/quick-start.sh" "$op/root/quick-start.sh"

t0=$(now_us)
status=0
in_chroot "$op" bash -c 'cd /root && bash -eux -o pipefail quick-start.sh' >"$logs/quick-start.log" 2>&1 ||
  status=$?
if [ "$status" -ne 0 ]; then
  tail -60 "$logs/quick-start.log"
  fail "the quick-start failed (exit code $status)"
fi
echo "fresh-debian: the quick-start ran in $(seconds $(($(now_us) - t0))) s"
want=$(cat "$logs/summary")
got=$(grep -E '^filearea-check: [0-9]+ uploads tested' "$logs/quick-start.log" | tail -1 || true)
if [ "$got" != "$want" ]; then
  tail -60 "$logs/quick-start.log"
  fail "the first night's summary is '$got', not the quick-start's '$want'"
fi
echo "fresh-debian: first night: $got"

# What a running systemd would take from the package's units for the area
# of the quick-start (the instance area, /etc/filearea/area.conf): both
# valid, the service's user there, the timer enabled.
in_chroot "$op" bash -c "mkdir -p /tmp/units &&
  cp /usr/lib/systemd/system/filearea-check@.service /tmp/units/filearea-check@area.service &&
  cp /usr/lib/systemd/system/filearea-check@.timer /tmp/units/filearea-check@area.timer &&
  cp /usr/lib/systemd/system/filearea-audit@.service /tmp/units/filearea-audit@area.service &&
  cp /usr/lib/systemd/system/filearea-audit@.timer /tmp/units/filearea-audit@area.timer &&
  systemd-analyze verify --man=no /tmp/units/filearea-check@area.service /tmp/units/filearea-check@area.timer \
    /tmp/units/filearea-audit@area.service /tmp/units/filearea-audit@area.timer &&
  getent passwd \$(sed -n 's/^User=//p' /usr/lib/systemd/system/filearea-check@.service) >/dev/null &&
  SYSTEMD_OFFLINE=1 systemctl enable filearea-check@area.timer &&
  test -L /etc/systemd/system/timers.target.wants/filearea-check@area.timer" >"$logs/units.log" 2>&1 ||
  { cat "$logs/units.log"; fail "the service and timer do not pass systemd-analyze verify, or cannot be enabled"; }
echo "fresh-debian: the service and timer pass systemd-analyze verify; the timer filearea-check@area is enabled"

in_chroot "$op" runuser -u filearea -- filearea-check --check /usr/share/doc/filearea/examples/area.conf \
  >"$logs/check.log" 2>&1 || { cat "$logs/check.log"; fail "filearea-check --check of the example configuration failed"; }
echo "fresh-debian: filearea-check --check of the example configuration as the user filearea: passed"

# The package's life cycle: a remove disables the area's timer and leaves
# the state; a purge takes the state and the logs and keeps the quarantine,
# saying so.
in_chroot "$op" bash -c "apt-get remove -y filearea &&
  test ! -e /etc/systemd/system/timers.target.wants/filearea-check@area.timer &&
  test -d /var/lib/filearea && apt-get purge -y filearea &&
  test ! -e /var/lib/filearea && test ! -e /var/log/filearea &&
  test -f /srv/area/quarantine/quarantine.log" >"$logs/purge.log" 2>&1 ||
  { cat "$logs/purge.log"; fail "the package's remove or purge left or took the wrong things"; }
grep -qF "filearea: the quarantine /srv/area/quarantine (of area.conf) is kept" "$logs/purge.log" ||
  { cat "$logs/purge.log"; fail "the purge did not say that the quarantine is kept"; }
echo "fresh-debian: remove disabled the timer; purge took the state and the logs and kept the quarantine"

echo "fresh-debian: passed in $(seconds $(($(now_us) - start))) s"
