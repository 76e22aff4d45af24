/*
 * Rounds or bevels the chosen edges of a solid in two stages. The selection is first widened with
 * edges that continue it smoothly, then split by carrier: lines and open arcs go to
 * round_edge_chains in one pass, and full circles go to round_rim one at a time, each working on
 * the previous result. Edge indices count in the order in which scan_solid_edges lists the input
 * solid's edges. The chain pass must come first, since it reads the input solid and its result is
 * what the rims are cut into.
 */
#include "quillmont-anvilcrest/round/fillet.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "quillmont-anvilcrest/round/edge_chains.hpp"
#include "quillmont-anvilcrest/round/face_tests.hpp"
#include "quillmont-anvilcrest/round/rim_round.hpp"
#include "quillmont-anvilcrest/round/round_common.hpp"
#include "quillmont-anvilcrest/round/solid_edges.hpp"
#include "quillmont-brep/manifold.hpp"

namespace quillmont::anvilcrest {
namespace fillet_detail {
using namespace round_detail;

bool contains(const std::vector<std::uint64_t>& list, std::uint64_t x) {
    return std::find(list.begin(), list.end(), x) != list.end();
}

// Edges that run on smoothly from the walked edge's end at p (outward tangent t), sharing one
// face with it and with parallel other faces there.
void grow_at(const std::vector<SolidEdge>& list, const TrimmedBrep& solid, std::uint64_t e,
             const Vec3& p, const Vec3& t, std::vector<std::uint64_t>& chosen) {
    const SolidEdge& edge = list[e];
    for (std::uint64_t j = 0; j < list.size(); ++j) {
        // Skipping edges already chosen keeps the list free of duplicates, which is also what ends
        // the walk in fillet_edges.
        if (j == e || contains(chosen, j)) continue;
        const auto ends = edge_ends(list[j]);
        if (!ends) continue;
        Vec3 u;
        if (distance(ends->start, p) < 1e-6) {
            u = ends->start_out;
        } else if (distance(ends->end, p) < 1e-6) {
            u = ends->end_out;
        } else {
            continue;
        }
        // Both directions leave their own edge, so a smooth continuation gives a dot product near
        // -1, while an edge folding back over the walked one gives +1. The limit admits a bend of
        // about 0.0014 radians.
        if (!(dot(u, t) <= -0.999999)) continue;
        std::vector<std::uint64_t> common;
        for (const std::uint64_t f : edge.faces) {
            if (contains(list[j].faces, f)) common.push_back(f);
        }
        // Exactly one shared face is required, so that each edge has one other face left to
        // compare below.
        if (common.size() != 1) continue;
        if (edge.faces.size() != 2 || list[j].faces.size() != 2) continue;
        const std::uint64_t a = edge.faces[0] == common[0] ? edge.faces[1] : edge.faces[0];
        const std::uint64_t b = list[j].faces[0] == common[0] ? list[j].faces[1] : list[j].faces[0];
        const auto na = face_normal_at(solid, a, p);
        const auto nb = face_normal_at(solid, b, p);
        // The normals come without the reversed flag, so parallel faces may report opposite ones;
        // the absolute value accepts both.
        if (na && nb && std::abs(dot(*na, *nb)) > 0.999999) chosen.push_back(j);
    }
}

}  // namespace fillet_detail

KernelResult<TrimmedBrep> fillet_edges(const TrimmedBrep& solid,
                                       std::span<const std::uint64_t> edges, double value,
                                       bool chamfer) {
    using namespace fillet_detail;
    // The negated comparison catches NaN along with zero and negative values; isfinite then stops
    // infinity.
    if (!(value > 0.0) || !std::isfinite(value)) return fail("the radius must be positive");
    // The rounds are built with a weld of 1e-6: rails nearer their edge than that weld onto it.
    if (!(value > 2e-6)) {
        return fail(chamfer ? "the distance is too small: the bevel would fall within the welding "
                              "tolerance of 1e-6 of its edge"
                            : "the radius is too small: the round would fall within the welding "
                              "tolerance of 1e-6 of its edge");
    }
    const std::vector<SolidEdge> list = scan_solid_edges(solid).edges;
    std::vector<std::uint64_t> chosen;
    for (const std::uint64_t e : edges) {
        if (e >= list.size()) return fail("no such edge");
        // A repeated index is dropped here, so no edge is rounded twice.
        if (!contains(chosen, e)) chosen.push_back(e);
    }
    // grow_at appends to the list during this loop, so it runs by index and rereads the size;
    // iterators could be invalidated by the growth. Starting from {4}, finding edge 7 makes the
    // list {4, 7}, and 7 is then walked in its turn until nothing new turns up.
    for (std::size_t w = 0; w < chosen.size(); ++w) {
        const std::uint64_t e = chosen[w];
        const auto ends = edge_ends(list[e]);
        // A full circle has no ends to grow from but stays chosen.
        if (!ends) continue;
        grow_at(list, solid, e, ends->start, ends->start_out, chosen);
        grow_at(list, solid, e, ends->end, ends->end_out, chosen);
    }
    std::vector<SolidEdge> chain;
    std::vector<std::uint64_t> rims;
    for (const std::uint64_t e : chosen) {
        const Curve& c = list[e].carrier;
        if (std::holds_alternative<Curve::Line>(c.kind)) {
            chain.push_back(list[e]);
        } else if (const auto* circle = std::get_if<Curve::Circle>(&c.kind)) {
            // A sweep of a whole turn in either sense makes the edge a rim; a shorter arc has ends
            // and joins the chain.
            if (std::abs(std::abs(circle->t1 - circle->t0) - 2.0 * std::numbers::pi) < 1e-9) {
                rims.push_back(e);
            } else {
                chain.push_back(list[e]);
            }
        } else {
            // Any other carrier fails the whole call before a solid is built, even when the edge
            // was added by the growth.
            return fail("only straight edges and circular edges can be rounded");
        }
    }
    // With no chain edges the rims start from a clone, so the caller's solid is left as it was.
    KernelResult<TrimmedBrep> current = chain.empty()
                                            ? KernelResult<TrimmedBrep>(trimmed_brep_clone(solid))
                                            : round_edge_chains(solid, chain, value, chamfer);
    if (!current) return current;
    for (const std::uint64_t r : rims) {
        // The edge record still comes from the scan of the input solid, while the solid passed
        // along is the latest result. The first failure is returned and the earlier rounds are
        // dropped.
        auto next = round_rim(*current, list[r], value, chamfer);
        if (!next) return next;
        current = std::move(next);
    }
    // A closed solid must come back closed: a round whose faces do not join their neighbours
    // along every edge is no solid, however right its volume.
    const ManifoldCounts before = brep_manifold_counts(solid);
    // Only an input that was itself closed is held to this; one that already had open or multiply
    // shared edges is returned without the check.
    if (before.faces > 0 && before.open_edges == 0 && before.multi_face_edges == 0) {
        const ManifoldCounts after = brep_manifold_counts(*current);
        if (after.open_edges != 0 || after.multi_face_edges != 0) {
            return kernel_error(
                KernelError::Round{"fillet: the rounded faces do not join the faces beside them (" +
                                   std::to_string(after.open_edges) + " edges bound one face, " +
                                   std::to_string(after.multi_face_edges) +
                                   " three or more): the result would not be a closed solid"});
        }
    }
    return current;
}

KernelResult<TrimmedBrep> fillet(const TrimmedBrep& solid, std::span<const std::uint64_t> edges,
                                 double radius) {
    using namespace fillet_detail;
    return fillet_edges(solid, edges, radius, false);
}

// The distance takes the radius's place, so the same lower limit of 2e-6 applies to it.
KernelResult<TrimmedBrep> chamfer(const TrimmedBrep& solid, std::span<const std::uint64_t> edges,
                                  double distance) {
    using namespace fillet_detail;
    return fillet_edges(solid, edges, distance, true);
}

}  // namespace quillmont::anvilcrest
