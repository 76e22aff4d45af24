#pragma once
// What the rounding tests share: a box of side 10 about the origin, its edges picked by a point
// on them, and volumes from a fine mesh (which runs a little inside curved faces).

#include <cmath>
#include <string>
#include <vector>

#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/round/fillet.hpp"
#include "quillmont-anvilcrest/round/solid_edges.hpp"
#include "quillmont-anvilcrest/tests/kernel_test_support.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::anvilcrest::round_test {

// The number of the edge whose spans pass nearest the point.
inline std::uint64_t edge_near(const TrimmedBrep& body, const Vec3& p) {
    const auto edges = solid_edge_list(body);
    std::uint64_t best = 0;
    double d = INFINITY;
    for (std::uint64_t i = 0; i < edges.size(); ++i) {
        for (const EdgeSpan& s : edges[i].spans) {
            const double e = distance_to_segment(p, s.start, s.end);
            if (e < d) {
                d = e;
                best = i;
            }
        }
    }
    return best;
}

inline std::vector<std::uint64_t> edges_near(const TrimmedBrep& body, const std::vector<Vec3>& at) {
    std::vector<std::uint64_t> out;
    for (const Vec3& p : at) out.push_back(edge_near(body, p));
    return out;
}

using anvilcrest::error_text;

// The first face whose surface is of the kind, or the face count.
template <class Kind>
std::uint64_t face_of_kind(const TrimmedBrep& body) {
    for (std::uint64_t f = 0; f < body.faces.size(); ++f) {
        if (std::holds_alternative<Kind>(body.surfaces[*body.faces[f].surface]->kind)) return f;
    }
    return body.faces.size();
}

// The first flat bevel of a chamfered box: a plane whose normal leans into two axes.
inline std::uint64_t bevel_face(const TrimmedBrep& body) {
    for (std::uint64_t f = 0; f < body.faces.size(); ++f) {
        const auto* p = std::get_if<Surface::Plane>(&body.surfaces[*body.faces[f].surface]->kind);
        if (p == nullptr) continue;
        const Vec3& n = p->frame.z_axis;
        const int leaning =
            (std::abs(n.x) > 1e-9) + (std::abs(n.y) > 1e-9) + (std::abs(n.z) > 1e-9);
        if (leaning == 2) return f;
    }
    return body.faces.size();
}

// Points on one edge, on the three edges at the corner (5, 5, 5), and on all twelve.
inline const std::vector<Vec3> kOneEdge{{0, 5, 5}};
inline const std::vector<Vec3> kTwoEdges{{0, 5, 5}, {5, 0, 5}};
inline const std::vector<Vec3> kCornerEdges{{0, 5, 5}, {5, 0, 5}, {5, 5, 0}};
inline std::vector<Vec3> all_box_edges() {
    std::vector<Vec3> all;
    for (int a = 0; a < 3; ++a) {
        for (const double u : {-5.0, 5.0}) {
            for (const double w : {-5.0, 5.0}) {
                Vec3 p{0, 0, 0};
                double* c = &p.x;
                c[(a + 1) % 3] = u;
                c[(a + 2) % 3] = w;
                all.push_back(p);
            }
        }
    }
    return all;
}

inline TrimmedBrep box10() {
    return *build_cuboid(10, 10, 10);
}

inline TrimmedBrep rounded_box(const std::vector<Vec3>& at, double value, bool chamfer) {
    const TrimmedBrep box = box10();
    return *fillet_edges(box, edges_near(box, at), value, chamfer);
}

}  // namespace quillmont::anvilcrest::round_test
