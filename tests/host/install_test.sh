#!/bin/sh
# Installs the build into a scratch prefix and builds a C host against it the way the README
# tells a host to: the compiler and linker flags from pkg-config only, nothing from the tree.
#   install_test.sh BUILD_DIR C_COMPILER [EXTRA_FLAGS]
set -eu
build="$1"
cc="$2"
extra="${3:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" > "$work/install.log"
export PKG_CONFIG_PATH="$(find "$work/prefix" -type d -name pkgconfig | head -n 1)"
cat > "$work/host.c" <<'EOC'
#include <stdio.h>
#include <string.h>
#include <quillmont.h>
#include <quillmont_anvilcrest.h>
#include <quillmont_viewer.h>
int main(void) {
    QuillmontAnvilcrestSolid* cube = quillmont_anvilcrest_cuboid(1, 2, 3);
    if (cube == NULL) return 1;
    quillmont_anvilcrest_solid_free(cube);
    if (quillmont_viewer_abi_version() != QUILLMONT_VIEWER_ABI_VERSION) return 2;
    if (strlen(quillmont_version()) == 0) return 3;
    printf("%s %s %s\n", quillmont_version(), quillmont_anvilcrest_version(), quillmont_viewer_name());
    return 0;
}
EOC
libs="quillmont_capi quillmont_anvilcrest quillmont_terminal"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Werror $extra -o "$work/host" "$work/host.c" $(pkg-config --cflags --libs $libs)
libdir="$(pkg-config --variable=libdir quillmont_capi)"
said=$(LD_LIBRARY_PATH="$libdir" "$work/host")
echo "host built against: $said"
# One release everywhere: the libraries, the header, the pkg-config files.
release=$(pkg-config --modversion quillmont_capi)
[ "$said" = "$release $release quillmont-terminal $release" ] || {
  echo "the libraries say '$said', pkg-config says $release" >&2; exit 4; }
for lib in $libs; do
  [ "$(pkg-config --modversion "$lib")" = "$release" ] || { echo "$lib.pc: not $release" >&2; exit 5; }
  # The file carries the release, its SONAME the ABI, and the two links lead to it.
  file="$libdir/lib$lib.so.$release"
  [ -f "$file" ] && [ ! -L "$file" ] || { echo "no $file" >&2; exit 6; }
  soname=$(readelf -d "$file" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  case "$soname" in
    "lib$lib.so."[0-9]*) ;;
    *) echo "$file: SONAME '$soname' names no ABI version" >&2; exit 7 ;;
  esac
  for link in "$libdir/$soname" "$libdir/lib$lib.so"; do
    [ -L "$link" ] && [ "$(readlink -f "$link")" = "$(readlink -f "$file")" ] ||
      { echo "$link does not lead to $file" >&2; exit 8; }
  done
done
