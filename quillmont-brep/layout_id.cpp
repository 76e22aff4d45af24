#include "quillmont-brep/layout_id.hpp"

#include <version>

#include "layout_build_facts.hpp"
#include "layout_fingerprint.hpp"

namespace quillmont {

namespace {

#define QUILLMONT_TEXT_OF(x) #x
#define QUILLMONT_TEXT(x) QUILLMONT_TEXT_OF(x)

// The standard library and its switches that change the layout of the containers inside the
// body. Switches that only add checks (assertions, sanitizers) leave the layout alone and are
// not listed.
constexpr const char kFeatures[] =
#if defined(_LIBCPP_VERSION)
    "libc++-" QUILLMONT_TEXT(_LIBCPP_VERSION) ",libc++-abi-" QUILLMONT_TEXT(_LIBCPP_ABI_VERSION)
#if defined(_LIBCPP_ABI_UNSTABLE)
    ",libc++-abi-unstable"
#endif
#elif defined(__GLIBCXX__)
    "libstdc++-" QUILLMONT_TEXT(_GLIBCXX_RELEASE) "-" QUILLMONT_TEXT(__GLIBCXX__)
#if _GLIBCXX_USE_CXX11_ABI
    ",cxx11-abi"
#else
    ",gcc4-abi"
#endif
#if defined(_GLIBCXX_DEBUG)
    ",glibcxx-debug"
#endif
#else
    "unknown-stdlib"
#endif
    ;

}  // namespace

const std::string& brep_layout_id() {
    static const std::string text = std::string("quillmont-brep ") + QUILLMONT_BREP_VERSION +
                                    " src " + QUILLMONT_BREP_SOURCE_FINGERPRINT + " " +
                                    QUILLMONT_BREP_COMPILER + " " + QUILLMONT_BREP_TARGET + " " +
                                    QUILLMONT_BREP_PROFILE + " [" + kFeatures + "]";
    return text;
}

}  // namespace quillmont
