#!/bin/bash
# test-package.sh BUILD SOURCE: builds the Debian package from the build
# tree BUILD, checks its contents and control fields with dpkg-deb, wants no
# lintian error, then unpacks it into a scratch root and runs the installed
# filearea-check over the sample area of SOURCE. Exit 77 (skipped) when
# cpack, dpkg-deb or lintian is missing.
set -euo pipefail
build=$1 source=$2
for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is missing (Debian packages cmake, dpkg-dev, lintian)"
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
            /usr/share/doc/filearea/examples/filearea-check.service \
            /usr/share/doc/filearea/examples/filearea-check.timer; do
  grep -qx -- "$path" "$tmp/contents" || fail "$path is not in the package"
done
# Nothing but the five commands on the operator's PATH.
extra=$(grep '^/usr/bin/.' "$tmp/contents" | grep -vxE '/usr/bin/(testor|flagor|stampor|runbat|filearea-check)' || true)
[ -z "$extra" ] || fail "unexpected in /usr/bin: $extra"

depends=$(dpkg-deb -f "$deb" Depends)
for dep in unzip clamav libc6; do
  [[ ", $depends," == *", $dep"[\ ,]* ]] || fail "Depends lacks $dep: $depends"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = "clamav-daemon, 7zip, lhasa" ] || fail "Recommends is not clamav-daemon, 7zip, lhasa"

lintian --fail-on error "$deb" >"$tmp/lintian.log" 2>&1 || { cat "$tmp/lintian.log"; fail "lintian reports an error"; }

# The installed layout at work: runbat in usr/bin takes the adapters from
# usr/lib/filearea, with nothing of the suite on PATH.
dpkg-deb -x "$deb" "$tmp/root"
area=$tmp/area
mkdir -p "$area/c/UPLOADS" "$area/d/WORK" "$area/run"
cp "$source/sample/FILES.BBS" "$area/c/UPLOADS/"
bash "$source/sample/make-uploads.sh" "$area/c/UPLOADS"
cp "$source/sample/y" "$area/c/y"
cp "$source/sample/testfils.lst" "$area/run/"
summary=$(cd "$area" && PATH=/usr/bin:/bin FILEAREA_SCAN_DB=$source/sample/eicar.hdb \
  "$tmp/root/usr/bin/filearea-check" "$source/sample/filearea-check.conf" 2>"$tmp/check.log") ||
  { cat "$tmp/check.log"; fail "the installed filearea-check failed"; }
want="filearea-check: 3 uploads tested, 1 damaged, 1 infected, 2 deleted, 0 left out untested; 2 files stamped"
[ "$summary" = "$want" ] || { cat "$tmp/check.log"; fail "installed run: '$summary', not '$want'"; }
echo "package: $(basename "$deb") checked"
