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

// The taken-back solid. Faces left flush on one surface stay apart here: the flush merge lives
// in the face-editing layer above this one, and the rounding that follows works face by face.
KernelResult<RoundTakeBack> taken_back(const TrimmedBrep& solid, std::uint64_t face,
                                       const char* name, bool chamfer) {
    auto r = recognise_round(solid, face, name, chamfer, false);
    if (!r) return r;
    if (!r->solid) throw InternalFault("a full take-back returns its solid");
    return r;
}

KernelResult<TrimmedBrep> redo(const TrimmedBrep& solid, std::uint64_t face, double value,
                               bool chamfer) {
    const char* name = chamfer ? "rechamfer" : "refillet";
    if (!(value > 0.0) || !std::isfinite(value)) {
        return refillet_error(chamfer ? "rechamfer: the distance must be positive and finite"
                                      : "refillet: the radius must be positive and finite");
    }
    auto taken = taken_back(solid, face, name, chamfer);
    if (!taken) return tl::unexpected(taken.error());
    const auto edges = find_edges_on_carriers(*taken->solid, *taken);
    if (edges.empty()) {
        return refillet_error(chamfer
                                  ? "rechamfer: the chamfer's sharp edges could not be found again"
                                  : "refillet: the round's sharp edges could not be found again");
    }
    return fillet_edges(*taken->solid, edges, value, chamfer);
}

KernelResult<TrimmedBrep> undo(const TrimmedBrep& solid, std::uint64_t face, bool chamfer) {
    auto taken = taken_back(solid, face, chamfer ? "unchamfer" : "unfillet", chamfer);
    if (!taken) return tl::unexpected(taken.error());
    return std::move(*taken->solid);
}

}  // namespace take_back_detail

std::vector<std::uint64_t> find_edges_on_carriers(const TrimmedBrep& solid,
                                                  const RoundTakeBack& taken) {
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
                const auto& [p, u] = taken.lines[k];
                auto off = [&](const Vec3& x) { return length((x - p) - dot(x - p, u) * u); };
                if (!(off(line->start) <= tol) || !(off(line->end) <= tol)) continue;
                const double a = dot(line->start - p, u);
                const double b = dot(line->end - p, u);
                const auto [lo, hi] = k < taken.line_extents.size()
                                          ? taken.line_extents[k]
                                          : std::pair<double, double>{-INFINITY, INFINITY};
                // Only the stretch the band ran along: the edge must overlap it, not just touch.
                taken_edge = std::fmax(a, b) > lo + tol && std::fmin(a, b) < hi - tol;
            }
        } else if (const auto* circle = std::get_if<Curve::Circle>(&c.kind)) {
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

KernelResult<TrimmedBrep> refillet(const TrimmedBrep& solid, std::uint64_t face, double radius) {
    return take_back_detail::redo(solid, face, radius, false);
}

KernelResult<TrimmedBrep> unfillet(const TrimmedBrep& solid, std::uint64_t face) {
    return take_back_detail::undo(solid, face, false);
}

KernelResult<TrimmedBrep> rechamfer(const TrimmedBrep& solid, std::uint64_t face, double distance) {
    return take_back_detail::redo(solid, face, distance, true);
}

KernelResult<TrimmedBrep> unchamfer(const TrimmedBrep& solid, std::uint64_t face) {
    return take_back_detail::undo(solid, face, true);
}

}  // namespace quillmont::anvilcrest
