#!/usr/bin/env bash
# Builds the libFuzzer targets of the exchange-file parser, of the BRep text reader, of the
# exchange library's C interface (.brep, STEP and IFC files and ZIP archives opened from memory)
# and of the modelling library's C interface (short programs of modelling calls),
# apart from the normal build: their own build directory, clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and the fuzzer's coverage instrumentation on every module.
#   fuzz/build.sh [BUILD_DIR]        (default: build-fuzz/ in the repository root)
# fuzz/README.md says how to run every target; for example:
#   build-fuzz/step_parse_fuzzer -dict=fuzz/step.dict -max_len=65536 -timeout=10 \
#       -rss_limit_mb=2048 -max_total_time=600 build-fuzz/corpus ../shared/corpus/step ../shared/corpus/ifc
#   build-fuzz/brep_read_fuzzer -max_len=262144 -timeout=10 -rss_limit_mb=2048 \
#       -max_total_time=600 build-fuzz/brep-corpus ../shared/corpus/brep ../shared/corpus/hostile/brep
#   build-fuzz/capi_brep_fuzzer -max_len=262144 -timeout=10 -rss_limit_mb=2048 \
#       -max_total_time=600 build-fuzz/capi-corpus ../shared/corpus/brep ../shared/corpus/hostile/brep
#   build-fuzz/rhino3dm_read_fuzzer -max_len=1048576 -timeout=10 -rss_limit_mb=2048 \
#       -max_total_time=600 build-fuzz/rhino3dm-corpus ../shared/corpus/3dm
#   build-fuzz/scad_parse_fuzzer -dict=fuzz/scad.dict -max_len=65536 -timeout=10 \
#       -rss_limit_mb=2048 -max_total_time=600 build-fuzz/scad-corpus ../shared/corpus/scad
#   build-fuzz/iges_read_fuzzer -max_len=262144 -timeout=10 -rss_limit_mb=2048 \
#       -max_total_time=600 build-fuzz/iges-corpus ../shared/corpus/iges
#   build-fuzz/sat_read_fuzzer -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
#       -max_total_time=600 build-fuzz/sat-corpus ../shared/corpus/sat
#   build-fuzz/anvilcrest_ops_fuzzer -max_len=64 -timeout=10 -rss_limit_mb=2048 \
#       -max_total_time=600 build-fuzz/anvilcrest-corpus
# (the first corpus folder, which must exist, receives the inputs the fuzzer finds).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build-fuzz}"
if [ ! -f "$out/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link -Wno-error=unused-function" -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" \
    -DQUILLMONT_SANITIZE=ON -DQUILLMONT_TESTS=OFF
fi
# The STEP and IFC fuzzers need the built-in schemas: built without them, every input stops at
# "no registered schema" and the fuzzers find nothing while seeming to run.
schema_dir="$(sed -n 's/^QUILLMONT_SCHEMA_DIR:[A-Z]*=//p' "$out/CMakeCache.txt")"
missing=()
while read -r file; do
  [ -f "$schema_dir/$file" ] || missing+=("$file")
done < <(grep -oP '\|\K[^"|]+\.exp(?=")' "$root/quillmont-express/CMakeLists.txt")
if [ "${#missing[@]}" -gt 0 ]; then
  echo "fuzz/build.sh: the schema folder '${schema_dir}' lacks ${missing[*]}: the STEP and IFC" \
       "fuzzers would reject every input. Configure $out with -DQUILLMONT_SCHEMA_DIR set to the" \
       "published schema texts (../shared/schemas)." >&2
  exit 1
fi
# The mesher's caps at a sixteenth (quillmont-brep/params/mesh_caps.hpp): a face meshed at the
# caps takes a second or more optimised and twenty times that here. Set on every run, so that a
# folder configured before takes it too.
cmake "$out" -DQUILLMONT_FUZZ_LIMITS=ON >/dev/null
cmake --build "$out" --target quillmont-step quillmont-brep-file quillmont-capi quillmont-openscad quillmont-rhino3dm \
  quillmont-iges quillmont-acis quillmont-ifc quillmont-anvilcrest-capi -- -j"${QUILLMONT_BUILD_JOBS:-3}"
# The libraries and the module libraries they were built with; a group lets the linker resolve
# them in any order.
mapfile -t libs < <(find "$out" -name 'libquillmont*.a' | sort)
for target in step_parse_fuzzer brep_read_fuzzer capi_brep_fuzzer capi_step_fuzzer capi_zip_fuzzer \
    scad_parse_fuzzer rhino3dm_read_fuzzer iges_read_fuzzer sat_read_fuzzer capi_ifc_fuzzer anvilcrest_ops_fuzzer; do
  clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined \
    -fno-sanitize-recover=all -I"$root" -I"$root/include" \
    "$root/fuzz/$target.cpp" -Wl,--start-group "${libs[@]}" -Wl,--end-group \
    -lfmt -lz $(pkg-config --libs uchardet re2 icu-uc libzip gio-2.0 freetype2) -pthread -o "$out/$target"
  echo "built $out/$target"
done
mkdir -p "$out/corpus" "$out/brep-corpus" "$out/capi-corpus" "$out/capi-step-corpus" "$out/capi-zip-corpus" \
  "$out/scad-corpus" "$out/rhino3dm-corpus" "$out/iges-corpus" "$out/sat-corpus" \
  "$out/ifc-corpus" "$out/anvilcrest-corpus"

