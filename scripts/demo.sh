#!/bin/sh
# The main job: run the example program with the runtime.
set -e
build=${1:-build}
echo "demo: running examples/demo.tcl with $build/korvo"
"$build/korvo" examples/demo.tcl
