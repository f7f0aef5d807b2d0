#!/bin/sh
# run.sh KORVO_A KORVO_B: two builds (of different word sizes) write the same
# databases (write.tcl); the files must be byte for byte the same, and each
# build must read the other's exactly as its own (dump.tcl).
set -e
a=$1; b=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$a" "$here/write.tcl" "$work/a"
"$b" "$here/write.tcl" "$work/b"
status=0
for f in native.db main.db aside.db big.db; do
  cmp "$work/a/$f" "$work/b/$f" || status=1
done
dump() { # korvo dir name...
  k=$1; d=$2; shift 2
  files=""; for f; do files="$files $d/$f"; done
  "$k" "$here/dump.tcl" $files
}
for set in "native.db" "main.db aside.db" "big.db"; do
  dump "$a" "$work/a" $set > "$work/aa"
  dump "$a" "$work/b" $set > "$work/ab"
  dump "$b" "$work/a" $set > "$work/ba"
  dump "$b" "$work/b" $set > "$work/bb"
  for other in ab ba bb; do
    cmp -s "$work/aa" "$work/$other" || { echo "cross: $set reads differently ($other)"; diff "$work/aa" "$work/$other" | head -20; status=1; }
  done
  [ -s "$work/aa" ] || { echo "cross: $set: empty dump"; status=1; }
done
[ $status = 0 ] && echo "cross: both builds write the same bytes and read each other's databases alike"
exit $status
