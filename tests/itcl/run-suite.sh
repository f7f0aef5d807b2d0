#!/bin/sh
# run-suite.sh KORVO TESTS_DIR [EXTENSION]: runs Itcl's own test suite under KORVO, with
# the package loaded from KORVO's image, in a private copy of the suite; with EXTENSION
# (the debugger extension's shared library) loaded into every test interpreter first.
# Passes when every test ran and none failed or was skipped.
set -e
korvo=$1; tests=$2; ext=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$tests" "$work/tests"
mkdir -p "$work/home" "$work/tmp"
load='package require Itcl'
if [ -n "$ext" ]; then
  load="load [list $ext] Zizadizerov; $load"
fi
log="$work/log"
# The package must come from the image, not from anything on the machine.
(cd "$work/tests" && HOME="$work/home" TMPDIR="$work/tmp" TCLLIBPATH= ITCL_LIBRARY= \
  "$korvo" all.tcl -load "$load
set exe [info nameofexecutable]
foreach l [info loaded] {
    if {[lindex \$l 1] eq {Itcl} && ![string match \$exe/* [lindex \$l 0]]} { error {Itcl not loaded from the image} }
}
if {![string match \$exe/* \$::itcl::library]} { error {Itcl's library not in the image} }" >"$log" 2>&1) || true
summary=$(grep 'Total' "$log" | tail -n1)
echo "itcl suite ($([ -n "$ext" ] && echo with || echo without) the debugger extension): $summary"
set -- $summary
# all.tcl: Total N Passed P Skipped S Failed F
total=$3; passed=$5; skipped=$7; failed=$9
if grep -q 'Test file error' "$log" || [ -z "$total" ] || [ "$total" = 0 ] || [ "$failed" != 0 ] || [ "$skipped" != 0 ] || [ "$passed" != "$total" ]; then
  tail -n 60 "$log"
  exit 1
fi
