#pragma once
// Where a test finds the files it reads, taken from the environment that CTest gives each test
// (see cmake/QuillmontModule.cmake). Paths are never compiled in: an object file that holds no
// path of its checkout is the same in every clone, so the compiler cache serves one clone's
// build to another.

#include <cstdlib>

namespace quillmont::test_paths {

// The variable's value; when it is unset (a test binary started by hand, outside CTest), a
// path that names the missing variable, so the test's "cannot open" or "absent" message says
// what to set.
inline const char* from_environment(const char* variable, const char* unset) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : unset;
}

}  // namespace quillmont::test_paths

#define QUILLMONT_CORPUS_DIR                                                                      \
    (::quillmont::test_paths::from_environment("QUILLMONT_CORPUS_DIR",                           \
                                               "<QUILLMONT_CORPUS_DIR is not set>"))
#define QUILLMONT_SCHEMA_DIR                                                                      \
    (::quillmont::test_paths::from_environment("QUILLMONT_SCHEMA_DIR",                           \
                                               "<QUILLMONT_SCHEMA_DIR is not set>"))
#define QUILLMONT_TEST_DATA_DIR                                                                   \
    (::quillmont::test_paths::from_environment("QUILLMONT_TEST_DATA_DIR",                        \
                                               "<QUILLMONT_TEST_DATA_DIR is not set>"))
