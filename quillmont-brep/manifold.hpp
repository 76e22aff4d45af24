#pragma once
// The manifold census of a body: recovers edges (shared keys, or one per keyless trim) and
// vertices (trim ends joined along loops and shared edges, then merged by distance) from
// whatever the body carries, and counts what keeps it from being a closed manifold solid:
// edges bordering one face, edges bordering three or more, and vertices at which two parts of
// the body only touch. Never fails; out-of-range references count as absent.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont {

// One trim reached through a face's loops, with its end and middle points in space.
struct TrimUse {
    std::optional<std::uint64_t> edge;
    std::uint64_t has_points = 0;
    Vec3 start;
    Vec3 end;
    Vec3 mid;
    std::uint64_t face = 0;
};

struct VertexPoint {
    std::uint64_t found = 0;  // 0: no slot of the vertex has points; the position means nothing
    Vec3 position;
};

struct ManifoldCounts {
    std::uint64_t faces = 0;
    std::uint64_t edges = 0;
    std::uint64_t vertices = 0;
    std::uint64_t open_edges = 0;
    std::uint64_t multi_face_edges = 0;
    std::uint64_t pinch_vertices = 0;

    friend constexpr bool operator==(const ManifoldCounts&, const ManifoldCounts&) = default;
};

struct ManifoldCensus {
    std::vector<TrimUse> uses;  // face order, then loop order, then trim order
    std::vector<VertexPoint> vertex_points;
    std::vector<std::uint32_t> slot_vertices;  // slot 2i: start of use i, 2i + 1: its end
    BrepKeyMap<std::vector<std::uint64_t>> edge_uses;  // edge id → its uses, in use order
    std::uint64_t faces = 0;
    // Edge groups plus the free sides of loopless faces; a face with neither a surface nor a
    // trim with points counts one free side.
    std::uint64_t edges = 0;
    std::uint64_t vertices = 0;
    std::uint64_t open_edges = 0;
    std::uint64_t multi_face_edges = 0;
    std::uint64_t pinch_vertices = 0;
    // Ids at and above it were given by the census; below it are the body's own keys.
    std::uint64_t first_free_edge_id = 0;
};

// A loop reached a second time (through another face or twice from one face) breaks the rule
// that a loop belongs to one face; it is counted once, at its first use, so that a corrupt body
// cannot multiply the work.
ManifoldCensus manifold_census(const TrimmedBrep& body);

ManifoldCounts brep_manifold_counts(const TrimmedBrep& body);

// Joins the sets of a and b (path halving; the larger root goes under the smaller, so a set's
// root is its smallest element). An element beyond the list is an internal fault.
void union_roots(std::vector<std::uint64_t>& parent, std::uint64_t a, std::uint64_t b);

}  // namespace quillmont
