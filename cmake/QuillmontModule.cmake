# Helpers shared by every module folder.

function(quillmont_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
endfunction()

# quillmont_module(<folder-target> [DEPS targets...] [TEST_DEPS targets...])
# One static PIC library from the folder's sources (tests/ excluded), and one GoogleTest
# executable from tests/*.cpp, registered with CTest under the module's name.
function(quillmont_module name)
  cmake_parse_arguments(M "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  add_library(${name} STATIC ${srcs})
  set_target_properties(${name} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINKER_LANGUAGE CXX)
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/include")
  target_link_libraries(${name} PUBLIC ${M_DEPS} tl::expected fmt::fmt Threads::Threads)
  quillmont_warnings(${name})

  if(QUILLMONT_TESTS AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/tests")
    file(GLOB test_srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
    if(test_srcs)
      add_executable(${name}-tests ${test_srcs})
      target_link_libraries(${name}-tests PRIVATE ${name} ${M_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_definitions(${name}-tests PRIVATE
        QUILLMONT_CORPUS_DIR="${QUILLMONT_CORPUS_DIR}"
        QUILLMONT_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
      quillmont_warnings(${name}-tests)
      add_test(NAME ${name} COMMAND ${name}-tests)
      set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    endif()
  endif()
endfunction()

# quillmont_shared_library(<target> PREFIX <export prefix> MODULES <static targets...>
#                          [WHOLE <static targets holding the exports>])
# A shared library whose only visible symbols are those starting with PREFIX: hidden
# visibility inside, plus a version script (hidden visibility alone still lets some
# standard-library symbols through).
function(quillmont_shared_library name)
  cmake_parse_arguments(S "" "PREFIX" "MODULES;WHOLE" ${ARGN})
  set(map "${CMAKE_CURRENT_BINARY_DIR}/${name}.map")
  file(WRITE "${map}" "{\n  global:\n    ${S_PREFIX}*;\n  local:\n    *;\n};\n")
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp" "// the library's code lives in its modules\n")
  add_library(${name} SHARED "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${S_WHOLE}>" ${S_MODULES})
  target_link_options(${name} PRIVATE "-Wl,--version-script=${map}" -Wl,--no-undefined)
  set_target_properties(${name} PROPERTIES
    LINK_DEPENDS "${map}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/lib")
  set_property(GLOBAL APPEND PROPERTY QUILLMONT_SHARED_LIBRARIES ${name})
  set_property(GLOBAL APPEND PROPERTY QUILLMONT_SHARED_PREFIXES ${S_PREFIX})
endfunction()
