#!/bin/sh
# engine-sum.sh BUILD_DIR -- the engine against the machine's limit: summing
# a 10M-row packed int column against an int32_t array, and the bytes
# one-value commits write in a 1 GB file.  Uses BUILD_DIR/bench/vellum-engine-sum;
# in a build without bench/ (the engine-only one) the program is compiled
# against BUILD_DIR's engine library.
set -e
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$build/bench/vellum-engine-sum"
if [ ! -x "$bin" ]; then
  cmake --build "$build" --target vellum-engine-sum >/dev/null 2>&1 || true
fi
if [ ! -x "$bin" ]; then
  cmake --build "$build" --target vellum >/dev/null
  lib=$(find "$build" -name libvellum.a | head -n 1)
  [ -n "$lib" ] || { echo "engine-sum: no engine library in $build" >&2; exit 1; }
  bin="$build/vellum-engine-sum"
  ${CXX:-c++} -O2 -std=c++17 -I"$root/engine" "$root/bench/engine_sum.cpp" "$lib" -o "$bin"
fi
"$bin"
