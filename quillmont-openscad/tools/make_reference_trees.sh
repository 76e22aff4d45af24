#!/usr/bin/env bash
# Writes a digest of OpenSCAD 2021.01's syntax tree (`openscad -o x.ast`) for each corpus source
# that it accepts (per tests/data/openscad-2021-status.txt): one line per file, the FNV-1a 64
# digest in hex and the path. The dump is taken as it is but for its customizer annotations (lines
# that are only a // comment), which are notes beside the tree. The reader runs here only, as a
# fixture producer; the test prints our trees in the same layout and compares digests.
#   quillmont-openscad/tools/make_reference_trees.sh [CORPUS_DIR] [KEEP_DIR]
# KEEP_DIR, when given, receives each dump (path with / as __, .ast appended) for inspection.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
corpus="${1:-$root/../shared/corpus}"
keep="${2:-}"
status="$root/quillmont-openscad/tests/data/openscad-2021-status.txt"
out="$root/quillmont-openscad/tests/data/openscad-2021-trees.txt"
version="$(openscad --version 2>&1)"
case "$version" in *2021.01*) ;; *) echo "need OpenSCAD 2021.01, found: $version" >&2; exit 1 ;; esac
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
[ -n "$keep" ] && mkdir -p "$keep"
one() {
  local f="$1" dir="$2" name
  name="${f//\//__}"
  if (cd "$corpus/scad" && QT_QPA_PLATFORM=offscreen timeout 60 openscad -o "$dir/$name.ast" "$f" > /dev/null 2>&1); then
    python3 -c '
import sys
text = open(sys.argv[1], "rb").read().split(b"\n")
kept = b"\n".join(l for l in text if not l.lstrip().startswith(b"//"))
h = 0xcbf29ce484222325
for b in kept:
    h = ((h ^ b) * 0x100000001b3) & 0xffffffffffffffff
open(sys.argv[3], "w").write("%016x %s\n" % (h, sys.argv[2]))' "$dir/$name.ast" "$f" "$dir/$name.digest"
  fi
}
export -f one
export corpus
dir="${keep:-$tmp}"
{
  echo "# $version: FNV-1a 64 of the -o x.ast dump (comment lines dropped) of each accepted source"
  grep '^accepts ' "$status" | cut -d' ' -f2- | xargs -P 4 -I{} bash -c 'one "$1" "$2"' _ {} "$dir"
  find "$dir" -name '*.digest' -exec cat {} + | LC_ALL=C sort -k2
} > "$out"
echo "wrote $out"
