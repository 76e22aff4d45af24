#!/usr/bin/env bash
# Writes what OpenSCAD 2021.01 (Debian `openscad`) renders of every .scad file of the corpus's
# scad/ folder: one tab-separated line per file with the path, the outcome ("rendered", or why
# not: "empty", "not-3d", "fails", "timeout"), for rendered files the volume, the bounds (min
# x y z, max x y z) and the number of shells of its STL, and for every file the number of ECHO
# lines and the SHA-1 of those lines joined by line feeds. The reader runs here only, as a
# fixture producer; the corpus comparison test reads the list.
#   quillmont-openscad/tools/make_reference_geometry.sh [CORPUS_DIR] [JOBS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
corpus="${1:-$root/../shared/corpus}"
jobs="${2:-4}"
out="$root/quillmont-openscad/tests/data/openscad-2021-geometry.tsv"
version="$(openscad --version 2>&1)"
case "$version" in *2021.01*) ;; *) echo "need OpenSCAD 2021.01, found: $version" >&2; exit 1 ;; esac
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export tmp corpus root

one() {
  f="$1"
  key="$(echo "$f" | sha1sum | cut -c1-16)"
  stl="$tmp/$key.stl"
  err="$tmp/$key.err"
  dir="$(dirname "$corpus/scad/$f")"
  status=rendered
  rc=0
  (cd "$dir" && QT_QPA_PLATFORM=offscreen timeout 60 openscad -o "$stl" "$(basename "$f")" \
      > /dev/null 2> "$err") || rc=$?
  if [ "$rc" = 124 ]; then status=timeout; elif [ "$rc" != 0 ]; then status=fails; fi
  if grep -q "Current top level object is empty" "$err"; then status=empty; fi
  if grep -q "Current top level object is not a 3D object" "$err"; then status=not-3d; fi
  if [ "$status" = rendered ] && [ ! -s "$stl" ]; then status=fails; fi
  echoes="$(grep '^ECHO: ' "$err" || true)"
  count=0
  [ -n "$echoes" ] && count="$(printf '%s\n' "$echoes" | wc -l)"
  sha="$(printf '%s' "$echoes" | sha1sum | cut -c1-40)"
  figures="-\t-\t-\t-\t-\t-\t-\t-"
  if [ "$status" = rendered ]; then figures="$(python3 "$root/quillmont-openscad/tools/stl_figures.py" "$stl")"; fi
  printf '%s\t%s\t%b\t%s\t%s\n' "$f" "$status" "$figures" "$count" "$sha"
  rm -f "$stl" "$err"
}
export -f one

{
  echo "# $version: openscad -o x.stl of each source of the corpus's scad/ folder"
  echo "# path	outcome	volume	xmin	ymin	zmin	xmax	ymax	zmax	shells	echo_lines	echo_sha1"
  (cd "$corpus/scad" && find . -name '*.scad' -type f | sed 's|^\./||' | LC_ALL=C sort) |
    xargs -d '\n' -P "$jobs" -I{} bash -c 'one "$1"' _ {} | LC_ALL=C sort
} > "$out"
echo "wrote $out"
