#pragma once
// Sides of a surface's parameter rectangle that collapse to one point in space (a sphere's
// poles, a cone's apex, a NURBS patch with a row of coincident poles), the repair of
// parameter-space loops that pass through them, and the unwrapping of such loops across seams.

#include <optional>
#include <vector>

#include "quillmont/surface.hpp"
#include "quillmont/vec.hpp"

namespace quillmont {

struct ConeApex {
    double v = 0.0;          // where the radius r0 + v·tan(a) is zero
    double tolerance = 0.0;  // for comparing v values with it
};

// The sides in the order of the domain's ends as stored (first u, second u, first v, second v).
struct CollapsedSides {
    std::optional<ConeApex> apex;
    bool side_u_start = false;
    bool side_u_end = false;
    bool side_v_start = false;
    bool side_v_end = false;

    bool any() const { return side_u_start || side_u_end || side_v_start || side_v_end; }
};

// Sphere: both v sides. Cone: its apex when tan(a) is finite and not below 1e-12 in size.
// NURBS: each side whose eight samples all lie within 1e-9 of the patch's size of its first.
// Other kinds: nothing.
CollapsedSides surface_collapsed_sides(const Surface& surface);

enum class SurfaceSide { UStart, UEnd, VStart, VEnd };

// Whether the given side (at its fixed parameter) collapses: its eight further samples all lie
// within 1e-9·size of its first.
bool side_collapses(const Surface& surface, SurfaceSide side, double fixed,
                    const SurfaceDomain& domain, double size);

// Points on a collapsed side (within 1e-6 of the domain's width across it) take the free
// coordinate (v on a u side, u on a v side or at the apex) from their nearest ordinary
// neighbour in list order, the earlier on a tie; the list is not treated as cyclic.
void repair_points_on_collapsed_sides(const Surface& surface, std::vector<Point2>& points);
// The same with the surface's collapsed sides known.
void repair_points_on_collapsed_sides(const Surface& surface, const CollapsedSides& sides,
                                      std::vector<Point2>& points);

// The loop made continuous across the seams of closed directions (each point moved by whole
// periods next to its predecessor); none when it then fails to close within half a period.
std::optional<std::vector<Point2>> trimmed_face_uv_fit(const Surface& surface,
                                                       std::vector<Point2> points);

}  // namespace quillmont
