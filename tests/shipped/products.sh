#!/bin/sh
# products.sh BUILD_DIR SOURCE_DIR -- checks what the build ships:
#   - the executables carry no debugging information; a debug link names
#     the file beside them that holds it, and a debugger finds it there;
#   - no path of the build machine (source or build directory) is inside;
#   - start-up of build/korvo touches no file outside itself but the
#     system's libraries and the user database (when strace is there).
# Prints every fault and fails when there is one.
set -u
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
faults=0
fault() { echo "FAULT: $*"; faults=$((faults + 1)); }

exes=""
for name in korvo-bare korvo tevdebugger; do
    [ -f "$build/$name" ] && exes="$exes $build/$name"
done
debug=$build/korvo-bare.debug
[ -f "$build/korvo-bare" ] || debug=$build/korvo.debug

for exe in $exes; do
    sections=$(readelf -S -W "$exe")
    for s in .debug_info .symtab; do
        echo "$sections" | grep -q " $s " && fault "$exe has $s"
    done
    link=$(readelf --string-dump=.gnu_debuglink "$exe" 2>/dev/null | sed -n 's/^ *\[ *0\] *//p')
    [ "$link" = "$(basename "$debug")" ] || fault "$exe: debug link '$link', not $(basename "$debug")"
    for dir in "$source" "$build"; do
        grep -q -a -F "$dir" "$exe" && fault "$exe holds the build machine's path $dir"
    done
done
readelf -S -W "$debug" 2>/dev/null | grep -q " .debug_info " || fault "$debug holds no debugging information"

# A debugger reads the runtime's source lines through the link.
if command -v gdb >/dev/null 2>&1; then
    for exe in $exes; do
        gdb -batch -nx -ex 'info line Korvo_AppInit' "$exe" 2>&1 | grep -q 'korvoAppInit.c' \
            || fault "gdb finds no line information for $exe"
    done
fi

# Start-up in an empty directory, commands on a pipe, a private home.
if command -v strace >/dev/null 2>&1; then
    exe=$build/korvo
    mkdir "$work/home" "$work/cwd"
    (cd "$work/cwd" && echo 'puts [info patchlevel]' \
        | env -i HOME="$work/home" strace -f -qq -o "$work/trace" -e trace=file "$exe" >"$work/out" 2>&1) \
        || fault "$exe failed under strace: $(cat "$work/out")"
    sed -n 's/^[0-9]* *[a-z0-9_]*([^"]*"\([^"]*\)".*/\1/p' "$work/trace" | sort -u > "$work/paths"
    while read -r path; do
        case $path in
            "$exe" | "$exe"/* | /proc/self/exe | / ) continue ;;
            /etc/ld.so.* | /etc/nsswitch.conf | /etc/passwd | /etc/group ) continue ;;
            /lib/* | /lib32/* | /lib64/* | /usr/lib/* | /usr/lib32/* | /usr/share/locale/* ) continue ;;
        esac
        # The directories along the executable's own path (resolving it).
        case $exe/ in "$path"/*) continue ;; esac
        fault "start-up touches $path"
    done < "$work/paths"
fi

[ "$faults" -eq 0 ] && echo "shipped products: all checks passed"
exit $((faults > 0))
