#!/bin/sh
# Fails when a shared library makes visible any defined dynamic symbol outside its prefix.
lib="$1"
prefix="$2"
syms=$(nm -D --defined-only "$lib" | awk '{print $NF}') || exit 1
[ -n "$syms" ] || { echo "$lib exports nothing"; exit 1; }
bad=$(printf '%s\n' "$syms" | grep -v "^${prefix}" || true)
if [ -n "$bad" ]; then
  echo "$lib exports symbols outside ${prefix}*:"
  printf '%s\n' "$bad"
  exit 1
fi
printf '%s exports %s symbols, all %s*\n' "$lib" "$(printf '%s\n' "$syms" | wc -l)" "$prefix"
