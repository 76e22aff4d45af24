# Fingerprint of the sources that define the shared body's layout, run at build time:
#   cmake -DCOMPILER=... -DROOT=... -DHEADER=... -DOUT=... -DDEPFILE=... -P layout_fingerprint.cmake
# The compiler lists the project headers that HEADER includes (system headers are left to the
# compiler and standard-library parts of the identity); the fingerprint is the first 16 hex
# digits of a SHA-256 over each header's path (relative to ROOT) and contents, in path order.
# DEPFILE names those headers, so the build reruns this whenever one of them changes.

execute_process(
  COMMAND "${COMPILER}" -std=c++20 -MM -MT fingerprint -I "${ROOT}" -I "${ROOT}/include"
          -x c++ "${HEADER}"
  OUTPUT_VARIABLE deps
  ERROR_VARIABLE err
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "layout fingerprint: cannot list the headers of ${HEADER}: ${err}")
endif()

string(REPLACE "\\\n" " " deps "${deps}")
string(REGEX REPLACE "^fingerprint:" "" deps "${deps}")
string(STRIP "${deps}" deps)
separate_arguments(files UNIX_COMMAND "${deps}")

set(entries "")
foreach(f IN LISTS files)
  get_filename_component(abs "${f}" ABSOLUTE BASE_DIR "${ROOT}")
  file(RELATIVE_PATH rel "${ROOT}" "${abs}")
  list(APPEND entries "${rel}")
endforeach()
list(REMOVE_DUPLICATES entries)
list(SORT entries)

set(blob "")
set(dep_paths "")
foreach(rel IN LISTS entries)
  file(READ "${ROOT}/${rel}" text)
  string(LENGTH "${text}" len)
  string(APPEND blob "${rel}\n${len}\n${text}")
  string(APPEND dep_paths " ${ROOT}/${rel}")
endforeach()
string(SHA256 digest "${blob}")
string(SUBSTRING "${digest}" 0 16 fingerprint)

set(content "// Generated at build time from the headers that define the shared body.\n#define QUILLMONT_BREP_SOURCE_FINGERPRINT \"${fingerprint}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUT}" "${content}")
endif()
file(WRITE "${DEPFILE}" "${OUT}:${dep_paths}\n")
