/*
 * Removes a round or chamfer through recognise_round and, for a redo, rounds the sharp edges that
 * come back with fillet_edges. Both paths go through taken_back, which returns the solid and
 * leaves the restored lines and circles in a RoundTakeBack. An edge number is only a position in
 * one solid's edge list, so redo finds the edges again by geometry: find_edges_on_carriers
 * compares each edge's carrier with those lines and circles. That search has to run on the very
 * solid passed to fillet_edges, after any merge.
 */
#include "quillmont-anvilcrest/round/take_back.hpp"

#include <cmath>
#include <string>

#include "quillmont-anvilcrest/round/fillet.hpp"
#include "quillmont-anvilcrest/round/recognition.hpp"
#include "quillmont-anvilcrest/round/solid_edges.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest {
namespace take_back_detail {

tl::unexpected<KernelError> refillet_error(std::string text) {
    return kernel_error(KernelError::Refillet{std::move(text)});
}

// The taken-back solid with its flush faces merged; when merging gives nothing the solid stays
// as recognition built it.
KernelResult<TrimmedBrep> taken_back(const TrimmedBrep& solid, std::uint64_t face, const char* name,
                                     bool chamfer, const FlushMerge& merge, RoundTakeBack& found) {
    auto r = recognise_round(solid, face, name, chamfer, false);
    if (!r) return tl::unexpected(r.error());
    if (!r->solid) throw InternalFault("a full take-back returns its solid");
    found = std::move(*r);
    if (merge) {
        if (auto merged = merge(*found.solid)) return std::move(*merged);
    }
    // Moving the solid out leaves found.solid without usable contents; the search that follows in
    // redo reads only the lines, their extents and the rims.
    return std::move(*found.solid);
}

KernelResult<TrimmedBrep> redo(const TrimmedBrep& solid, std::uint64_t face, double value,
                               bool chamfer, const FlushMerge& merge) {
    const char* name = chamfer ? "rechamfer" : "refillet";
    // Written as a negated test so that NaN is refused along with zero and negative sizes, before
    // recognition does any work.
    if (!(value > 0.0) || !std::isfinite(value)) {
        return refillet_error(chamfer ? "rechamfer: the distance must be positive and finite"
                                      : "refillet: the radius must be positive and finite");
    }
    RoundTakeBack found;
    auto taken = taken_back(solid, face, name, chamfer, merge, found);
    if (!taken) return taken;
    const auto edges = find_edges_on_carriers(*taken, found);
    if (edges.empty()) {
        return refillet_error(chamfer
                                  ? "rechamfer: the chamfer's sharp edges could not be found again"
                                  : "refillet: the round's sharp edges could not be found again");
    }
    return fillet_edges(*taken, edges, value, chamfer);
}

KernelResult<TrimmedBrep> undo(const TrimmedBrep& solid, std::uint64_t face, bool chamfer,
                               const FlushMerge& merge) {
    RoundTakeBack found;
    return taken_back(solid, face, chamfer ? "unchamfer" : "unfillet", chamfer, merge, found);
}

}  // namespace take_back_detail

std::vector<std::uint64_t> find_edges_on_carriers(const TrimmedBrep& solid,
                                                  const RoundTakeBack& taken) {
    // The tolerance grows with the body but never drops below 1e-7: a size of 250 gives 2.5e-5,
    // while a size of 0.2 or NaN counts as 1.
    double scale = brep_characteristic_size(solid);
    scale = std::isnan(scale) ? 1.0 : std::fmax(scale, 1.0);
    const double tol = 1e-7 * scale;
    const auto list = scan_solid_edges(solid).edges;
    std::vector<std::uint64_t> out;
    for (std::uint64_t i = 0; i < list.size(); ++i) {
        const Curve& c = list[i].carrier;
        bool taken_edge = false;
        if (const auto* line = std::get_if<Curve::Line>(&c.kind)) {
            for (std::size_t k = 0; k < taken.lines.size() && !taken_edge; ++k) {
                const Vec3& p = taken.lines[k].first;
                const Vec3& u = taken.lines[k].second;
                // Distance from x to the infinite line through p; u must have unit length for the
                // projection to be right.
                auto off = [&](const Vec3& x) { return length((x - p) - dot(x - p, u) * u); };
                if (!(off(line->start) <= tol) || !(off(line->end) <= tol)) continue;
                const double a = dot(line->start - p, u);
                const double b = dot(line->end - p, u);
                // A line with no recorded extent counts as unbounded. With an extent of 0 to 10,
                // an edge from 4 to 15 is taken, while one from 10 to 15 is not.
                const auto [lo, hi] = k < taken.line_extents.size()
                                          ? taken.line_extents[k]
                                          : std::pair<double, double>{-INFINITY, INFINITY};
                // Only the stretch the band ran along: the edge must overlap it, not just touch.
                taken_edge = std::fmax(a, b) > lo + tol && std::fmin(a, b) < hi - tol;
            }
        } else if (const auto* circle = std::get_if<Curve::Circle>(&c.kind)) {
            // For unit axes the cross product's length is the sine of the angle between them, so
            // opposite axes match too. The angular range is not compared: an arc of the rim counts
            // as well as the full circle.
            for (const RimCircle& r : taken.rims) {
                if (distance(circle->frame.origin, r.centre) <= tol &&
                    length(cross(circle->frame.z_axis, r.axis)) <= 1e-9 &&
                    std::abs(circle->radius - r.radius) <= tol) {
                    taken_edge = true;
                    break;
                }
            }
        }
        if (taken_edge) out.push_back(i);
    }
    return out;
}

KernelResult<TrimmedBrep> refillet(const TrimmedBrep& solid, std::uint64_t face, double radius,
                                   const FlushMerge& merge) {
    return take_back_detail::redo(solid, face, radius, false, merge);
}

KernelResult<TrimmedBrep> unfillet(const TrimmedBrep& solid, std::uint64_t face,
                                   const FlushMerge& merge) {
    return take_back_detail::undo(solid, face, false, merge);
}

KernelResult<TrimmedBrep> rechamfer(const TrimmedBrep& solid, std::uint64_t face, double distance,
                                    const FlushMerge& merge) {
    return take_back_detail::redo(solid, face, distance, true, merge);
}

KernelResult<TrimmedBrep> unchamfer(const TrimmedBrep& solid, std::uint64_t face,
                                    const FlushMerge& merge) {
    return take_back_detail::undo(solid, face, true, merge);
}

}  // namespace quillmont::anvilcrest
