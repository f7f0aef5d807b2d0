#!/bin/sh
# The long hostile-input run: script sequences for SECONDS per seed on 8
# seeds at a time (16 seeds in all), then 2000 damaged images, both with
# seeds from the clock; the seeds are printed for a rerun.
#   soak.sh BUILD_DIR ?SECONDS?
set -eu
build=$1 seconds=${2:-300}
here=$(cd "$(dirname "$0")" && pwd)
base=$(date +%s)
echo "hostile soak: seeds $base .. $((base + 15)), image seed $base"
sh "$here/run-scripts.sh" "$build/korvo" "$build/hostile-soak" "$seconds" 8 $(seq "$base" $((base + 15)))
"$build/korvo" "$here/image.tcl" -target "$build/korvo" -work "$build/hostile-soak/image" \
    -count 2000 -jobs 8 -seed "$base"
