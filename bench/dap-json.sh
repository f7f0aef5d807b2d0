#!/bin/sh
# dap-json.sh BUILD_DIR -- cost of the debug adapter's JSON: tcllib's json
# (json2dict) and json::write, pure Tcl, as the adapter uses them under
# build/korvo (ours), against node's built-in JSON (peer), on typical
# messages: a setBreakpoints request with 20 breakpoints decoded, and a
# variables response with 200 variables encoded. The question is whether
# the Tcl codec is fast enough for an editor session: the goal is well under
# the time an editor would show (5 ms) per request or response, and output
# events, one per line the program writes, far cheaper than that.
set -e
build=$(cd "${1:?usage: dap-json.sh BUILD_DIR}" && pwd)
korvo=$build/korvo
tcllib=$(ls -d /usr/share/tcltk/tcllib*/json 2>/dev/null | sort | tail -n 1)
[ -n "$tcllib" ] || { echo "dap-json.sh: no tcllib json" >&2; exit 1; }
command -v node >/dev/null || { echo "dap-json.sh: no node" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
n=2000

cat > "$tmp/json.tcl" <<'TCL'
lassign $argv dir n
lappend auto_path $dir
package require json
package require json::write
json::write indented 0
set bps {}
for {set i 1} {$i <= 20} {incr i} {
    lappend bps "{\"line\": [expr {$i * 7}], \"condition\": \"\$i > $i\"}"
}
set request "{\"seq\": 12, \"type\": \"request\", \"command\": \"setBreakpoints\", \"arguments\": {\"source\": {\"path\": \"/home/user/project/lib/module.tcl\"}, \"breakpoints\": \[[join $bps ,]\]}}"
proc encode {} {
    set vars {}
    for {set i 0} {$i < 200} {incr i} {
        lappend vars [json::write object name [json::write string var$i] \
            value [json::write string "value number $i with \"quotes\""] variablesReference 0]
    }
    json::write object seq 40 type [json::write string response] request_seq 39 \
        success true command [json::write string variables] \
        body [json::write object variables [json::write array {*}$vars]]
}
proc output {text} {
    json::write object seq 41 type [json::write string event] \
        event [json::write string output] \
        body [json::write object category [json::write string stdout] output [json::write string $text]]
}
json::json2dict $request
encode
output x
set t [clock microseconds]
for {set i 0} {$i < $n} {incr i} { json::json2dict $request }
puts "decode [expr {([clock microseconds] - $t) / double($n)}]"
set t [clock microseconds]
for {set i 0} {$i < $n / 10} {incr i} { encode }
puts "encode [expr {([clock microseconds] - $t) / double($n / 10)}]"
set t [clock microseconds]
for {set i 0} {$i < $n * 10} {incr i} { output "line $i of the program's output\n" }
puts "output [expr {([clock microseconds] - $t) / double($n * 10)}]"
TCL

cat > "$tmp/json.js" <<'JS'
const n = Number(process.argv[2]);
const bps = [];
for (let i = 1; i <= 20; i++) bps.push({ line: i * 7, condition: `$i > ${i}` });
const request = JSON.stringify({ seq: 12, type: 'request', command: 'setBreakpoints',
  arguments: { source: { path: '/home/user/project/lib/module.tcl' }, breakpoints: bps } });
const encode = () => {
  const vars = [];
  for (let i = 0; i < 200; i++) vars.push({ name: `var${i}`, value: `value number ${i} with "quotes"`, variablesReference: 0 });
  return JSON.stringify({ seq: 40, type: 'response', request_seq: 39, success: true, command: 'variables', body: { variables: vars } });
};
let t = process.hrtime.bigint();
for (let i = 0; i < n; i++) JSON.parse(request);
console.log(`decode ${Number(process.hrtime.bigint() - t) / 1000 / n}`);
t = process.hrtime.bigint();
for (let i = 0; i < n / 10; i++) encode();
console.log(`encode ${Number(process.hrtime.bigint() - t) / 1000 / (n / 10)}`);
t = process.hrtime.bigint();
for (let i = 0; i < n * 10; i++) JSON.stringify({ seq: 41, type: 'event', event: 'output', body: { category: 'stdout', output: `line ${i} of the program's output\n` } });
console.log(`output ${Number(process.hrtime.bigint() - t) / 1000 / (n * 10)}`);
JS

"$korvo" "$tmp/json.tcl" "$tcllib" $n > "$tmp/ours"
node "$tmp/json.js" $n > "$tmp/peer"
get() { awk -v w="$2" '$1 == w {print $2}' "$1"; }

echo "## Debug adapter JSON"
echo
echo "Microseconds per message: tcllib's json and json::write under build/korvo (ours) against node's built-in JSON (peer)."
echo
echo "| workload | ours | peer | ratio | goal |"
echo "|---|---|---|---|---|"
row() { # workload label limit-in-us goal-text
    awk -v l="$2" -v o="$(get "$tmp/ours" $1)" -v p="$(get "$tmp/peer" $1)" -v m="$3" -v g="$4" \
        'BEGIN {printf "| %s | %.1f us | %.1f us | %.1f | %s: %s |\n", l, o, p, o / p, g, (o < m ? "met" : "**missed**")}'
}
row decode "decode a setBreakpoints request, 20 breakpoints" 5000 "under 5 ms"
row encode "encode a variables response, 200 variables" 5000 "under 5 ms"
row output "encode an output event of one line" 50 "under 50 us"
