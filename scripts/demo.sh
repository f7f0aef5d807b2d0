#!/bin/sh
# The main job: the debugger on examples/demo.tcl (see scripts/demo.tcl).
set -e
build=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
KORVO_TK_LIBRARY=$(sed -n 's/^KORVO_TK_LIBRARY:[A-Z]*=//p' "$build/CMakeCache.txt") \
KORVO_BUILD_DIR=$build KORVO_SOURCE_DIR=$root \
KORVO_TEST_LIBRARY=$build/third_party/tcl8.6/library \
KORVO_GUI_OUTPUT=$build/demo \
  exec "$build/korvo" "$root/scripts/demo.tcl"
