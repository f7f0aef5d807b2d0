#!/bin/sh
# run-suite.sh BUILD_DIR -- runs the interpreter's own test suite (tests/ of
# the Tcl source) under these interpreters and compares the failing tests:
#   pristine   tclsh built from the same source package without our patches
#   tclsh      BUILD_DIR/tcl/tclsh, the patched interpreter's own shell
#   tclsh-ext  the same with the debugger extension loaded in every process
#   korvo      BUILD_DIR/korvo
#   korvo-ext  the same with the debugger extension loaded in every process
# Failures that pristine does not have, and that expected-differences.txt
# does not list, make the run fail.
#
# Environment: JOBS (parallel test files, default 8), KORVO_SUITE_FILES
# (space-separated test files to run instead of all), KORVO_SUITE_OURS and
# KORVO_SUITE_TCLSH (interpreters to use instead of BUILD_DIR/korvo and
# BUILD_DIR/tcl/tclsh).
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: run-suite.sh BUILD_DIR}" && pwd)
jobs=${JOBS:-8}
src=$root/third_party/tcl8.6
work=$build/interp-suite
ours=${KORVO_SUITE_OURS:-$build/korvo}
tclsh=${KORVO_SUITE_TCLSH:-$build/tcl/tclsh}
configs="pristine tclsh tclsh-ext korvo korvo-ext"
extension=$build/libtevdebugger0.21.so

for bin in "$ours" "$tclsh"; do
    [ -x "$bin" ] || { echo "run-suite: no interpreter at $bin" >&2; exit 1; }
done
[ -f "$extension" ] || { echo "run-suite: no debugger library at $extension" >&2; exit 1; }
mkdir -p "$work"

# The pristine interpreter: Debian's source package as it is.
pristine=$(sh "$here/build-pristine.sh" "$build")

# One wrapper per configuration; it is also what the suite spawns as
# [interpreter] for child processes.
wrapper() { # name binary extension
    mkdir -p "$work/$1"
    cat > "$work/$1/interp" <<EOF
#!/bin/sh
KORVO_SUITE_LIBRARY='$src/library'
KORVO_SUITE_EXTENSION='$3'
TCL_LIBRARY='$src/library'
export KORVO_SUITE_LIBRARY KORVO_SUITE_EXTENSION TCL_LIBRARY
exec '$2' '$here/suite-shell.tcl' "\$@"
EOF
    chmod +x "$work/$1/interp"
}
wrapper pristine "$pristine" ""
wrapper tclsh "$tclsh" ""
wrapper tclsh-ext "$tclsh" "$extension"
wrapper korvo "$ours" ""
wrapper korvo-ext "$ours" "$extension"

excluded=$(grep -v '^#' "$here/excluded.txt" | awk 'NF && $1 ~ /\.test$/ {print $1}')
skipped=$(grep -v '^#' "$here/excluded.txt" | awk 'NF && $1 !~ /\.test$/ {print $1}' | tr '\n' ' ')
if [ -n "$KORVO_SUITE_FILES" ]; then
    files=$KORVO_SUITE_FILES
else
    files=$(cd "$src/tests" && ls *.test)
fi
list=$work/jobs.txt
: > "$list"
for cfg in $configs; do
    rm -rf "$work/$cfg/run"
done
for f in $files; do
    case " $(echo $excluded) " in *" $f "*) continue ;; esac
    for cfg in $configs; do
        echo "$cfg $f" >> "$list"
    done
done

# Each test file runs in a directory of its own (the suite writes files
# into its working directory).
export work src skipped
xargs -P "$jobs" -L 1 sh -c '
    cfg=$0 f=$1
    dir=$work/$cfg/run/${f%.test}
    rm -rf "$dir"; mkdir -p "$dir"; cd "$dir"
    rc=0
    timeout 600 "$work/$cfg/interp" "$src/tests/$f" -testdir "$src/tests" \
        -skip "$skipped" </dev/null >out.txt 2>&1 || rc=$?
    echo $rc > rc.txt
' < "$list"

# Failing test names per configuration; a file that ends without its
# summary counts as failed as a whole.
failures() { # cfg
    for d in "$work/$1"/run/*; do
        [ -d "$d" ] || continue
        name=$(basename "$d")
        sed -n 's/^==== \([^ ]*\) .*FAILED$/\1/p' "$d/out.txt"
        if ! grep -q "Total" "$d/out.txt"; then
            echo "$name.test:incomplete(rc=$(cat "$d/rc.txt"))"
        fi
    done | sort -u
}
for cfg in $configs; do
    failures $cfg > "$work/$cfg.failures"
done

# Failing tests whose report matches an expected pattern (/.../ in
# expected-differences.txt): failures whose cause the report names.
explained() { # cfg regex
    for d in "$work/$1"/run/*; do
        awk -v re="$2" '
            $1 == "====" && NF == 3 && $3 == "FAILED" {
                if (hit) print name; hit = 0; name = ""; next
            }
            $1 == "====" && NF > 3 && $NF == "FAILED" { name = $2; hit = 0; next }
            name != "" && $0 ~ re { hit = 1 }
        ' "$d/out.txt"
        if ! grep -q "Total" "$d/out.txt" && grep -Eq "$2" "$d/out.txt"; then
            echo "$(basename "$d").test:incomplete(rc=$(cat "$d/rc.txt"))"
        fi
    done
}

status=0
for cfg in tclsh tclsh-ext korvo korvo-ext; do
    rules=$(awk -v cfg=$cfg '!/^#/ && NF && ($1 == cfg || $1 == "all" || ($1 == "korvo*" && cfg ~ /^korvo/)) {print $2}' \
        "$here/expected-differences.txt")
    for rule in $rules; do
        case $rule in
            /*/) explained $cfg "$(echo "$rule" | sed 's,^/,,; s,/$,,')" ;;
            *) echo "$rule" ;;
        esac
    done | sort -u > "$work/$cfg.expected"
    comm -23 "$work/$cfg.failures" "$work/pristine.failures" > "$work/$cfg.new"
    comm -23 "$work/$cfg.new" "$work/$cfg.expected" > "$work/$cfg.unexpected"
    echo "run-suite: $cfg: $(wc -l < "$work/$cfg.failures") failing," \
        "$(wc -l < "$work/$cfg.new") not failing in pristine," \
        "$(wc -l < "$work/$cfg.unexpected") unexpected"
    if [ -s "$work/$cfg.unexpected" ]; then
        sed "s/^/  $cfg: /" "$work/$cfg.unexpected"
        status=1
    fi
done
# The extension alone must change nothing either.
comm -23 "$work/korvo-ext.failures" "$work/korvo.failures" > "$work/korvo-ext.vs-korvo"
if [ -s "$work/korvo-ext.vs-korvo" ]; then
    echo "run-suite: korvo-ext fails where korvo does not:"
    sed "s/^/  /" "$work/korvo-ext.vs-korvo"
    status=1
fi
echo "run-suite: pristine: $(wc -l < "$work/pristine.failures") failing (details in $work)"
exit $status
