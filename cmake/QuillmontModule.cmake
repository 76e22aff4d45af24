# Helpers shared by every module folder.

function(quillmont_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
endfunction()

# Unity builds: a module's sources are compiled a few at a time through generated files that
# include them, so each header is parsed once per batch instead of once per file. The generated
# files name the sources relative to the repository root (an include directory of every module),
# never by absolute path: with ccache's base directory at the root, the same sources then give
# the same preprocessed text in any clone, and one clone's cache serves another's build.
option(QUILLMONT_UNITY "Compile each module's sources in batches (unity build)" ON)
# scripts/build --test gives 16 under clang: 0.89 of the libraries' compile time of 8 with the
# sanitizers (gcc's -O3 warns of uninitialised variants in units that large).
set(QUILLMONT_UNITY_BATCH 8 CACHE STRING "Sources per unity batch of a library")
# Test batches are larger: test sources share more of the libraries' inline code than the
# libraries' own sources do, and under the sanitizers each unit optimises its own copy of it
# (24 sources per unit compile the kernel's tests in 0.71 of the CPU time of 6).
set(QUILLMONT_UNITY_TEST_BATCH 24 CACHE STRING "Sources per unity batch of a test executable")

# Writes the pending includes as the next batch file of quillmont_unity_sources (a macro: it
# works on that function's variables).
macro(_quillmont_write_batch)
  set(batch_file "${dir}/${label}_${index}.cpp")
  file(CONFIGURE OUTPUT "${batch_file}" CONTENT "// Generated: one unit of ${label}.\n${pending}")
  list(APPEND result "${batch_file}")
  math(EXPR index "${index} + 1")
  set(pending "")
  set(count 0)
endmacro()

# quillmont_unity_sources(<out-var> <label> <batch-size> <sources...> [ALONE <file names...>])
# Sets <out-var> to the generated batch files, or to the sources themselves when unity builds
# are off. Sources named after ALONE (file names, without folders) are compiled on their own,
# for the rare file that cannot share a unit. Fewer sources than half a batch left over join
# the last batch: a unit of a file or two parses the module's headers again for little code.
function(quillmont_unity_sources out label batch)
  cmake_parse_arguments(U "" "" "ALONE" ${ARGN})
  set(srcs ${U_UNPARSED_ARGUMENTS})
  if(NOT QUILLMONT_UNITY OR batch LESS 2)
    set(${out} ${srcs} PARENT_SCOPE)
    return()
  endif()
  set(result "")
  set(pending "")
  set(count 0)
  set(index 0)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/unity")
  set(batched "")
  list(SORT srcs)
  foreach(src IN LISTS srcs)
    get_filename_component(ext "${src}" EXT)
    get_filename_component(file_name "${src}" NAME)
    if(file_name IN_LIST U_ALONE OR NOT ext STREQUAL ".cpp")
      list(APPEND result "${src}")
      continue()
    endif()
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${src}")
    list(APPEND batched "${rel}")
  endforeach()
  list(LENGTH batched total)
  math(EXPR full "${total} / ${batch}")
  math(EXPR twice_rest "(${total} % ${batch}) * 2")
  set(open_batch -1)  # the batch that takes the rest
  if(full GREATER 0 AND twice_rest GREATER 0 AND twice_rest LESS batch)
    math(EXPR open_batch "${full} - 1")
  endif()
  foreach(rel IN LISTS batched)
    string(APPEND pending "#include \"${rel}\"\n")
    math(EXPR count "${count} + 1")
    if(count EQUAL batch AND NOT index EQUAL open_batch)
      _quillmont_write_batch()
    endif()
  endforeach()
  if(count GREATER 0)
    _quillmont_write_batch()
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Extra compile options for the test executables' own sources (and their precompiled header),
# after the build type's flags. The sanitizer build of scripts/test gives -O0: the test bodies
# are long runs of assertion macros that take three times as long to compile optimised, the
# libraries they check keep the build type's level (the libraries are linked ahead of the test
# units, so the libraries' copies of shared inline code are the ones kept), and every sanitizer
# check stays.
set(QUILLMONT_TEST_CODE_OPTIONS "" CACHE STRING "Compile options for test sources (for example -O0)")
separate_arguments(_quillmont_test_code_options UNIX_COMMAND "${QUILLMONT_TEST_CODE_OPTIONS}")
# The few test sources that spend their time in loops of their own (a reference computed by
# dense sampling or brute force), named HOT_TESTS by their module, are compiled on their own
# with these options after the others (scripts/build --test: -Og).
set(QUILLMONT_TEST_HOT_CODE_OPTIONS "" CACHE STRING "Compile options for the test sources a module names hot")
separate_arguments(_quillmont_test_hot_code_options UNIX_COMMAND "${QUILLMONT_TEST_HOT_CODE_OPTIONS}")
# Extra compile options for the modules' library sources. The sanitizer build of scripts/test
# under clang raises the inlining threshold: clang counts the undefined-behaviour checks into a
# function's inlining cost, so with both sanitizers even the one-line vector helpers stayed
# calls, and the tests spent a third of their time calling them.
set(QUILLMONT_LIBRARY_CODE_OPTIONS "" CACHE STRING "Compile options for library sources")
separate_arguments(_quillmont_library_code_options UNIX_COMMAND "${QUILLMONT_LIBRARY_CODE_OPTIONS}")

set(_quillmont_test_headers
    <gtest/gtest.h> <gmock/gmock.h> <fmt/format.h> <tl/expected.hpp>
    <algorithm> <cmath> <cstdint> <filesystem> <fstream> <optional> <span> <sstream> <string>
    <string_view> <variant> <vector>)

# One precompiled header for every test executable: the test framework, fmt and the standard
# headers that the tests share. A small target of its own builds it once; each test target
# reuses it, so every test unit starts past the parse of these headers.
function(quillmont_test_pch)
  if(TARGET quillmont-test-pch)
    return()
  endif()
  set(anchor "${PROJECT_BINARY_DIR}/quillmont-test-pch.cpp")
  file(CONFIGURE OUTPUT "${anchor}" CONTENT "// the precompiled test headers' own unit\n")
  add_library(quillmont-test-pch STATIC "${anchor}")
  target_link_libraries(quillmont-test-pch PRIVATE GTest::gtest GTest::gmock fmt::fmt tl::expected)
  target_compile_options(quillmont-test-pch PRIVATE -pthread
    -include "${PROJECT_SOURCE_DIR}/tests/support/test_paths.hpp" ${_quillmont_test_code_options})
  target_precompile_headers(quillmont-test-pch PRIVATE ${_quillmont_test_headers})
endfunction()

# A test executable with many sources is registered as several CTest entries, each running one
# share of its tests through GoogleTest's own sharding (every test runs in exactly one share), so
# a parallel ctest spreads one long executable over the cores instead of waiting on it at the end.
set(QUILLMONT_TEST_SOURCES_PER_SHARD 6 CACHE STRING "Test sources per CTest entry of a test executable")

# The shares of an executable named in cmake/test_costs.txt are cut by the seconds measured
# there instead: a share by the count of tests can hold all the long ones and be the whole run's
# tail. Each long test (a fifth of a share's seconds or more) goes to the first share with room
# for it, longest first; the others run in as many shares of GoogleTest's sharding as their sum
# needs, without the long ones. ctest starts the shares by their seconds, longest first.
set(QUILLMONT_TEST_COSTS "${CMAKE_CURRENT_LIST_DIR}/test_costs.txt")
set(QUILLMONT_TEST_SHARE_SECONDS 60 CACHE STRING "Measured seconds a CTest entry is cut to hold at most")
# GoogleTest patterns that no CTest entry runs (scripts/test --tsan leaves out the corpus
# comparisons): the entries set GoogleTest's filter themselves, so it goes into theirs.
set(QUILLMONT_TEST_EXCLUDE "" CACHE STRING "GoogleTest patterns (':'-separated) the CTest entries leave out")

# Sets <out> to the shares of <test_name> from the cost table, each "seconds|filter|count|index"
# (count and index of GoogleTest's sharding, 0 for none), or to nothing when the table has no
# total for it.
function(_quillmont_cost_shares test_name out)
  set(${out} "" PARENT_SCOPE)
  if(NOT EXISTS "${QUILLMONT_TEST_COSTS}")
    return()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QUILLMONT_TEST_COSTS}")
  file(STRINGS "${QUILLMONT_TEST_COSTS}" rows REGEX "^${test_name} ")
  set(total "")
  set(long "")
  set(cap ${QUILLMONT_TEST_SHARE_SECONDS})
  math(EXPR threshold "${cap} / 5")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE " +" ";" fields "${row}")
    list(GET fields 1 name)
    list(GET fields 2 seconds)
    if(name STREQUAL "*")
      set(total ${seconds})
    elseif(seconds GREATER_EQUAL threshold)
      # Zero-padded, so that the names sort by their seconds.
      string(LENGTH "${seconds}" digits)
      math(EXPR pad "6 - ${digits}")
      string(REPEAT "0" ${pad} zeros)
      list(APPEND long "${zeros}${seconds}|${name}")
    endif()
  endforeach()
  if(total STREQUAL "")
    return()
  endif()
  list(SORT long COMPARE NATURAL ORDER DESCENDING)
  # First fit, longest first.
  set(bins 0)
  set(rest ${total})
  set(excluded "")
  foreach(entry IN LISTS long)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 seconds)
    list(GET parts 1 name)
    math(EXPR seconds "${seconds}")
    math(EXPR rest "${rest} - ${seconds}")
    list(APPEND excluded "${name}")
    set(placed -1)
    if(bins GREATER 0)
      math(EXPR last "${bins} - 1")
      foreach(b RANGE ${last})
        math(EXPR load "${bin_${b}_load} + ${seconds}")
        if(placed EQUAL -1 AND load LESS_EQUAL cap)
          set(placed ${b})
          set(bin_${b}_load ${load})
          list(APPEND bin_${b}_names "${name}")
        endif()
      endforeach()
    endif()
    if(placed EQUAL -1)
      set(bin_${bins}_load ${seconds})
      set(bin_${bins}_names "${name}")
      math(EXPR bins "${bins} + 1")
    endif()
  endforeach()
  set(shares "")
  if(bins GREATER 0)
    math(EXPR last "${bins} - 1")
    foreach(b RANGE ${last})
      list(JOIN bin_${b}_names ":" filter)
      if(QUILLMONT_TEST_EXCLUDE)
        string(APPEND filter "-${QUILLMONT_TEST_EXCLUDE}")
      endif()
      list(APPEND shares "${bin_${b}_load}|${filter}|0|0")
    endforeach()
  endif()
  if(rest LESS 1)
    set(rest 1)
  endif()
  math(EXPR count "(${rest} + ${cap} - 1) / ${cap}")
  math(EXPR each "(${rest} + ${count} - 1) / ${count}")
  if(QUILLMONT_TEST_EXCLUDE)
    list(APPEND excluded "${QUILLMONT_TEST_EXCLUDE}")
  endif()
  set(filter "*")
  if(excluded)
    list(JOIN excluded ":" filter)
    set(filter "-${filter}")
  endif()
  if(count EQUAL 1)
    list(APPEND shares "${each}|${filter}|0|0")
  else()
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      list(APPEND shares "${each}|${filter}|${count}|${i}")
    endforeach()
  endif()
  set(${out} "${shares}" PARENT_SCOPE)
endfunction()

# quillmont_test_executable(<target> <ctest-name> SOURCES <files...> LINK <targets...>
#                           [ALONE <file names...>] [HOT <file names...>] [SHARDS <count>])
# A GoogleTest executable registered with CTest: as <ctest-name> when it has at most
# QUILLMONT_TEST_SOURCES_PER_SHARD sources, else as <ctest-name>/1 ... <ctest-name>/N; SHARDS
# sets N for an executable whose time is in a few long parameterised tests; HOT names the
# sources compiled with QUILLMONT_TEST_HOT_CODE_OPTIONS, each on its own. The tests
# find their files through the environment CTest sets (tests/support/test_paths.hpp), so no
# checkout path is compiled in.
function(quillmont_test_executable target test_name)
  cmake_parse_arguments(T "" "SHARDS" "SOURCES;LINK;ALONE;HOT" ${ARGN})
  quillmont_unity_sources(units ${target} ${QUILLMONT_UNITY_TEST_BATCH} ${T_SOURCES}
                          ALONE ${T_ALONE} ${T_HOT})
  # Not under gcc: its shared precompiled header is made at the other test sources' options.
  if(T_HOT AND _quillmont_test_hot_code_options AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    foreach(src IN LISTS T_SOURCES)
      get_filename_component(file_name "${src}" NAME)
      if(file_name IN_LIST T_HOT)
        set_source_files_properties("${src}" PROPERTIES COMPILE_OPTIONS "${_quillmont_test_hot_code_options}")
      endif()
    endforeach()
  endif()
  add_executable(${target} ${units})
  target_link_libraries(${target} PRIVATE ${T_LINK} GTest::gtest GTest::gmock GTest::gtest_main)
  # -pthread on every test unit and on the header they share: some modules bring it through
  # their packages' flags, and a precompiled header must be made with the same thread flags.
  target_compile_options(${target} PRIVATE -pthread
    -include "${PROJECT_SOURCE_DIR}/tests/support/test_paths.hpp" ${_quillmont_test_code_options})
  # clang's precompiled header holds the checkout's absolute paths, so the compiler cache would
  # never serve a unit built on it to another clone: under clang each unit includes the same
  # headers as text (a second or less of its time).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    quillmont_test_pch()
    target_precompile_headers(${target} REUSE_FROM quillmont-test-pch)
  else()
    set(headers "${PROJECT_BINARY_DIR}/quillmont-test-headers.hpp")
    list(TRANSFORM _quillmont_test_headers PREPEND "#include " OUTPUT_VARIABLE lines)
    list(JOIN lines "\n" lines)
    file(CONFIGURE OUTPUT "${headers}" CONTENT "// the test headers that gcc builds precompile\n#pragma once\n${lines}\n")
    target_compile_options(${target} PRIVATE "SHELL:-include ${headers}")
  endif()
  quillmont_warnings(${target})
  set(environment "QUILLMONT_CORPUS_DIR=${QUILLMONT_CORPUS_DIR}"
      "QUILLMONT_SCHEMA_DIR=${QUILLMONT_SCHEMA_DIR}"
      "QUILLMONT_TEST_DATA_DIR=${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  if(QUILLMONT_TEST_EXCLUDE)
    list(APPEND environment "GTEST_FILTER=-${QUILLMONT_TEST_EXCLUDE}")
  endif()
  _quillmont_cost_shares(${test_name} shares)
  list(LENGTH shares share_count)
  if(share_count EQUAL 1)
    string(REPLACE "|" ";" parts "${shares}")
    list(GET parts 0 seconds)
    add_test(NAME ${test_name} COMMAND ${target})
    set_tests_properties(${test_name} PROPERTIES
      WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" ENVIRONMENT "${environment}" COST ${seconds})
    return()
  elseif(share_count GREATER 1)
    set(number 0)
    foreach(share IN LISTS shares)
      math(EXPR number "${number} + 1")
      string(REPLACE "|" ";" parts "${share}")
      list(GET parts 0 seconds)
      list(GET parts 1 filter)
      list(GET parts 2 count)
      list(GET parts 3 index)
      set(share_environment "${environment}")
      list(FILTER share_environment EXCLUDE REGEX "^GTEST_FILTER=")
      list(APPEND share_environment "GTEST_FILTER=${filter}")
      if(count GREATER 0)
        list(APPEND share_environment "GTEST_TOTAL_SHARDS=${count}" "GTEST_SHARD_INDEX=${index}")
      endif()
      add_test(NAME ${test_name}/${number} COMMAND ${target})
      set_tests_properties(${test_name}/${number} PROPERTIES
        WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" ENVIRONMENT "${share_environment}"
        COST ${seconds})
    endforeach()
    return()
  endif()
  list(LENGTH T_SOURCES source_count)
  set(shards 1)
  if(QUILLMONT_TEST_SOURCES_PER_SHARD GREATER 0)
    math(EXPR shards "(${source_count} + ${QUILLMONT_TEST_SOURCES_PER_SHARD} - 1) / ${QUILLMONT_TEST_SOURCES_PER_SHARD}")
  endif()
  if(T_SHARDS)
    set(shards ${T_SHARDS})
  endif()
  # Larger executables start first in a parallel run that has no timings of an earlier one.
  math(EXPR cost "${source_count} * 10 / ${shards}")
  if(shards LESS 2)
    add_test(NAME ${test_name} COMMAND ${target})
    set_tests_properties(${test_name} PROPERTIES
      WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" ENVIRONMENT "${environment}" COST ${cost})
    return()
  endif()
  math(EXPR last "${shards} - 1")
  foreach(shard RANGE ${last})
    math(EXPR number "${shard} + 1")
    add_test(NAME ${test_name}/${number} COMMAND ${target})
    set_tests_properties(${test_name}/${number} PROPERTIES
      WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" COST ${cost}
      ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endfunction()

# quillmont_module(<folder-target> [DEPS targets...] [TEST_DEPS targets...] [ALONE files...]
#                  [HOT_TESTS files...] [EXCLUDE subfolders or sources...] [FILES sources...]
#                  [TEST_SHARDS count])
# One static PIC library from the folder's sources (tests/ and EXCLUDE subfolders and sources
# excluded), and one GoogleTest executable from tests/*.cpp, registered with CTest under the
# module's name. ALONE names the sources (library or test) that are compiled outside the unity
# batches; HOT_TESTS the test sources that spend their time in their own loops (see
# QUILLMONT_TEST_HOT_CODE_OPTIONS). FILES gives a second target of a folder its sources in place of the folder's; the
# folder's tests stay with the target that globs it.
function(quillmont_module name)
  cmake_parse_arguments(M "" "TEST_SHARDS" "DEPS;TEST_DEPS;ALONE;HOT_TESTS;EXCLUDE;FILES" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  foreach(sub ${M_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${sub}/")
    list(REMOVE_ITEM srcs "${CMAKE_CURRENT_SOURCE_DIR}/${sub}")
  endforeach()
  if(M_FILES)
    list(TRANSFORM M_FILES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/" OUTPUT_VARIABLE srcs)
  endif()
  quillmont_unity_sources(units ${name} ${QUILLMONT_UNITY_BATCH} ${srcs} ALONE ${M_ALONE})
  add_library(${name} STATIC ${units})
  set_target_properties(${name} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINKER_LANGUAGE CXX)
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/include")
  target_link_libraries(${name} PUBLIC ${M_DEPS} tl::expected fmt::fmt Threads::Threads)
  quillmont_warnings(${name})
  target_compile_options(${name} PRIVATE ${_quillmont_library_code_options})

  if(QUILLMONT_TESTS AND NOT M_FILES AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/tests")
    file(GLOB test_srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
    if(test_srcs)
      quillmont_test_executable(${name}-tests ${name} SOURCES ${test_srcs} LINK ${name} ${M_TEST_DEPS}
                                ALONE ${M_ALONE} HOT ${M_HOT_TESTS} SHARDS ${M_TEST_SHARDS})
    endif()
  endif()
endfunction()

# quillmont_shared_library(<target> PREFIX <export prefix> ABI <number> MODULES <static targets...>
#                          [WHOLE <static targets holding the exports>]
#                          HEADER <its header in include/> DESCRIPTION <pkg-config text>)
# A shared library whose only visible symbols are those starting with PREFIX: hidden
# visibility inside, plus a version script (hidden visibility alone still lets some
# standard-library symbols through). Its file carries the release and its SONAME the ABI
# number (lib<name>.so.<ABI>), with the links a distribution expects beside it.
function(quillmont_shared_library name)
  cmake_parse_arguments(S "" "PREFIX;ABI;HEADER;DESCRIPTION" "MODULES;WHOLE" ${ARGN})
  # Written only when their text changes, so that configuring again relinks nothing.
  set(map "${CMAKE_CURRENT_BINARY_DIR}/${name}.map")
  file(CONFIGURE OUTPUT "${map}" CONTENT "{\n  global:\n    ${S_PREFIX}*;\n  local:\n    *;\n};\n")
  file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp"
       CONTENT "// the library's code lives in its modules\n")
  add_library(${name} SHARED "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${S_WHOLE}>" ${S_MODULES})
  target_link_options(${name} PRIVATE "-Wl,--version-script=${map}" -Wl,--no-undefined)
  set_target_properties(${name} PROPERTIES
    LINK_DEPENDS "${map}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/lib"
    VERSION "${PROJECT_VERSION}"
    SOVERSION "${S_ABI}")
  # What `cmake --install` puts beside the host's other libraries: the library, its one header
  # and a pkg-config file, so a host builds with `pkg-config --cflags --libs <name>`.
  install(TARGETS ${name} LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}")
  install(FILES "${PROJECT_SOURCE_DIR}/include/${S_HEADER}" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
  # The prefix is found from the file's own place, so an install under --prefix works too.
  set(pc "${CMAKE_CURRENT_BINARY_DIR}/${name}.pc")
  file(RELATIVE_PATH up "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  file(CONFIGURE OUTPUT "${pc}" @ONLY CONTENT [=[prefix=${pcfiledir}/@up@
libdir=${prefix}/@CMAKE_INSTALL_LIBDIR@
includedir=${prefix}/@CMAKE_INSTALL_INCLUDEDIR@

Name: @name@
Description: @S_DESCRIPTION@
Version: @PROJECT_VERSION@
Libs: -L${libdir} -l@name@
Cflags: -I${includedir}
]=])
  install(FILES "${pc}" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  set_property(GLOBAL APPEND PROPERTY QUILLMONT_SHARED_LIBRARIES ${name})
  set_property(GLOBAL APPEND PROPERTY QUILLMONT_SHARED_PREFIXES ${S_PREFIX})
endfunction()
