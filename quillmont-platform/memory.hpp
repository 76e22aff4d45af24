#pragma once
// What the heap holds free but still resident.

namespace quillmont::platform {

// Hands the pages of the heap's free blocks back to the system where the allocator can (a
// no-op elsewhere). Blocks freed among blocks still in use stay resident otherwise until
// reused, and a large allocation that follows is placed in fresh pages on top of them.
void release_free_heap();

}  // namespace quillmont::platform
