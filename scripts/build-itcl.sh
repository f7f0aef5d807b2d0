#!/bin/sh
# build-itcl.sh SRC BUILD TCL_SRC TCL_BUILD [BITS]: configures Itcl (once) against the patched
# interpreter's headers and stub library and builds libitcl3.4.so with stubs; BITS 32
# builds it for i386 (default 64).
#
# Itcl pushes call frames itself, and our call frames are larger than stock ones,
# so it must see the patched tcl.h/tclInt.h, never the system's.
set -e
src=$1; build=$2; tclsrc=$3; tclbuild=$4; bits=${5:-64}
if [ "$bits" = 32 ]; then
  cc="gcc -m32"; wide=""
else
  cc="gcc"; wide="--enable-64bit"
fi
[ -f "$src/configure" ] || { echo "build-itcl: no Itcl source in $src" >&2; exit 1; }
[ -f "$tclbuild/tclConfig.sh" ] || { echo "build-itcl: no tclConfig.sh in $tclbuild" >&2; exit 1; }
if [ ! -f "$build/Makefile" ] || ! cmp -s "$tclsrc/.korvo-patches" "$build/.korvo-patches"; then
  rm -rf "$build"; mkdir -p "$build"
  # The interpreter's tclConfig.sh names installed locations; point it at the
  # patched source tree and at the stub library in the interpreter's build.
  sed -e "s|^TCL_SRC_DIR=.*|TCL_SRC_DIR='$tclsrc'|" \
      -e "s|^TCL_STUB_LIB_SPEC=.*|TCL_STUB_LIB_SPEC='-L$tclbuild -ltclstub8.6'|" \
      "$tclbuild/tclConfig.sh" > "$build/tclConfig.sh"
  (cd "$build" && CC="$cc" "$src/configure" --with-tcl="$build" --with-tclinclude="$tclsrc/generic" \
      --enable-threads $wide >configure.log 2>&1) \
    || { tail -20 "$build/configure.log" >&2; exit 1; }
  cp "$tclsrc/.korvo-patches" "$build/.korvo-patches" 2>/dev/null || true
fi
make -C "$build" libitcl3.4.so >"$build/make.log" 2>&1 || { tail -40 "$build/make.log" >&2; exit 1; }
