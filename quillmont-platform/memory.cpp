#include "quillmont-platform/memory.hpp"

#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quillmont::platform {

// Under AddressSanitizer the heap is the sanitizer's own: glibc's arenas hold nothing to give
// back, and trimming them from a worker thread while the sanitizer runs can fault.
#if defined(__SANITIZE_ADDRESS__)
#define QUILLMONT_HEAP_IS_SANITIZERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLMONT_HEAP_IS_SANITIZERS 1
#endif
#endif

void release_free_heap() {
#if defined(__GLIBC__) && !defined(QUILLMONT_HEAP_IS_SANITIZERS)
    malloc_trim(0);
#endif
}

}  // namespace quillmont::platform
