#pragma once
// The element geometry jobs: every node with a geometry key has its product's representation
// items converted, on scoped worker threads that take node indices from one counter, report to
// the caller's progress record and stop when its cancel flag is set.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "quillmont-ifc/geometry/item_dispatch.hpp"
#include "quillmont-ifc/geometry/openings.hpp"
#include "quillmont-ifc/structure/node_filters.hpp"
#include "quillmont-ifc/structure/void_relations.hpp"
#include "quillmont/scene/realize.hpp"

namespace quillmont::ifc {

// What the element jobs share, all of it built before the first worker starts and read-only
// while they run, except the counters the progress record points to.
struct ElementJobInputs {
    const EntityArena& arena;
    const ProductMap& products;
    const VoidRelations& voids;
    const IfcCurveSettings& settings;
    const std::vector<std::optional<std::uint64_t>>& geometry_keys;
    const RealizeProgress& progress;  // a null done pointer: no progress and no cancel
};

struct ElementJobResult {
    IfcItemCollector collector;
    std::uint64_t node = 0;
};

// The converted geometry of one product, in its own coordinates unless the settings apply the
// placement; scaled by the settings' length scale when that is not 1.
IfcItemCollector convert_product_geometry(const EntityArena& arena, const IfcProductRecord& product,
                                          const IfcCurveSettings& settings);

// The warning of an element whose geometry ran out of memory; the element is left without
// geometry and the others are built.
inline constexpr std::string_view kElementOutOfMemory =
    "the element's geometry ran out of memory; it is left without geometry";

// One worker's loop over the shared counter: the jobs it converted, in the order it took them.
// The workers of one run share the opening boxes (none: every opening is converted per host).
std::vector<ElementJobResult> element_geometry_worker(const ElementJobInputs& in,
                                                      std::atomic<std::uint64_t>& next,
                                                      OpeningBoxes* boxes = nullptr);

// One collector slot per node, filled for every node whose job ran. Runs min(node count,
// available parallelism) workers (the calling thread alone for fewer than two); a worker that
// faults makes the whole step throw InternalFault once every worker has ended (an element that
// runs out of memory is not a fault of the worker: it gets kElementOutOfMemory).
std::vector<std::shared_ptr<const IfcItemCollector>> run_element_jobs(const ElementJobInputs& in);
// The same with an explicit cap on the worker count (tests).
std::vector<std::shared_ptr<const IfcItemCollector>> run_element_jobs_with_threads(
    const ElementJobInputs& in, std::uint32_t max_threads);

}  // namespace quillmont::ifc
