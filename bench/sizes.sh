#!/bin/sh
# Sizes of the shipped executables, stripped, and of the debugging
# information kept beside them.
# Usage: bench/sizes.sh BUILD_DIR
set -e
build=$(cd "${1:-build}" && pwd)
kb() { echo $(( ($(stat -c %s "$1") + 512) / 1024 )); }

echo "## Sizes of the shipped executables"
echo
echo "The executables ship stripped; their debugging information is in the file beside them that their debug link names."
echo
echo "| file | size |"
echo "|---|---|"
for name in korvo-bare korvo tevdebugger korvo-bare.debug; do
    [ -f "$build/$name" ] && echo "| \`build/$name\` | $(kb "$build/$name") KB |"
done
