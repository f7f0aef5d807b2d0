#!/bin/sh
# fetch-itcl.sh DIR: downloads Debian's itcl3 source package into DIR and unpacks it
# into DIR/itcl3 with dpkg-source, which checks the .dsc checksums and applies
# Debian's patches. Does nothing when DIR/itcl3 is already unpacked.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
[ -n "$dir" ] || { echo "usage: fetch-itcl.sh DIR" >&2; exit 2; }
[ -f "$dir/itcl3/.korvo-unpacked" ] && exit 0
mkdir -p "$dir"

command -v dpkg-source >/dev/null || { echo "fetch-itcl: dpkg-source is missing (apt-get install dpkg-dev)" >&2; exit 1; }
if ! ls "$dir"/itcl3_*.dsc >/dev/null 2>&1; then
  if ! (cd "$dir" && apt-get source --download-only itcl3 >/dev/null 2>&1); then
    if [ "$(id -u)" = 0 ]; then
      sh "$root/scripts/enable-deb-src.sh"
      apt-get update -qq || true
      (cd "$dir" && apt-get source --download-only itcl3) || {
        echo "fetch-itcl: apt-get could not download the itcl3 source package; check that apt's source (deb-src) entries reach Debian's archive" >&2
        exit 1; }
    else
      echo "fetch-itcl: cannot download the itcl3 source package; run 'sudo scripts/enable-deb-src.sh && sudo apt-get update' first" >&2
      exit 1
    fi
  fi
fi

dsc=$(ls "$dir"/itcl3_*.dsc | head -n1)
rm -rf "$dir/itcl3.new"
# Checksums are checked; a package whose Debian part is missing or damaged fails here.
dpkg-source -x "$dsc" "$dir/itcl3.new" >/dev/null || {
  echo "fetch-itcl: dpkg-source could not unpack $dsc (missing or damaged parts of the source package)" >&2
  exit 1; }
touch "$dir/itcl3.new/.korvo-unpacked"
rm -rf "$dir/itcl3"
mv "$dir/itcl3.new" "$dir/itcl3"
echo "fetch-itcl: source ready in $dir/itcl3"
