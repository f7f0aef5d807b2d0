#!/bin/sh
# hash-lookup.sh BUILD_DIR -- the hash viewer against std::unordered_map:
# 1M appends that grow the table and 1M random lookups on a 1M-row view.
# Uses BUILD_DIR/bench/vellum-hash-lookup; in a build without bench/ (the
# engine-only one) the program is compiled against BUILD_DIR's engine library.
set -e
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$build/bench/vellum-hash-lookup"
if [ ! -x "$bin" ]; then
  cmake --build "$build" --target vellum-hash-lookup >/dev/null 2>&1 || true
fi
if [ ! -x "$bin" ]; then
  cmake --build "$build" --target vellum >/dev/null
  lib=$(find "$build" -name libvellum.a | head -n 1)
  [ -n "$lib" ] || { echo "hash-lookup: no engine library in $build" >&2; exit 1; }
  bin="$build/vellum-hash-lookup"
  ${CXX:-c++} -O2 -std=c++17 -I"$root/engine" "$root/bench/hash_lookup.cpp" "$lib" -o "$bin"
fi
"$bin"
