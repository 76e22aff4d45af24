/*
 * Runs the kernel's solid-solid section once and copies its result into plain records that a host
 * can read one at a time. The conversion walks the chains and then the overlaps, keeping the
 * kernel's order, so an index means the same item on both sides. The two accessors only test an
 * index and return a pointer into the vectors of the Intersection, so such a pointer holds just as
 * long as that object lives and its vectors are not changed.
 */
#include "quillmont-anvilcrest-abi/intersection.hpp"

#include <fmt/format.h>

#include "quillmont-anvilcrest/section/solid_section.hpp"
#include "quillmont-platform/saturate_cast.hpp"

namespace quillmont::anvilcrest {

namespace {

void append_point(std::vector<double>& out, const Vec3& p) {
    out.push_back(p.x);
    out.push_back(p.y);
    out.push_back(p.z);
}

}  // namespace

AbiResult<Intersection> abi_intersect(const AbiSolid& a, const AbiSolid& b, double tolerance,
                                      ProgressSink& progress) {
    auto section = intersect_solids(*a.body, *b.body, tolerance, progress);
    if (!section) return abi_error(kernel_error_message(section.error(), "intersect"));
    Intersection out;
    out.chains.reserve(section->chains.size());
    for (const SectionChain& c : section->chains) {
        IntersectionChain chain;
        chain.points.reserve(3 * c.points.size());
        for (const Vec3& p : c.points) append_point(chain.points, p);
        // A chain without a kernel curve keeps an empty optional, and its points are then its only
        // geometry.
        if (c.curve) chain.curve = describe_curve(*c.curve, c.t0, c.t1);
        chain.face_a = c.face_a;
        chain.face_b = c.face_b;
        chain.flag1 = c.closed;
        chain.flag2 = c.polyline;
        out.chains.push_back(std::move(chain));
    }
    out.overlaps.reserve(section->overlaps.size());
    for (const SectionOverlap& o : section->overlaps) {
        IntersectionOverlap overlap;
        for (const auto& ring : o.rings) {
            // Taken before the ring is appended and counted in points, not doubles: after a first
            // ring of 4 points the vector holds 12 numbers and the second ring starts at 4. No
            // closing entry is added, so the last ring runs to the end of points.
            overlap.ring_starts.push_back(
                saturate_cast<std::uint32_t>(static_cast<double>(overlap.points.size() / 3)));
            for (const Vec3& p : ring) append_point(overlap.points, p);
        }
        overlap.face_a = o.face_a;
        overlap.face_b = o.face_b;
        out.overlaps.push_back(std::move(overlap));
    }
    return out;
}

AbiResult<const IntersectionChain*> abi_intersection_chain(const Intersection& intersection,
                                                           std::uint32_t index) {
    // With no chains even index 0 is refused.
    if (index >= intersection.chains.size()) {
        return abi_error(
            fmt::format("index {} out of range ({} chains)", index, intersection.chains.size()));
    }
    return &intersection.chains[index];
}

AbiResult<const IntersectionOverlap*> abi_intersection_overlap(const Intersection& intersection,
                                                               std::uint32_t index) {
    if (index >= intersection.overlaps.size()) {
        return abi_error(fmt::format("index {} out of range ({} overlaps)", index,
                                     intersection.overlaps.size()));
    }
    return &intersection.overlaps[index];
}

}  // namespace quillmont::anvilcrest
