#include "quillmont-step/hashing.hpp"

#include <random>

namespace quillmont::step::detail {

std::uint64_t process_hash_seed() {
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (std::uint64_t{device()} << 32) ^ device();
    }();
    return seed;
}

}  // namespace quillmont::step::detail
