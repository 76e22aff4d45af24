#pragma once
// A closed profile with holes swept along a directrix polyline, as side quads and two cap
// polygons (none when the directrix closes on itself). The section is carried by a frame
// reflected in the mitre plane at every joint, so it does not twist about the path, and the
// rings of neighbouring segments meet on that plane.

#include <array>
#include <optional>
#include <vector>

#include "quillmont-brep/planar_polygon.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::ifc {

struct SweptSolid {
    Mesh sides;
    // The same sides as flat quads, each wound as its two triangles are (outwards).
    std::vector<std::array<Vec3, 4>> side_quads;
    PlanarPolygon start_cap;  // facing back along the directrix
    PlanarPolygon end_cap;
    // The directrix closes on itself and the section comes back onto its start: the sides
    // close a ring, and the caps are left empty.
    bool closed = false;
};

// outer runs counter-clockwise and holes clockwise in the profile plane (x, y); none for no
// directrix of two distinct points, a directrix that doubles back, or an outer ring of fewer
// than three points. Points are in the directrix's coordinates.
std::optional<SweptSolid> sweep_profile(const std::vector<Vec3>& outer,
                                        const std::vector<std::vector<Vec3>>& holes,
                                        const std::vector<Vec3>& directrix, const Vec3& reference);

}  // namespace quillmont::ifc
