#!/bin/sh
# Installs what the 32-bit build needs (as root): the i386 architecture, the
# multilib compilers and Debian's i386 zlib, Tk and GoogleTest.
#   setup-32.sh         installs what is missing, or says what to install
#   setup-32.sh --can   only tells (exit status) whether the 32-bit build can run
#                       here: everything present, or root to install it
set -e
packages="g++-multilib lib32z1-dev zlib1g-dev:i386 libtk8.6:i386 libgtest-dev:i386"
[ "$(dpkg --print-architecture 2>/dev/null)" = amd64 ] || { echo "setup-32: the 32-bit build needs an amd64 machine" >&2; exit 1; }
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ "$1" = --can ]; then
  [ -z "$missing" ] || [ "$(id -u)" = 0 ]
  exit
fi
[ -z "$missing" ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "setup-32: missing packages:$missing" >&2
  echo "setup-32: install them with: sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install$missing" >&2
  exit 1
fi
echo "setup-32: installing$missing"
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
apt-get update -qq || true
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
