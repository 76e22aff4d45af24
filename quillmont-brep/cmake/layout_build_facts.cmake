# Configure-time facts of the layout identity: the compiler's name, release and a 40-digit
# revision, the build target and the build profile.

function(quillmont_brep_layout_facts out_header)
  set(cxx "${CMAKE_CXX_COMPILER}")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(name "gcc")
  else()
    string(TOLOWER "${CMAKE_CXX_COMPILER_ID}" name)
  endif()

  execute_process(COMMAND "${cxx}" --version OUTPUT_VARIABLE version_text ERROR_QUIET)
  execute_process(COMMAND "${cxx}" -v ERROR_VARIABLE verbose_text OUTPUT_QUIET)
  # A compiler that names its source revision (clang from a git checkout) gives it here;
  # otherwise the revision is the SHA-1 of the compiler's identification and of the binaries
  # that compile, so two installations of one release with different builds differ.
  string(REGEX MATCH "[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]" revision "${version_text}")
  if(NOT revision)
    get_filename_component(driver "${cxx}" REALPATH)
    file(SHA1 "${driver}" driver_sha)
    set(proper_sha "")
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      execute_process(COMMAND "${cxx}" -print-prog-name=cc1plus
                      OUTPUT_VARIABLE cc1plus OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(cc1plus AND EXISTS "${cc1plus}")
        file(SHA1 "${cc1plus}" proper_sha)
      endif()
    endif()
    string(SHA1 revision "${version_text}\n${verbose_text}\n${driver_sha}\n${proper_sha}")
  endif()

  execute_process(COMMAND "${cxx}" -dumpmachine OUTPUT_VARIABLE machine
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REPLACE "-" ";" parts "${machine}")
  list(LENGTH parts count)
  if(count EQUAL 3)
    # processor-system-toolchain: name the vendor too, as four-part targets do.
    list(INSERT parts 1 "unknown")
  endif()
  list(JOIN parts "-" target)

  if(CMAKE_BUILD_TYPE)
    string(TOLOWER "${CMAKE_BUILD_TYPE}" profile)
  else()
    set(profile "none")
  endif()

  set(QUILLMONT_BREP_COMPILER_TEXT "${name} ${CMAKE_CXX_COMPILER_VERSION} (${revision})")
  set(QUILLMONT_BREP_TARGET_TEXT "${target}")
  set(QUILLMONT_BREP_PROFILE_TEXT "${profile}")
  set(QUILLMONT_BREP_VERSION_TEXT "${PROJECT_VERSION}")
  file(WRITE "${out_header}.in"
    "// Generated at configure time: the build facts of the layout identity.\n"
    "#define QUILLMONT_BREP_VERSION \"@QUILLMONT_BREP_VERSION_TEXT@\"\n"
    "#define QUILLMONT_BREP_COMPILER \"@QUILLMONT_BREP_COMPILER_TEXT@\"\n"
    "#define QUILLMONT_BREP_TARGET \"@QUILLMONT_BREP_TARGET_TEXT@\"\n"
    "#define QUILLMONT_BREP_PROFILE \"@QUILLMONT_BREP_PROFILE_TEXT@\"\n")
  configure_file("${out_header}.in" "${out_header}" @ONLY)
endfunction()
