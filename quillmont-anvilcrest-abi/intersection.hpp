#pragma once
// Where two solids meet, as the host reads it: the kernel's section chains and overlap regions
// converted into flat records (coordinates, a curve description over the chain's range, the
// face pair, the chain's two flags) kept behind one handle and read item by item.

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmont-anvilcrest-abi/edges.hpp"
#include "quillmont-anvilcrest-abi/solid.hpp"
#include "quillmont-brep/stage_progress.hpp"

namespace quillmont::anvilcrest {

struct IntersectionChain {
    std::vector<double> points;  // x, y, z per point
    std::optional<CurveDescription> curve;
    std::uint32_t face_a = 0;
    std::uint32_t face_b = 0;
    std::uint8_t flag1 = 0;  // closed
    std::uint8_t flag2 = 0;  // only known as a polyline
};

struct IntersectionOverlap {
    std::vector<double> points;  // every ring's points, ring after ring
    std::vector<std::uint32_t> ring_starts;
    std::uint32_t face_a = 0;
    std::uint32_t face_b = 0;
};

struct Intersection {
    std::vector<IntersectionChain> chains;
    std::vector<IntersectionOverlap> overlaps;
};

AbiResult<Intersection> abi_intersect(const AbiSolid& a, const AbiSolid& b, double tolerance,
                                      ProgressSink& progress);
// Messages without the export's name: the C side puts its own in front.
AbiResult<const IntersectionChain*> abi_intersection_chain(const Intersection& intersection,
                                                           std::uint32_t index);
AbiResult<const IntersectionOverlap*> abi_intersection_overlap(const Intersection& intersection,
                                                               std::uint32_t index);

}  // namespace quillmont::anvilcrest
