#!/bin/sh
# build-pristine.sh BUILD_DIR -- builds the interpreter from Debian's source
# package (the one scripts/fetch-tcl.sh put into BUILD_DIR/third_party)
# without our patches into BUILD_DIR/interp-suite/pristine-build (once; later
# calls are quick) and prints that build directory.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: build-pristine.sh BUILD_DIR}" && pwd)
work=$build/interp-suite
psrc=$work/pristine-src
pbuild=$work/pristine-build
mkdir -p "$work"
if [ ! -f "$psrc/.korvo-patches" ]; then
    rm -rf "$psrc"
    dsc=$(ls "$build"/third_party/tcl8.6_*.dsc | head -n1)
    dpkg-source --no-check -x "$dsc" "$psrc" >/dev/null
    echo pristine > "$psrc/.korvo-patches"
fi
# The same word size as the build's own interpreter (ELF class byte: 1 is 32-bit).
bits=64
[ "$(od -An -tx1 -j4 -N1 "$work/../tcl/tclsh" 2>/dev/null | tr -d ' ')" = 01 ] && bits=32
sh "$root/scripts/build-tcl.sh" "$psrc" "$pbuild" "$bits" >&2
echo "$pbuild"
