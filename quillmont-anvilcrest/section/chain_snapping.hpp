#pragma once
// Mesh chains moved onto the exact intersection of their two face surfaces: open ends pinned
// to the faces' boundary edge curves where the chain leaves a face, points added where the
// intersection bends away from a chord, and every point's parameters on both surfaces kept.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmont-anvilcrest/section/chain_tracing.hpp"
#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/curve.hpp"

namespace quillmont::anvilcrest {

struct SurfaceParams {
    std::optional<Point2> a;  // on the first body's face surface
    std::optional<Point2> b;
};

// One chain of crossing points of a face pair on both surfaces.
struct SnappedChain {
    std::vector<Vec3> points;
    std::vector<std::uint8_t> snapped;  // 1 where the point converged onto both sides
    std::vector<SurfaceParams> params;
    std::vector<Curve> start_curves;  // boundary edge curves at an open start: a's, then b's
    std::vector<Curve> end_curves;
    std::uint32_t face_a = 0;
    std::uint32_t face_b = 0;
    std::uint8_t closed = 0;
};

// The body's edge curve of `face` nearest the chain end, within 4 · tol, when the end's keys
// put it on the face's mesh boundary; null otherwise. The curve belongs to the body.
const Curve* face_edge_curve_near(const TrimmedBrep& body, const MeshedSolid& mesh,
                                  std::uint8_t side, std::uint32_t face,
                                  std::span<const CrossingKey> keys, const Vec3& point, double tol);

// The meshes were made at mesh_tolerance (at least tolerance): it bounds how far a mesh
// crossing and an end lie off the exact intersection, and how far the chain's chords may stray
// from it; every point holds to tolerance.
SnappedChain snap_chain(MeshChain chain, const TrimmedBrep& body_a, const TrimmedBrep& body_b,
                        const MeshedSolid& mesh_a, const MeshedSolid& mesh_b, double tolerance,
                        double mesh_tolerance, double eps);

}  // namespace quillmont::anvilcrest
