#pragma once
// The system random source, as the seed of every hash table keyed by file data: a seed the
// file cannot know keeps crafted keys from piling into one bucket.

#include <cstdint>

namespace quillmont::platform {

// Drawn once per process, on first use. Never throws: without a random source it mixes in an
// address, which differs from run to run under address-space randomisation.
std::uint64_t process_random_seed();

}  // namespace quillmont::platform
