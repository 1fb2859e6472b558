#!/bin/bash
# Makes sure Debian packages are installed: installs the missing ones
# through apt-get when run as root, otherwise says what to install and
# fails.
#   deps.sh PACKAGE...        the packages named
#   deps.sh --for ROLE...     the packages of scripts/packages used by any of
#                             the ROLEs (build, tools, sample, package,
#                             test, fuzz, windows)
#   deps.sh --list ROLE...    only prints those, one a line
set -euo pipefail

# The packages of scripts/packages that carry one of the roles $@; a line's
# alternatives (a|b) are for the package's fields only, never installed.
packages_for() {
  awk -v roles=" $* " '
    { sub(/#.*/, "") }
    NF >= 2 && $1 !~ /\|/ {
      for (i = 2; i <= NF; i++)
        if (index(roles, " " $i " ")) { print $1; next }
    }' "$(dirname "$0")/packages"
}

case "${1:-}" in
  --list)
    shift
    packages_for "$@"
    exit 0
    ;;
  --for)
    shift
    mapfile -t wanted < <(packages_for "$@")
    if [ ${#wanted[@]} -eq 0 ]; then
      echo "deps.sh: no package of scripts/packages is for: $*" >&2
      exit 2
    fi
    ;;
  *) wanted=("$@") ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Waits for another apt-get or dpkg to finish instead of failing at once.
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
