#!/bin/sh
# build-tcl.sh SRC BUILD: configures (once per source stamp) and builds the static interpreter.
set -e
src=$1; build=$2
[ -f "$src/.korvo-patches" ] || { echo "build-tcl: no prepared source in $src" >&2; exit 1; }
# The stamp names the source's patches and its place: a moved source tree is configured anew.
stamp="$(cat "$src/.korvo-patches") $src"
if [ ! -f "$build/Makefile" ] || [ "$(cat "$build/.korvo-patches" 2>/dev/null)" != "$stamp" ]; then
  rm -rf "$build"; mkdir -p "$build"
  (cd "$build" && "$src/unix/configure" --disable-shared --enable-threads --enable-64bit \
      --prefix="$build/prefix" --disable-rpath CFLAGS="-O2 -g -fPIC" >configure.log 2>&1) \
    || { tail -20 "$build/configure.log" >&2; exit 1; }
  echo "$stamp" > "$build/.korvo-patches"
fi
jobs=$(nproc 2>/dev/null || echo 2)
make -C "$build" -j"$jobs" binaries >"$build/make.log" 2>&1 || { tail -40 "$build/make.log" >&2; exit 1; }
