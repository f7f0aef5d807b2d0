#!/bin/sh
# build-tcl.sh SRC BUILD [BITS]: configures (once per source stamp) and builds the static
# interpreter; BITS 32 builds it for i386 with gcc -m32 (default 64).
set -e
src=$1; build=$2; bits=${3:-64}
if [ "$bits" = 32 ]; then
  cc="gcc -m32"; wide=""
else
  cc="gcc"; wide="--enable-64bit"
fi
[ -f "$src/.korvo-patches" ] || { echo "build-tcl: no prepared source in $src" >&2; exit 1; }
# The prefix is compiled into the interpreter (its default library and package
# paths): a neutral one, so that no path of the build machine ships.
prefix=/usr/local
# The stamp names the source's patches, its place, the prefix and the word size:
# a change of any of them configures anew.
stamp="$(cat "$src/.korvo-patches") $src $prefix $bits"
if [ ! -f "$build/Makefile" ] || [ "$(cat "$build/.korvo-patches" 2>/dev/null)" != "$stamp" ]; then
  rm -rf "$build"; mkdir -p "$build"
  (cd "$build" && CC="$cc" "$src/unix/configure" --disable-shared --enable-threads $wide \
      --prefix="$prefix" --disable-rpath CFLAGS="-O2 -g -fPIC" >configure.log 2>&1) \
    || { tail -20 "$build/configure.log" >&2; exit 1; }
  echo "$stamp" > "$build/.korvo-patches"
fi
jobs=$(nproc 2>/dev/null || echo 2)
make -C "$build" -j"$jobs" binaries >"$build/make.log" 2>&1 || { tail -40 "$build/make.log" >&2; exit 1; }
