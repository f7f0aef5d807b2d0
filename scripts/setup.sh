#!/bin/sh
# setup.sh [BUILD_DIR] -- installs what the build and the tests need (as
# root), and prepares the interpreter's source in BUILD_DIR/third_party
# (default: build). Safe to run again: it only does what is missing.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)

packages="build-essential cmake dpkg-dev patch zlib1g-dev libgtest-dev libtk8.6 xvfb xauth x11-apps libsqlite3-tcl clang libclang-rt-14-dev tcllib strace"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
# The debug adapter's tests run under node, from whichever package has it.
command -v node >/dev/null 2>&1 || missing="$missing nodejs"
command -v npm >/dev/null 2>&1 || missing="$missing npm"
if [ -n "$missing" ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "setup: installing$missing"
    apt-get update -qq || true
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
  else
    echo "setup: missing packages:$missing" >&2
    echo "setup: install them with: sudo apt-get install$missing" >&2
    exit 1
  fi
fi

sh "$root/scripts/fetch-tcl.sh" "${1:-build}/third_party"

# The debug adapter's test client, at the versions of the lock file.
dap="$root/tests/dap"
if [ ! -f "$dap/node_modules/.package-lock.json" ] \
    || ! cmp -s "$dap/package-lock.json" "$dap/node_modules/.korvo-lock"; then
  echo "setup: installing the debug adapter's test client (npm ci)"
  (cd "$dap" && npm ci --no-audit --no-fund --loglevel=error) >&2
  cp "$dap/package-lock.json" "$dap/node_modules/.korvo-lock"
fi
