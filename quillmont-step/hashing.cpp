/*
 * Supplies the hash seed by asking the platform layer on each call.
 */
#include "quillmont-step/hashing.hpp"

#include "quillmont-platform/random_seed.hpp"

namespace quillmont::step::detail {

std::uint64_t process_hash_seed() { return platform::process_random_seed(); }

}  // namespace quillmont::step::detail
