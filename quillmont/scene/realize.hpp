#pragma once
// Realisation: the meshes of all nodes of a scene derived at once on worker threads, so that
// later requests are answered from the caches. A host watches it through the done counter and
// the total and stops it through the cancel flag, all three owned by the document.

#include <atomic>
#include <cstdint>

#include "quillmont/scene/scene.hpp"

namespace quillmont {

// Without `done` there is no progress reporting and no cancellation. The host may read done
// and total and set cancel from any thread at any time.
struct RealizeProgress {
    std::atomic<std::uint64_t>* done = nullptr;
    std::atomic<std::uint64_t>* total = nullptr;
    std::atomic<std::uint8_t>* cancel = nullptr;  // non-zero: stop before the next node
};

enum class RealizeMode : std::uint8_t {
    MeshAll = 0,
    // A node whose surface list is present and not empty gets its surfaces, not a mesh.
    SurfacesFirst = 1,
};

// The number of nodes whose mesh call gave a mesh. Runs min(nodes, available parallelism)
// workers: the caller and parked pool helpers (none for one node), every one of them gone
// before the return; a worker that faults stops, the others drain the remaining nodes, and
// the call then throws InternalFault. No exception escapes a worker.
std::uint64_t realize_nodes(const Scene& scene, const RealizeProgress& progress, RealizeMode mode);
std::uint64_t realize_all(const Scene& scene, const RealizeProgress& progress);

// The same with an explicit cap on the thread count in place of the available parallelism
// (benchmarks and tests).
std::uint64_t realize_nodes_with_threads(const Scene& scene, const RealizeProgress& progress,
                                         RealizeMode mode, std::uint32_t max_threads);

bool progress_cancelled(const RealizeProgress& progress);

}  // namespace quillmont
