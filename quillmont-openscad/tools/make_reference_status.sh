#!/usr/bin/env bash
# Writes which corpus sources OpenSCAD 2021.01 (Debian `openscad`) accepts: one line per .scad
# file under the corpus's scad/ folder: "accepts", "refuses" (a parser error) or "fails" (it
# stopped for another reason: a crash, a missing or broken include) and the path. The reader
# runs here only, as a fixture producer; the test compares our parser's verdict with this list.
#   quillmont-openscad/tools/make_reference_status.sh [CORPUS_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
corpus="${1:-$root/../shared/corpus}"
out="$root/quillmont-openscad/tests/data/openscad-2021-status.txt"
version="$(openscad --version 2>&1)"
case "$version" in *2021.01*) ;; *) echo "need OpenSCAD 2021.01, found: $version" >&2; exit 1 ;; esac
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
{
  echo "# $version: parse (-o x.ast) of each source of the corpus's scad/ folder"
  cd "$corpus/scad"
  find . -name '*.scad' -type f | LC_ALL=C sort | while IFS= read -r f; do
    if (QT_QPA_PLATFORM=offscreen timeout 60 openscad -o "$tmp/x.ast" "$f" > /dev/null 2> "$tmp/err") 2> /dev/null; then
      echo "accepts ${f#./}"
    elif grep "Parser error" "$tmp/err" | grep -qF "/$(basename "$f"), line"; then
      echo "refuses ${f#./}"
    else
      echo "fails ${f#./}"
    fi
  done
} > "$out"
echo "wrote $out"
