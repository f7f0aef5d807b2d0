#!/bin/sh
# Runs the script generator once per seed, JOBS at a time, each for SECONDS,
# and fails when a run dies, hangs or reports a sanitizer error.
#   run-scripts.sh KORVO WORKDIR SECONDS JOBS SEED...
# With COMMANDS set, each run makes that many commands instead, however long
# it takes (the same runs on any machine), and SECONDS bounds a hang.
# A failed run keeps its log: korvo scripts.tcl -replay LOG runs it again.
set -u
korvo=$1 work=$2 seconds=$3 jobs=$4
shift 4
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# A run gets its time, then as long again and a minute to finish.
limit=$((seconds * 2 + 60))
bound="-seconds $seconds"
if [ -n "${COMMANDS:-}" ]; then
    bound="-seconds $((seconds * 10)) -commands $COMMANDS"
    limit=$seconds
fi

one() {
    seed=$1
    d="$work/seed-$seed"
    rm -rf "$d"; mkdir -p "$d"
    timeout -s KILL $limit "$korvo" "$here/scripts.tcl" -seed "$seed" $bound \
        -dir "$d/files" -log "$d/log" </dev/null >"$d/out" 2>"$d/err"
    rc=$?
    if [ $rc -ne 0 ] || ! grep -q '^hostile-scripts ' "$d/out" ||
        grep -qE 'ERROR: AddressSanitizer|runtime error:|LeakSanitizer' "$d/err"; then
        echo "FAIL seed $seed: exit $rc; last step: $(tail -n 1 "$d/log" | cut -c1-200)"
        grep -E 'ERROR: AddressSanitizer|runtime error:|SUMMARY' "$d/err" | head -n 5
        echo "  replay: $korvo $here/scripts.tcl -replay $d/log"
        return 1
    fi
    cat "$d/out"
    rm -rf "$d"
}

failed=0
pids=
running=0
for seed in "$@"; do
    one "$seed" >"$work/result-$seed" 2>&1 &
    pids="$pids $!"
    running=$((running + 1))
    if [ $running -ge "$jobs" ]; then
        wait; running=0
    fi
done
wait
commands=0 runs=0
for seed in "$@"; do
    cat "$work/result-$seed"
    if grep -q '^FAIL' "$work/result-$seed"; then
        failed=$((failed + 1))
    else
        n=$(sed -n 's/^hostile-scripts seed [0-9]* commands \([0-9]*\).*/\1/p' "$work/result-$seed")
        commands=$((commands + ${n:-0}))
    fi
    runs=$((runs + 1))
    rm -f "$work/result-$seed"
done
echo "hostile scripts: runs $runs commands $commands failed runs $failed"
[ $failed -eq 0 ]
