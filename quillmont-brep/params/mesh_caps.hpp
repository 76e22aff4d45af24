#pragma once
// The scale of the mesher's work caps. A fuzzing build (QUILLMONT_FUZZ_LIMITS: sanitizers and
// coverage on every module, some twenty times slower) holds every cap to a sixteenth, so that
// an input meshed at the caps ends within the fuzzer's time limit, and the fuzzer still meets
// each cap and its text; every other build keeps the caps as they are.

#include <cstdint>

namespace quillmont {

#ifdef QUILLMONT_FUZZ_LIMITS
inline constexpr std::uint64_t kMeshCapDivisor = 16;
#else
inline constexpr std::uint64_t kMeshCapDivisor = 1;
#endif

}  // namespace quillmont
