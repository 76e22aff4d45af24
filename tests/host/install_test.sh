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
    printf("host built against %s and %s\n", quillmont_version(), quillmont_anvilcrest_version());
    return 0;
}
EOC
libs="quillmont_capi quillmont_anvilcrest quillmont_terminal"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Werror $extra -o "$work/host" "$work/host.c" $(pkg-config --cflags --libs $libs)
LD_LIBRARY_PATH="$(pkg-config --variable=libdir quillmont_capi)" "$work/host"
