#!/bin/sh
# private.sh MODE COMMAND... -- runs COMMAND with a network of its own
# (loopback only) and, when TMPDIR lies outside /tmp, TMPDIR in place of
# /tmp: the interpreter's suite listens on fixed ports and writes fixed
# names under /tmp, which parallel runs would otherwise share.
#   root  the caller may create namespaces itself
#   user  inside a user namespace, mapped back to the caller's ids
#   none  as it is
mode=$1; shift
enter='case $TMPDIR in /tmp|/tmp/*) ;; *) mount --bind "$TMPDIR" /tmp || exit 125 ;; esac
ip link set lo up || exit 125'
case $mode in
    root) exec unshare -mn sh -c "$enter"'
exec "$@"' sh "$@" ;;
    user) PRIVATE_IDS="$(id -u) $(id -g)" exec unshare -rmn sh -c "$enter"'
set -- $PRIVATE_IDS "$@"; u=$1 g=$2; shift 2; unset PRIVATE_IDS
exec unshare --map-user="$u" --map-group="$g" "$@"' sh "$@" ;;
    none) exec "$@" ;;
esac
echo "private.sh: unknown mode $mode" >&2
exit 2
