#!/bin/sh
# Fails when a shared library makes visible any defined dynamic symbol outside its prefix, or,
# given its header, when the exports and the functions the header declares differ.
lib="$1"
prefix="$2"
header="$3"
syms=$(nm -D --defined-only "$lib" | awk '{print $NF}') || exit 1
[ -n "$syms" ] || { echo "$lib exports nothing"; exit 1; }
bad=$(printf '%s\n' "$syms" | grep -v "^${prefix}" || true)
if [ -n "$bad" ]; then
  echo "$lib exports symbols outside ${prefix}*:"
  printf '%s\n' "$bad"
  exit 1
fi
if [ -n "$header" ]; then
  declared=$(grep -E '^[A-Z_]+_API ' "$header" | grep -oE "${prefix}[a-z0-9_]*\(" | tr -d '(' | sort -u)
  exported=$(printf '%s\n' "$syms" | sort -u)
  if [ "$declared" != "$exported" ]; then
    echo "$lib and $header differ (- declared only, + exported only):"
    diff -u /dev/fd/3 /dev/fd/4 3<<EOF3 4<<EOF4 | grep -vE '^(\+\+\+|---)'
$declared
EOF3
$exported
EOF4
    exit 1
  fi
fi
printf '%s exports %s symbols, all %s*\n' "$lib" "$(printf '%s\n' "$syms" | wc -l)" "$prefix"
