#!/bin/sh
# engine-open.sh BUILD_DIR -- open time of a 200 MB data file against a 2 MB
# one, and the bytes a commit writes when one integer of the large file
# changes.  Uses BUILD_DIR/bench/vellum-engine-open; in a build without
# bench/ (the engine-only one) the program is compiled against BUILD_DIR's
# engine library.
set -e
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$build/bench/vellum-engine-open"
if [ ! -x "$bin" ]; then
  cmake --build "$build" --target vellum-engine-open >/dev/null 2>&1 || true
fi
if [ ! -x "$bin" ]; then
  cmake --build "$build" --target vellum >/dev/null
  lib=$(find "$build" -name libvellum.a | head -n 1)
  [ -n "$lib" ] || { echo "engine-open: no engine library in $build" >&2; exit 1; }
  bin="$build/vellum-engine-open"
  ${CXX:-c++} -O2 -std=c++17 -I"$root/engine" "$root/bench/engine_open.cpp" "$lib" -o "$bin"
fi
"$bin"
