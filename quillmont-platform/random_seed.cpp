/*
 * Computes the seed inside a function-local static, so concurrent first callers wait for one
 * result and later calls return it unchanged.
 */
#include "quillmont-platform/random_seed.hpp"

#include <random>

namespace quillmont::platform {

std::uint64_t process_random_seed() {
    static const std::uint64_t seed = [] {
        std::uint64_t s = 0x9e3779b97f4a7c15ull;
        try {
            std::random_device rd;
            // Joins two 32-bit draws; if either throws, s still holds the bare constant.
            s ^= (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
        } catch (...) {
            s ^= reinterpret_cast<std::uintptr_t>(&s);
        }
        return s;
    }();
    return seed;
}

}  // namespace quillmont::platform
