#!/bin/sh
# run-suite.sh BUILD_DIR -- runs the interpreter's own test suite (tests/ of
# the Tcl source) under these interpreters and compares the failing tests:
#   pristine          tclsh built from the same source package without our patches
#   pristine-tcltest  the same source's tcltest (tclsh with the test commands)
#   tclsh, tcltest    the patched interpreter's tclsh and tcltest
#   tclsh-ext, tcltest-ext  the same with the debugger extension loaded
#   korvo             BUILD_DIR/korvo
#   korvo-ext         the same with the debugger extension loaded
# Every test file runs the stock way: as the interpreter's main script, in a
# working directory of its own, with its own HOME and TMPDIR, and where the
# system allows, its own network and /tmp (private.sh). The extension
# is loaded by the application init (KORVO_PRELOAD, see preload.c and
# runtime/korvoMain.c), so it adds no frame to what the tests see.
#
# The run fails when a pristine shell fails a test, when a configuration
# fails a test that its pristine shell (pristine-tcltest for the tcltest
# ones, pristine for the others) passes and expected-differences.txt does
# not give the reason, or when a configuration with the extension fails a
# test that the same one without it passes.
#
# Environment: JOBS (parallel test files, default 8), KORVO_SUITE_FILES
# (space-separated test files to run instead of all), KORVO_SUITE_CONFIGS
# (configurations to run instead of all; their pristine ones are added).
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run-suite.sh BUILD_DIR}" && pwd)
jobs=${JOBS:-8}
src=$build/third_party/tcl8.6
work=$build/interp-suite
extension=$build/libtevdebugger0.21.so
preload="$extension Zizadizerov"

[ -x "$build/korvo" ] || { echo "run-suite: no interpreter at $build/korvo" >&2; exit 1; }
[ -f "$extension" ] || { echo "run-suite: no debugger library at $extension" >&2; exit 1; }
mkdir -p "$work"

# The shells: the pristine source package built as it is, and the test
# shells of both builds (quick when they are up to date).
pristine=$(sh "$here/build-pristine.sh" "$build")
for b in "$pristine" "$build/tcl"; do
    make -C "$b" -f Makefile -f "$here/shells.mk" PRELOAD_C="$here/preload.c" \
        shells >"$b/shells.log" 2>&1 || { tail -20 "$b/shells.log" >&2; exit 1; }
done

configs=${KORVO_SUITE_CONFIGS:-"tclsh tclsh-ext tcltest tcltest-ext korvo korvo-ext"}
baseline() { # cfg -> its pristine configuration
    case $1 in tcltest*) echo pristine-tcltest ;; *) echo pristine ;; esac
}
all="pristine pristine-tcltest $configs"
[ -n "$KORVO_SUITE_CONFIGS" ] && all="$(for c in $configs; do baseline $c; done | sort -u) $configs"

# One start-up script per configuration: the environment, then the
# interpreter itself. Child processes that the suite starts run
# [info nameofexecutable] and inherit the environment.
wrapper() { # name binary preload
    mkdir -p "$work/$1"
    cat > "$work/$1/interp" <<EOS
#!/bin/sh
TCL_LIBRARY='$src/library'
KORVO_PRELOAD='$3'
export TCL_LIBRARY KORVO_PRELOAD
exec '$2' "\$@"
EOS
    chmod +x "$work/$1/interp"
}
wrapper pristine "$pristine/tclsh" ""
wrapper pristine-tcltest "$pristine/tcltest" ""
wrapper tclsh "$build/tcl/tclsh" ""
wrapper tclsh-ext "$build/tcl/tclsh-preload" "$preload"
wrapper tcltest "$build/tcl/tcltest" ""
wrapper tcltest-ext "$build/tcl/tcltest-preload" "$preload"
wrapper korvo "$build/korvo" ""
wrapper korvo-ext "$build/korvo" "$preload"

# Each test file gets a network and a /tmp of its own when the system lets
# us create namespaces; otherwise what needs them is left out.
private=none
for mode in root user; do
    if d=$(mktemp -d "$work/probe.XXXXXX") &&
        TMPDIR=$d sh "$here/private.sh" $mode sh -c 'exit 0' 2>/dev/null; then
        private=$mode
        rm -rf "$d"
        break
    fi
    rm -rf "$d"
done
echo "run-suite: private network and /tmp per test file: $private"
# What excluded.txt lists needs: net (a private network), tmp (a private /tmp);
# never marks tests whose outcome depends on the machine, which never run.
needs="net tmp"
if [ $private = none ]; then
    echo "run-suite: no private network and /tmp (unshare); leaving out what excluded.txt lists"
else
    needs=""
    case $work in /tmp|/tmp/*)
        echo "run-suite: the build directory lies in /tmp; leaving out what needs a /tmp of its own"
        needs=tmp ;;
    esac
fi
# Tests whose outcome depends on the machine (its load, its resolver), not on the
# interpreter (kind never), are always left out.
needs="$needs never"
excluded="" skipped=""
for need in $needs; do
    excluded="$excluded $(awk -v n=$need '!/^#/ && $2 == n && $1 ~ /\.test$/ {print $1}' "$here/excluded.txt")"
    skipped="$skipped $(awk -v n=$need '!/^#/ && $2 == n && $1 !~ /\.test$/ {print $1}' "$here/excluded.txt" | tr '\n' ' ')"
done
if [ -n "$KORVO_SUITE_FILES" ]; then
    files=$KORVO_SUITE_FILES
else
    files=$(cd "$src/tests" && ls *.test)
fi
list=$work/jobs.txt
: > "$list"
for cfg in $all; do
    rm -rf "$work/$cfg/run"
done
# The slowest files first, so that they do not end the run alone.
for f in $(for f in $files; do echo "$(wc -l < "$src/tests/$f") $f"; done | sort -rn | cut -d' ' -f2); do
    case " $(echo $excluded) " in *" $f "*) continue ;; esac
    for cfg in $all; do
        echo "$cfg $f" >> "$list"
    done
done

export work src skipped private here
xargs -P "$jobs" -L 1 sh -c '
    cfg=$0 f=$1
    dir=$work/$cfg/run/${f%.test}
    rm -rf "$dir"; mkdir -p "$dir/cwd" "$dir/home" "$dir/tmp"; cd "$dir/cwd"
    rc=0
    HOME=$dir/home TMPDIR=$dir/tmp timeout 600 \
        sh "$here/private.sh" $private "$work/$cfg/interp" \
        "$src/tests/$f" -testdir "$src/tests" -skip "$skipped" \
        </dev/null >"$dir/out.txt" 2>&1 || rc=$?
    echo $rc > "$dir/rc.txt"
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
# The summary lines of all files, added up: run passed skipped failed.
figures() { # cfg
    cat "$work/$1"/run/*/out.txt | awk -F'\t' '
        $1 ~ /\.test:$/ && $2 == "Total" { t += $3; p += $5; s += $7; f += $9 }
        END { printf "%d run, %d passed, %d skipped, %d failed\n", t, p, s, f }'
}
for cfg in $all; do
    failures $cfg > "$work/$cfg.failures"
    figures $cfg > "$work/$cfg.figures"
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
report() { # cfg failures-file
    if [ -s "$2" ]; then
        sed "s/^/  $1: /" "$2"
        status=1
    fi
}
for cfg in $all; do
    echo "run-suite: $cfg: $(cat "$work/$cfg.figures")"
done
for cfg in pristine pristine-tcltest; do
    case " $all " in *" $cfg "*) report $cfg "$work/$cfg.failures" ;; esac
done
for cfg in $configs; do
    # A rule's configuration is a name, a name ending in * (a prefix) or all.
    rules=$(awk -v cfg=$cfg '!/^#/ && NF {
            c = $1
            if (c == cfg || c == "all" || (c ~ /\*$/ && index(cfg, substr(c, 1, length(c) - 1)) == 1)) print $2
        }' "$here/expected-differences.txt")
    for rule in $rules; do
        case $rule in
            /*/) explained $cfg "$(echo "$rule" | sed 's,^/,,; s,/$,,')" ;;
            *) echo "$rule" ;;
        esac
    done | sort -u > "$work/$cfg.expected"
    comm -23 "$work/$cfg.failures" "$work/$(baseline $cfg).failures" > "$work/$cfg.new"
    comm -23 "$work/$cfg.new" "$work/$cfg.expected" > "$work/$cfg.unexpected"
    echo "run-suite: $cfg: $(wc -l < "$work/$cfg.failures") failing," \
        "$(wc -l < "$work/$cfg.new") not failing in $(baseline $cfg)," \
        "$(wc -l < "$work/$cfg.unexpected") unexpected"
    report $cfg "$work/$cfg.unexpected"
    # The extension alone must change nothing.
    case $cfg in
        *-ext)
            plain=${cfg%-ext}
            if [ -f "$work/$plain.failures" ]; then
                comm -23 "$work/$cfg.failures" "$work/$plain.failures" > "$work/$cfg.vs-plain"
                [ -s "$work/$cfg.vs-plain" ] && echo "run-suite: $cfg fails where $plain does not:"
                report $cfg "$work/$cfg.vs-plain"
            fi ;;
    esac
done
echo "run-suite: details in $work"
exit $status
