#pragma once
// Thread facilities the worker pools ask of the system.

#include <cstdint>

namespace quillmont::platform {

// The number of threads this process may run at once: the processors of its affinity mask
// (so a process pinned to a few cores counts those), or the online processors when the mask
// cannot be read; 0 when the system cannot tell.
std::uint32_t available_parallelism();

}  // namespace quillmont::platform
