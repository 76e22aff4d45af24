#include "quillmont-ifc/element_jobs.hpp"

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>
#include <string>

#include "quillmont-ifc/geometry/opening_geometry.hpp"
#include "quillmont-ifc/geometry/openings.hpp"
#include "quillmont-platform/threads.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::ifc {

namespace {

bool has_job(const ElementJobInputs& in, std::uint64_t node) {
    const auto& key = in.geometry_keys[node];
    return key && in.products.contains(*key);
}

// The first fault of any worker; the others run on and drain the counter.
struct FaultSlot {
    std::mutex mutex;
    std::string what;
    bool set = false;
    void record(std::string message) {
        std::lock_guard lock(mutex);
        if (set) return;
        set = true;
        what = std::move(message);
    }
};

void guarded_worker(const ElementJobInputs& in, std::atomic<std::uint64_t>& next, FaultSlot& fault,
                    std::vector<ElementJobResult>& out, OpeningBoxes& boxes) noexcept {
    try {
        out = element_geometry_worker(in, next, &boxes);
    } catch (const std::bad_alloc&) {
        fault.record("out of memory");
    } catch (const std::exception& e) {
        try {
            fault.record(e.what());
        } catch (...) {
            fault.record({});
        }
    } catch (...) {
        fault.record("unknown fault");
    }
}

}  // namespace

IfcItemCollector convert_product_geometry(const EntityArena& arena, const IfcProductRecord& product,
                                          const IfcCurveSettings& settings) {
    return convert_product_representations(arena, product, settings,
                                           product_geometry_transform(arena, product, settings));
}

std::vector<ElementJobResult> element_geometry_worker(const ElementJobInputs& in,
                                                      std::atomic<std::uint64_t>& next,
                                                      OpeningBoxes* boxes) {
    std::vector<ElementJobResult> results;
    const std::uint64_t count = in.geometry_keys.size();
    const bool reporting = in.progress.done != nullptr;
    for (;;) {
        const std::uint64_t node = next.fetch_add(1, std::memory_order_relaxed);
        if (node >= count) break;
        if (reporting && progress_cancelled(in.progress)) break;
        if (!has_job(in, node)) continue;
        const IfcProductRecord& product = in.products.at(*in.geometry_keys[node]);
        // An element too large to build in the memory there is loses only itself: what it had
        // allocated is let go as the exception unwinds, and the others are built as before.
        std::optional<IfcItemCollector> collector;
        try {
            collector = cut_ifc_openings(in.arena, product, in.voids, in.products, in.settings,
                                         nullptr, kMeshBooleanWork, boxes);
        } catch (const std::bad_alloc&) {
            collector.emplace();
            collector->element = product.instance;
            collector->warnings.push_back(
                {product.type_name, kElementOutOfMemory, product.instance});
        }
        results.push_back({std::move(*collector), node});
        if (reporting) in.progress.done->fetch_add(1, std::memory_order_relaxed);
    }
    return results;
}

std::vector<std::shared_ptr<const IfcItemCollector>> run_element_jobs_with_threads(
    const ElementJobInputs& in, std::uint32_t max_threads) {
    const std::uint64_t n = in.geometry_keys.size();
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < n; ++i) total += has_job(in, i) ? 1 : 0;
    if (in.progress.done != nullptr) {
        if (in.progress.total != nullptr)
            in.progress.total->store(total, std::memory_order_relaxed);
        in.progress.done->store(0, std::memory_order_relaxed);
    }
    // No more workers than jobs: a file of a few elements among many nodes starts a few threads.
    const std::uint64_t workers =
        std::min<std::uint64_t>(total, std::max<std::uint32_t>(max_threads, 1));
    std::atomic<std::uint64_t> next{0};
    FaultSlot fault;
    OpeningBoxes boxes;
    std::vector<std::vector<ElementJobResult>> lists(std::max<std::uint64_t>(workers, 1));
    if (workers < 2) {
        guarded_worker(in, next, fault, lists[0], boxes);
    } else {
        // The caller works beside parked pool threads: an open costs wake-ups, not thread starts,
        // and helpers keep their allocator heaps from one open to the next. At most `workers`
        // threads enter, each with a list of its own; fewer is fine, as the counter is drained.
        std::atomic<std::uint64_t> entered{0};
        auto work = [&] {
            const std::uint64_t slot = entered.fetch_add(1, std::memory_order_relaxed);
            guarded_worker(in, next, fault, lists[slot], boxes);
        };
        platform::run_with_helpers(static_cast<std::uint32_t>(workers - 1), work);
    }
    if (fault.set) throw InternalFault("element geometry: " + fault.what);

    std::vector<std::shared_ptr<const IfcItemCollector>> slots(n);
    for (auto& list : lists) {
        for (ElementJobResult& r : list)
            slots[r.node] = std::make_shared<const IfcItemCollector>(std::move(r.collector));
    }
    return slots;
}

std::vector<std::shared_ptr<const IfcItemCollector>> run_element_jobs(const ElementJobInputs& in) {
    const std::uint32_t parallelism = platform::available_parallelism();
    return run_element_jobs_with_threads(in, parallelism == 0 ? 1 : parallelism);
}

}  // namespace quillmont::ifc
