#!/bin/sh
# fetch-tcl.sh DIR -- unpacks Debian's Tcl 8.6 source package into DIR/tcl8.6 (the build
# directory's third_party/), applies our patch series (interp/series) and adds the
# interpreter's new source files (interp/*.c, interp/*.h) to its generic/ directory.
# Re-unpacks whenever the series, a patch in it or a new file changes. The package's files
# are linked into DIR from $KORVO_TCL_PACKAGES or the source tree's third_party/ when one of
# them has them, else downloaded into DIR. Nothing is written into the source tree.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "${1:?usage: fetch-tcl.sh DIR}"
tp=$(cd "$1" && pwd)
src="$tp/tcl8.6"

for cache in "$KORVO_TCL_PACKAGES" "$root/third_party"; do
  if [ -n "$cache" ] && ! ls "$tp"/tcl8.6_*.dsc >/dev/null 2>&1 && ls "$cache"/tcl8.6_*.dsc >/dev/null 2>&1; then
    cache=$(cd "$cache" && pwd)
    for f in "$cache"/tcl8.6_*; do
      if [ -f "$f" ]; then ln -sf "$f" "$tp/"; fi
    done
  fi
done

if ! ls "$tp"/tcl8.6_*.dsc >/dev/null 2>&1; then
  command -v dpkg-source >/dev/null || { echo "fetch-tcl: dpkg-dev is missing (apt-get install dpkg-dev)" >&2; exit 1; }
  if ! (cd "$tp" && apt-get source --download-only tcl8.6 >/dev/null 2>&1); then
    if [ "$(id -u)" = 0 ]; then
      sh "$root/scripts/enable-deb-src.sh"
      apt-get update -qq || true
      (cd "$tp" && apt-get source --download-only tcl8.6)
    else
      echo "fetch-tcl: cannot download the tcl8.6 source package; run 'sudo scripts/enable-deb-src.sh && sudo apt-get update' first" >&2
      exit 1
    fi
  fi
fi

stamp=$( (cat "$root/interp/series" 2>/dev/null; for p in $(grep -v '^#' "$root/interp/series" 2>/dev/null); do cat "$root/interp/$p"; done; cat "$root"/interp/*.[ch]) | sha256sum | cut -d' ' -f1)
if [ -f "$src/.korvo-patches" ] && [ "$(cat "$src/.korvo-patches")" = "$stamp" ]; then
  exit 0
fi

rm -rf "$src.new"
dsc=$(ls "$tp"/tcl8.6_*.dsc | head -n1)
dpkg-source --no-check -x "$dsc" "$src.new" >/dev/null
for p in $(grep -v '^#' "$root/interp/series" 2>/dev/null); do
  echo "fetch-tcl: applying $p"
  patch -d "$src.new" -p1 --quiet --forward < "$root/interp/$p"
done
cp "$root"/interp/*.[ch] "$src.new/generic/"
echo "$stamp" > "$src.new/.korvo-patches"
# Keep the old tree's mtimes out of the way: a fresh tree means a fresh interpreter build.
rm -rf "$src"
mv "$src.new" "$src"
echo "fetch-tcl: source ready in $src"
