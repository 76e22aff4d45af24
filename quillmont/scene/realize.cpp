#include "quillmont/scene/realize.hpp"

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "quillmont-platform/threads.hpp"
#include "quillmont/fault.hpp"

namespace quillmont {

namespace {

struct RealizeShared {
    RealizeShared(const Scene& s, const RealizeProgress& p, RealizeMode m, std::uint64_t count)
        : scene(s), progress(p), mode(m), n(count) {}

    const Scene& scene;
    const RealizeProgress& progress;
    RealizeMode mode;
    std::uint64_t n;
    std::atomic<std::uint64_t> next{0};
    std::atomic<std::uint64_t> meshed{0};
    std::mutex fault_mutex;
    std::string fault;  // the first worker fault, empty while there is none
    bool faulted = false;

    void record_fault(std::string what) {
        std::lock_guard lock(fault_mutex);
        if (!faulted) {
            faulted = true;
            fault = std::move(what);
        }
    }
};

bool progress_cancelled_by(const RealizeShared& s) {
    return s.progress.done != nullptr && s.progress.cancel != nullptr &&
           s.progress.cancel->load(std::memory_order_relaxed) != 0;
}

void realize_node(RealizeShared& s, std::uint64_t k) {
    SceneSource& source = *s.scene.source;
    if (s.mode == RealizeMode::SurfacesFirst) {
        const std::vector<GpuSurfacePatch>* patches = source.surfaces(k);
        if (patches != nullptr && !patches->empty()) return;
    }
    if (source.mesh(k) != nullptr) s.meshed.fetch_add(1, std::memory_order_relaxed);
}

// Takes nodes one at a time until they run out, the host cancels or a derivation faults; the
// fault ends this worker only.
void realize_worker(RealizeShared& s) noexcept {
    try {
        for (;;) {
            const std::uint64_t k = s.next.fetch_add(1, std::memory_order_relaxed);
            if (k >= s.n) return;
            if (progress_cancelled_by(s)) return;
            realize_node(s, k);
            if (s.progress.done != nullptr)
                s.progress.done->fetch_add(1, std::memory_order_relaxed);
        }
    } catch (const std::bad_alloc&) {
        s.record_fault("out of memory");
    } catch (const std::exception& e) {
        try {
            s.record_fault(e.what());
        } catch (...) {
            s.record_fault({});
        }
    } catch (...) {
        s.record_fault("unknown fault");
    }
}

}  // namespace

bool progress_cancelled(const RealizeProgress& progress) {
    return progress.cancel != nullptr && progress.cancel->load(std::memory_order_relaxed) != 0;
}

std::uint64_t realize_nodes_with_threads(const Scene& scene, const RealizeProgress& progress,
                                         RealizeMode mode, std::uint32_t max_threads) {
    const std::uint64_t n = scene.nodes.size();
    if (progress.done != nullptr) {
        if (progress.total != nullptr) progress.total->store(n, std::memory_order_relaxed);
        progress.done->store(0, std::memory_order_relaxed);
    }
    if (n == 0 || !scene.source) return 0;
    const std::uint64_t threads = std::min<std::uint64_t>(n, max_threads == 0 ? 1 : max_threads);

    RealizeShared shared{scene, progress, mode, n};
    if (threads == 1) {
        realize_worker(shared);
    } else {
        // The caller works beside up to threads - 1 parked helpers, so a scene the caller
        // meshes before a helper wakes costs no thread at all.
        auto worker = [&shared] { realize_worker(shared); };
        platform::run_with_helpers(static_cast<std::uint32_t>(threads - 1), worker);
        // A fault ends the worker it hit; when that was the caller and no helper came to
        // drain the rest, fresh workers on the caller do.
        while (shared.next.load(std::memory_order_relaxed) < n && !progress_cancelled_by(shared))
            realize_worker(shared);
    }
    if (shared.faulted) throw InternalFault("realisation: " + shared.fault);
    return shared.meshed.load(std::memory_order_relaxed);
}

std::uint64_t realize_nodes(const Scene& scene, const RealizeProgress& progress, RealizeMode mode) {
    const std::uint32_t parallelism = platform::available_parallelism();
    return realize_nodes_with_threads(scene, progress, mode, parallelism == 0 ? 1 : parallelism);
}

std::uint64_t realize_all(const Scene& scene, const RealizeProgress& progress) {
    return realize_nodes(scene, progress, RealizeMode::MeshAll);
}

}  // namespace quillmont
