#!/bin/bash
# test-package.sh BUILD SOURCE: builds the Debian package from the build
# tree BUILD, checks its contents and control fields with dpkg-deb, wants no
# lintian error, then unpacks it into a scratch root, runs its maintainer
# scripts there (install, upgrade, remove, purge) and runs the installed
# filearea-check over the sample area of SOURCE. Exit 77 (skipped) when
# cpack, dpkg-deb or lintian is missing.
set -euo pipefail
build=$1 source=$2
for tool in cpack dpkg-deb dpkg-shlibdeps file lintian; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is missing (Debian packages cmake, dpkg-dev, file, lintian)"
    exit 77
  fi
done
tmp=$(mktemp -d)
trap 'rm -rf -- "$tmp"' EXIT
fail() { echo "package: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; fail "cpack failed"; }
deb=$(ls "$tmp"/out/*.deb)

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$tmp/contents"
for path in /usr/bin/testor /usr/bin/flagor /usr/bin/stampor /usr/bin/runbat \
            /usr/bin/filearea-check /usr/lib/filearea/pkunzip /usr/lib/filearea/scan \
            /usr/share/man/man1/filearea-check.1.gz /usr/share/man/man1/scan.1.gz \
            /usr/share/man/man5/filearea-check.conf.5.gz /usr/share/man/man5/filearea.5.gz \
            /usr/share/doc/filearea/copyright /usr/share/doc/filearea/changelog.gz \
            /usr/lib/systemd/system/filearea-check@.service \
            /usr/lib/systemd/system/filearea-check@.timer \
            /usr/lib/systemd/system/filearea-audit@.service \
            /usr/lib/systemd/system/filearea-audit@.timer \
            /usr/share/doc/filearea/examples/filearea-check.cron \
            /usr/share/doc/filearea/examples/area.conf \
            /usr/share/doc/filearea/examples/filearea-check-mail@.service \
            /usr/share/doc/filearea/examples/mail-on-failure.conf \
            /usr/lib/sysusers.d/filearea.conf /usr/lib/tmpfiles.d/filearea.conf; do
  grep -qx -- "$path" "$tmp/contents" || fail "$path is not in the package"
done
# Nothing but the five commands on the operator's PATH.
extra=$(grep '^/usr/bin/.' "$tmp/contents" | grep -vxE '/usr/bin/(testor|flagor|stampor|runbat|filearea-check)' || true)
[ -z "$extra" ] || fail "unexpected in /usr/bin: $extra"

# Depends and Recommends as scripts/packages marks them (dpkg-shlibdeps
# adds the libraries to Depends).
marked() {
  awk -v role="$1" '{ sub(/#.*/, "") } NF >= 2 { for (i = 2; i <= NF; i++) if ($i == role) print $1 }' \
    "$source/scripts/packages" | sed 's/|/ | /g'
}
depends=$(dpkg-deb -f "$deb" Depends)
mapfile -t wanted < <(marked depends; echo libc6)
for dep in "${wanted[@]}"; do
  [[ ", $depends," == *", $dep"[\ ,]* ]] || fail "Depends lacks $dep: $depends"
done
recommends=$(marked recommends | paste -sd, | sed 's/,/, /g')
[ -n "$recommends" ] || fail "scripts/packages marks nothing recommends"
[ "$(dpkg-deb -f "$deb" Recommends)" = "$recommends" ] ||
  fail "Recommends is '$(dpkg-deb -f "$deb" Recommends)', not '$recommends'"

# One version: the package's, its changelog's and every command's.
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/filearea/changelog.gz | gunzip |
  head -1 | grep -qF "filearea ($version)" || fail "the changelog does not begin with version $version"

lintian --fail-on error "$deb" >"$tmp/lintian.log" 2>&1 || { cat "$tmp/lintian.log"; fail "lintian reports an error"; }

dpkg-deb -x "$deb" "$tmp/root"
for exe in usr/bin/testor usr/bin/flagor usr/bin/stampor usr/bin/runbat usr/bin/filearea-check \
           usr/lib/filearea/pkunzip usr/lib/filearea/scan; do
  said=$("$tmp/root/$exe" --version)
  [ "$said" = "${exe##*/} (file area tools) $version" ] || fail "$exe --version says '$said', not $version"
done

# An installed runbat says where it takes the adapters from.
"$tmp/root/usr/bin/runbat" --help | grep -qF "here: $tmp/root/usr/lib/filearea)," ||
  fail "runbat --help does not name $tmp/root/usr/lib/filearea: $("$tmp/root/usr/bin/runbat" --help)"

# The postinst makes the service's user and folders; here in the scratch
# root, as dpkg does for a root of its own (DPKG_ROOT).
if command -v systemd-sysusers >/dev/null && command -v systemd-tmpfiles >/dev/null; then
  mkdir -p "$tmp/root/etc"
  dpkg-deb -e "$deb" "$tmp/control"
  DPKG_ROOT=$tmp/root sh "$tmp/control/postinst" configure >"$tmp/postinst.log" 2>&1 ||
    { cat "$tmp/postinst.log"; fail "the postinst failed"; }
  grep -q '^filearea:' "$tmp/root/etc/passwd" || fail "the postinst made no user filearea"
  uid=$(awk -F: '$1 == "filearea" { print $3 }' "$tmp/root/etc/passwd")
  for dir in var/lib/filearea var/lib/filearea/work var/log/filearea; do
    [ "$(stat -c %u:%a "$tmp/root/$dir" 2>/dev/null)" = "$uid:750" ] ||
      fail "/$dir is not the user filearea's, mode 750: $(stat -c '%U %a' "$tmp/root/$dir" 2>&1)"
  done
  # An upgrade leaves the folders to whom the operator gave them.
  chown 4242 "$tmp/root/var/lib/filearea/work"
  DPKG_ROOT=$tmp/root sh "$tmp/control/postinst" configure 0.9.0 >"$tmp/postinst.log" 2>&1 ||
    { cat "$tmp/postinst.log"; fail "the postinst of an upgrade failed"; }
  [ "$(stat -c %u "$tmp/root/var/lib/filearea/work")" = 4242 ] ||
    fail "an upgrade gave /var/lib/filearea/work back to $(stat -c %U "$tmp/root/var/lib/filearea/work")"
  # Nor does a boot, which applies every tmpfiles.d file.
  systemd-tmpfiles --root="$tmp/root" --create filearea.conf
  [ "$(stat -c %u "$tmp/root/var/lib/filearea/work")" = 4242 ] ||
    fail "systemd-tmpfiles gave /var/lib/filearea/work back to $(stat -c %U "$tmp/root/var/lib/filearea/work")"
  chown "$uid" "$tmp/root/var/lib/filearea/work"

  # Remove: the areas' timers disabled (their links gone), nothing else.
  wants=$tmp/root/etc/systemd/system/timers.target.wants
  mkdir -p "$wants"
  ln -s /usr/lib/systemd/system/filearea-check@.timer "$wants/filearea-check@area.timer"
  ln -s /usr/lib/systemd/system/other.timer "$wants/other.timer"
  said=$(DPKG_ROOT=$tmp/root sh "$tmp/control/prerm" remove) || fail "the prerm failed: $said"
  [ ! -e "$wants/filearea-check@area.timer" ] && [ -L "$wants/other.timer" ] ||
    fail "the prerm did not disable the area's timer alone: $(ls "$wants")"
  [ "$said" = "filearea: the timer filearea-check@area.timer is disabled" ] || fail "the prerm said '$said'"
  DPKG_ROOT=$tmp/root sh "$tmp/control/postrm" remove || fail "the postrm of a remove failed"
  [ -d "$tmp/root/var/lib/filearea/work" ] || fail "a remove took /var/lib/filearea"

  # Purge: the state and the logs go, every quarantine is kept and named;
  # one inside /var/lib/filearea keeps that folder.
  mkdir -p "$tmp/root/etc/filearea" "$tmp/root/srv/area/quarantine"
  printf "FILEAREA_QUARANTINE='/srv/area/quarantine'\n" >"$tmp/root/etc/filearea/area.conf"
  echo held >"$tmp/root/srv/area/quarantine/GAME.ZIP.2026-03-04.1"
  cp -a "$tmp/root/var" "$tmp/var.kept"
  said=$(DPKG_ROOT=$tmp/root sh "$tmp/control/postrm" purge) || fail "the postrm of a purge failed: $said"
  [ ! -e "$tmp/root/var/lib/filearea" ] && [ ! -e "$tmp/root/var/log/filearea" ] ||
    fail "a purge left /var/lib/filearea or /var/log/filearea"
  [ -f "$tmp/root/srv/area/quarantine/GAME.ZIP.2026-03-04.1" ] || fail "a purge took the quarantine"
  [ "$said" = "filearea: the quarantine /srv/area/quarantine (of area.conf) is kept" ] ||
    fail "the purge said '$said'"
  rm -rf "$tmp/root/var" && mv "$tmp/var.kept" "$tmp/root/var"
  printf "FILEAREA_QUARANTINE=/var/lib/filearea/quarantine\n" >"$tmp/root/etc/filearea/area.conf"
  said=$(DPKG_ROOT=$tmp/root sh "$tmp/control/postrm" purge) || fail "the postrm of a purge failed: $said"
  [ -d "$tmp/root/var/lib/filearea" ] && [ ! -e "$tmp/root/var/log/filearea" ] ||
    fail "a purge took /var/lib/filearea, which holds the quarantine, or left /var/log/filearea"
  [[ $said == *"/var/lib/filearea is kept: it holds the quarantine /var/lib/filearea/quarantine" ]] ||
    fail "the purge said '$said'"
else
  echo "package: the postinst is not run here: systemd-sysusers or systemd-tmpfiles is missing"
fi

# The installed layout at work: runbat in usr/bin takes the adapters from
# usr/lib/filearea, with nothing of the suite on PATH.
area=$tmp/area
mkdir -p "$area/c/UPLOADS" "$area/d/WORK" "$area/run"
cp "$source/sample/FILES.BBS" "$area/c/UPLOADS/"
bash "$source/sample/make-uploads.sh" "$area/c/UPLOADS"
cp "$source/sample/y" "$area/c/y"
cp "$source/sample/testfils.lst" "$area/run/"
summary=$(cd "$area" && PATH=/usr/bin:/bin FILEAREA_SCAN_DB=$source/sample/eicar.hdb \
  "$tmp/root/usr/bin/filearea-check" "$source/sample/filearea-check.conf" 2>"$tmp/check.log") ||
  { cat "$tmp/check.log"; fail "the installed filearea-check failed"; }
want=$(cat "$source/sample/summary")
[ "$summary" = "$want" ] || { cat "$tmp/check.log"; fail "installed run: '$summary', not '$want'"; }
echo "package: $(basename "$deb") checked"
