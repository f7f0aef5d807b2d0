#!/bin/sh
# Adds source ("deb-src") entries derived from the machine's own binary apt entries,
# so that `apt-get source` works without naming any host here.
set -e
out=/etc/apt/sources.list.d/korvo-deb-src.sources
[ -f "$out" ] && exit 0
tmp=$(mktemp)
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  [ "$f" = "$out" ] && continue
  sed -n 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/; p' "$f" | grep -v '^Architectures:' >> "$tmp"
  echo >> "$tmp"
done
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^deb[[:space:]]\+\(.*\)$/deb-src \1/p' /etc/apt/sources.list > "$out.list.tmp"
  [ -s "$out.list.tmp" ] && mv "$out.list.tmp" /etc/apt/sources.list.d/korvo-deb-src.list || rm -f "$out.list.tmp"
fi
# keep only stanzas that became source stanzas
awk 'BEGIN{RS="";ORS="\n\n"} /Types: deb-src/' "$tmp" > "$out"
rm -f "$tmp"
