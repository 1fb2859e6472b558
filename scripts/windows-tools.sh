#!/bin/bash
# Builds the outside tools of the adapters for 64-bit Windows, cross-compiled
# with mingw-w64 from Debian bookworm's source packages, and keeps them:
#
#   unzip.exe   from unzip (with Debian's patches) and bzip2 (its library,
#               for zip members packed with bzip2); required
#   7zz.exe     from 7zip: 7-Zip's console program with every format built
#               in (CPP/7zip/Bundles/Alone2), without RAR, as Debian builds it
#   lhasa.exe   from lhasa
#
# usage: scripts/windows-tools.sh [DEST]
#
# DEST (default: $FILEAREA_CACHE/windows-tools, or build/windows-tools in the
# source tree without FILEAREA_CACHE) receives the .exe files, a stamp that
# names the source versions, the compiler and this recipe, the source files
# they were built from (sources/) and a log of each build (logs/). A run
# whose stamp matches does nothing. The newest version of each package in
# bookworm, bookworm-updates and bookworm-security is built; the index of
# Debian's mirror is kept in DEST/apt and refreshed on every run (without
# the mirror, the index of the last run serves).
#
# Nothing but Debian's mirror is reached. The index's signature is checked
# by apt against debian-archive-keyring, every file downloaded against the
# SHA-256 the index gives for it, and dpkg-source checks the files against
# the .dsc once more (a package whose .dsc the mirror does not serve is
# unpacked from its checked tarballs, and its patches applied, by hand).
#
# unzip.exe is required: without it the script fails. A failed 7zz.exe or
# lhasa.exe is reported (see its log) and not tried again until the stamp
# changes. JOBS sets the number of parallel compiles (default: all cores).
set -euo pipefail
. "$(dirname "$0")/lib.sh"
export LC_ALL=C

dest=${1:-${FILEAREA_CACHE:-$root/build}/windows-tools}
recipe_dir=$root/scripts/windows-tools
jobs=${JOBS:-$(nproc)}
host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix

bash "$root/scripts/deps.sh" --for windows

mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
exec 9>"$dest/.lock"
flock 9  # one build at a time in one folder

# --- Debian's index, in a private apt configuration ------------------------

apt_dir=$dest/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
{
  echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main"
  echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main"
  echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main"
} >"$apt_dir/sources.list"
# Read after the system's configuration (its proxy, say): the sources, the
# index and the cache are ours, and the system's hooks after an update of
# its own index do not run.
{
  echo "Dir::Etc::SourceList \"$apt_dir/sources.list\";"
  echo "Dir::Etc::SourceParts \"$apt_dir/parts\";"
  echo "Dir::State::Lists \"$apt_dir/lists\";"
  echo "Dir::Cache \"$apt_dir/cache\";"
  echo 'Dir::Cache::pkgcache ""; Dir::Cache::srcpkgcache "";'
  echo '#clear APT::Update::Post-Invoke;'
  echo '#clear APT::Update::Post-Invoke-Success;'
  # As root apt downloads as the user _apt, who may not write into DEST.
  [ "$(id -u)" -ne 0 ] || echo 'APT::Sandbox::User "root";'
} >"$apt_dir/apt.conf"
apt_opts=(-c "$apt_dir/apt.conf")

if ! apt-get "${apt_opts[@]}" -qq --error-on=any update >"$dest/apt/update.log" 2>&1; then
  if ls "$apt_dir"/lists/*Sources* >/dev/null 2>&1; then
    echo "windows-tools: Debian's mirror did not answer (see $dest/apt/update.log);" \
         "the index of the last run serves" >&2
  else
    cat "$dest/apt/update.log" >&2
    echo "windows-tools: cannot read the index of Debian's mirror" >&2
    exit 1
  fi
fi

# newest PACKAGE: the newest version of the source package in the index.
newest() {
  local v best=
  for v in $(apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null |
             awk -v p="$1" '$1 == "Package:" { ours = $2 == p } ours && $1 == "Version:" { print $2 }'); do
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
  done
  [ -n "$best" ] || { echo "windows-tools: $1 is not in bookworm's index" >&2; return 1; }
  echo "$best"
}

v_unzip=$(newest unzip)
v_bzip2=$(newest bzip2)
v_7zip=$(newest 7zip)
v_lhasa=$(newest lhasa)

recipe=$(cat "${BASH_SOURCE[0]}" "$recipe_dir"/* | sha256sum | cut -c1-16)
stamp="unzip.exe: unzip $v_unzip, bzip2 $v_bzip2
7zz.exe: 7zip $v_7zip
lhasa.exe: lhasa $v_lhasa
compiler: $($cc --version | head -1), mingw-w64-x86-64-dev $(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)
recipe: $recipe"

report() {
  local exe
  for exe in unzip.exe 7zz.exe lhasa.exe; do
    if [ -f "$dest/$exe" ]; then
      echo "windows-tools: $dest/$exe ($(grep "^$exe: " "$dest/stamp" | cut -d' ' -f2-))"
    else
      echo "windows-tools: $exe was not built (see $dest/logs/${exe%.exe}.log)"
    fi
  done
}

if [ -f "$dest/stamp" ] && [ "$(cat "$dest/stamp")" = "$stamp" ] && [ -f "$dest/unzip.exe" ]; then
  report
  exit 0
fi

rm -f "$dest/stamp" "$dest"/*.exe
rm -rf "$dest/logs" "$dest/.build"
mkdir -p "$dest/logs" "$dest/sources" "$dest/.build"
work=$dest/.build

# --- Sources ----------------------------------------------------------------

# fetch PACKAGE VERSION: the package's files into DEST/sources, each checked
# against the index. Prints the names of the files that are there, and
# notes them in the work folder's list of the files this run uses.
fetch() {
  local list uri name hash have
  list=$(cd "$work" && apt-get "${apt_opts[@]}" source --print-uris "$1=$2" 2>/dev/null |
         grep "^'") || { echo "windows-tools: no source of $1 $2 in the index" >&2; return 1; }
  while read -r uri name _ hash; do
    uri=${uri//\'/}
    hash=${hash#SHA256:}
    have=$(sha256sum "$dest/sources/$name" 2>/dev/null | cut -d' ' -f1 || true)
    if [ "$have" != "$hash" ] &&
       ! /usr/lib/apt/apt-helper "${apt_opts[@]}" download-file "$uri" "$dest/sources/$name" \
         "SHA256:$hash" >>"$dest/logs/fetch.log" 2>&1; then
      rm -f "$dest/sources/$name"
      case $name in
        *.dsc) continue ;;  # unpacked by hand below
        *) echo "windows-tools: cannot download $uri (see $dest/logs/fetch.log)" >&2; return 1 ;;
      esac
    fi
    echo "$name" | tee -a "$work/fetched"
  done <<<"$list"
}

# unpack PACKAGE VERSION DIR: the checked source, Debian's patches applied.
unpack() {
  local files dsc orig debian
  files=$(fetch "$1" "$2") || return 1
  dsc=$(grep '\.dsc$' <<<"$files" || true)
  if [ -n "$dsc" ]; then
    (cd "$dest/sources" && dpkg-source --no-copy -x "$dsc" "$3") >>"$dest/logs/fetch.log" 2>&1 ||
      { echo "windows-tools: dpkg-source failed on $dsc (see $dest/logs/fetch.log)" >&2; return 1; }
    return 0
  fi
  orig=$(grep '\.orig\.tar\.' <<<"$files" || true)
  debian=$(grep '\.debian\.tar\.' <<<"$files" || true)
  if [ "$(wc -w <<<"$orig")" != 1 ] || [ "$(wc -w <<<"$debian")" != 1 ]; then
    echo "windows-tools: the mirror serves no .dsc of $1 $2, and its files are not one" \
         "upstream and one Debian tarball: $files" >&2
    return 1
  fi
  echo "$1 $2: the mirror serves no .dsc; unpacked from the tarballs checked against the index" \
    >>"$dest/logs/fetch.log"
  mkdir -p "$3"
  tar -xf "$dest/sources/$orig" -C "$3" --strip-components=1 &&
    tar -xf "$dest/sources/$debian" -C "$3" || return 1
  grep -qx '3.0 (quilt)' "$3/debian/source/format" ||
    { echo "windows-tools: $1 $2 is not of the source format 3.0 (quilt)" >&2; return 1; }
  dpkg-source --before-build "$3" >>"$dest/logs/fetch.log" 2>&1 ||
    { echo "windows-tools: Debian's patches of $1 $2 do not apply" >&2; return 1; }
}

# Drops the source files that this run did not use: older versions'.
prune_sources() {
  local f
  for f in "$dest/sources"/*; do
    [ -e "$f" ] || continue
    grep -qxF "${f##*/}" "$work/fetched" 2>/dev/null || rm -f "$f"
  done
}

# --- The builds -------------------------------------------------------------

build_unzip() {
  local src=$work/unzip
  unpack unzip "$v_unzip" "$src" && unpack bzip2 "$v_bzip2" "$work/bzip2" || return 1
  patch -d "$src" -p1 <"$recipe_dir/unzip-password-without-console.patch"
  cp "$work"/bzip2/{blocksort,huffman,crctable,randtable,compress,decompress,bzlib}.c \
     "$work"/bzip2/bzlib{,_private}.h "$src/bzip2/"
  make -C "$src/bzip2" -f Makebz2.iz CC="$cc" AR="$host-ar" RANLIB="$host-ranlib" \
    CFLAGS="-O2 -Wall"
  # bzlib.h includes windows.h, after unzip's own headers have defined CR,
  # a field name in winnt.h: windows.h comes first, lean as unzip has it.
  # The assembler CRC is for 32-bit x86 only.
  make -C "$src" -f win32/Makefile.gcc -j"$jobs" CC="$cc" LD="$cc -static" AR="$host-ar" \
    RC="$host-windres" NOASM=1 CC_CPU_OPT= USEBZ2=1 \
    LOCAL_UNZIP="-DWIN32_LEAN_AND_MEAN= -include windows.h" unzip.exe
  cp "$src/unzip.exe" "$work/out/"
}

build_7zz() {
  local src=$work/7zip
  unpack 7zip "$v_7zip" "$src" || return 1
  # IS_MINGW makes a Windows program; MSYSTEM gives the Unix shell's rm
  # and mkdir to the makefile. Debian builds without RAR. It is built for
  # the tests, whose archives are small, at -O1 without 7-Zip's own -Werror
  # and warnings: on two cores 184 s against 222 s at its own -O2 (the
  # longest step of a test run on a fresh machine).
  make -C "$src/CPP/7zip/Bundles/Alone2" -f ../../cmpl_gcc.mak -j"$jobs" \
    IS_MINGW=1 MSYSTEM=1 DISABLE_RAR=1 CC="$cc" CXX="$cxx" RC="$host-windres" O=_o \
    "CFLAGS_BASE=-O1 -c -DNDEBUG -D_REENTRANT -D_FILE_OFFSET_BITS=64 -D_LARGEFILE_SOURCE"
  cp "$src/CPP/7zip/Bundles/Alone2/_o/7zz.exe" "$work/out/"
}

build_lhasa() {
  local src=$work/lhasa name version sources
  unpack lhasa "$v_lhasa" "$src" || return 1
  # A direct compile of the library and the program (the autotools files
  # are not in the source package). config.h carries only the name and the
  # version, from configure.ac.
  read -r name version < <(sed -n 's/^AC_INIT(\([^,]*\), *\([^,]*\),.*/\1 \2/p' "$src/configure.ac")
  printf '#define PACKAGE_NAME "%s"\n#define PACKAGE_VERSION "%s"\n#define PACKAGE_STRING "%s %s"\n' \
    "$name" "$version" "$name" "$version" >"$src/config.h"
  sources=$(awk '/^SRC *=/ { on = 1; next }
                 on { for (i = 1; i <= NF; i++) if ($i ~ /\.c$/) print "lib/" $i; if ($0 !~ /\\$/) on = 0 }' \
                "$src/lib/Makefile.am")
  [ -n "$sources" ] || { echo "no library sources in lib/Makefile.am"; return 1; }
  # shellcheck disable=SC2086  # the file names have no spaces
  (cd "$src" && $cc -O2 -Wall -static -I. -Ilib -Ilib/public -o "$work/out/lhasa.exe" \
     $sources src/*.c "$recipe_dir/binary-stdout.c")
}

mkdir -p "$work/out"
total_start=$(now_us)
status=0
for tool in unzip 7zz lhasa; do
  start=$(now_us)
  # In the background, so that set -e holds in the build (an if would
  # switch it off).
  (set -e; "build_$tool") >"$dest/logs/$tool.log" 2>&1 &
  if wait $!; then
    "$host-strip" "$work/out/$tool.exe"
    mv "$work/out/$tool.exe" "$dest/"
    echo "windows-tools: built $tool.exe in $(seconds $(($(now_us) - start))) s"
  else
    echo "windows-tools: $tool.exe did not build (see $dest/logs/$tool.log):" >&2
    tail -5 "$dest/logs/$tool.log" | sed 's/^/  /' >&2
    [ "$tool" != unzip ] || status=1
  fi
done
echo "windows-tools: $(seconds $(($(now_us) - total_start))) s in all, $jobs jobs"
prune_sources
rm -rf "$work"
[ "$status" -eq 0 ] || exit 1
echo "$stamp" >"$dest/stamp"
report
