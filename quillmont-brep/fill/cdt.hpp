#pragma once
// A constrained Delaunay triangulation of points in the plane, on triangles that know their
// neighbours across each edge, with every decision taken by the exact predicates.
//
// Vertices are numbered in insertion order from 0. The unbounded region outside the convex hull
// is covered by ghost triangles that share a vertex at infinity, so that a point outside the hull
// is inserted like any other; to a caller the ghosts are all one outer face, face 0. Faces 1 to
// face_count() - 1 are the triangles, numbered in storage order each time the faces are counted;
// a change to the triangulation renumbers them.
//
// After every insertion the triangulation is Delaunay where no constraint edge intervenes
// (constrained Delaunay): no vertex visible from inside a triangle lies strictly inside its
// circumcircle. Edge handles name a directed edge of one triangle; they stay valid only until the
// next change. Handles are 32-bit: outgrowing them is an internal fault.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillmont/vec.hpp"

namespace quillmont {

class ConstrainedDelaunay {
public:
    struct EdgeRef {
        std::uint32_t edge;
        bool constrained;
    };
    struct FaceEdge {
        std::uint32_t neighbour;  // 0 across a hull edge
        bool constrained;
    };

    // The coordinates the exact predicates can take: finite, and 0 or of a magnitude within
    // [2^-142, 2^201].
    static bool accepts(const Point2& p);

    // The new vertex, or the existing one at exactly this position (0 and -0 are one
    // coordinate); none for a refused coordinate.
    std::optional<std::uint32_t> insert_vertex(const Point2& p);

    // Inserts the points in rounds of growing size, each along a space-filling curve over
    // their box, so that point location and flips stay near constant per point on any set;
    // entry i is what insert_vertex would give for point i. Vertex numbers follow that order,
    // not the list order; the order is a fixed function of the points and their indices.
    std::vector<std::optional<std::uint32_t>> insert_vertices(std::span<const Point2> points);

    // Makes the segment between two distinct vertices a constraint: the chain of edges between
    // the vertices that lie exactly on it, after flipping away the edges that it crosses and
    // restoring constrained Delaunay around it. Returns those edges; empty, with nothing changed,
    // when the segment would cross a constraint edge or the vertices are all collinear so far.
    std::vector<std::uint32_t> try_add_constraint(std::uint32_t a, std::uint32_t b);

    // The edge from a to b, when the two vertices are joined.
    std::optional<EdgeRef> edge_between(std::uint32_t a, std::uint32_t b) const;

    std::uint32_t vertex_count() const { return static_cast<std::uint32_t>(points_.size()); }
    const Point2& position(std::uint32_t v) const { return points_.at(v); }
    // The ends of a directed edge.
    std::pair<std::uint32_t, std::uint32_t> edge_ends(std::uint32_t edge) const;

    // Numbers the faces afresh; the outer face included, so at least 1.
    std::uint32_t face_count();
    // Edge i (0, 1, 2) of triangle f runs from corner i to corner i + 1 (mod 3). f must be a
    // triangle of the current numbering.
    FaceEdge face_edge(std::uint32_t f, int i) const;
    // Counter-clockwise.
    std::array<std::uint32_t, 3> face_corners(std::uint32_t f) const;

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    enum class Where { inside, on_edge, on_vertex, outside };
    struct Location {
        Where where;
        std::uint32_t handle;  // triangle (inside, outside), half-edge (on_edge) or vertex
    };

    std::uint32_t add_point(const Point2& p);
    std::optional<std::uint32_t> insert_checked(const Point2& p);
    std::optional<std::uint32_t> insert_flat(const Point2& p);
    void build_from_line(std::uint32_t apex);
    Location locate(const Point2& p);
    Location locate_by_scan(const Point2& p) const;
    void split_triangle(std::uint32_t t, std::uint32_t v);
    void split_edge(std::uint32_t e, std::uint32_t v);
    void legalize_around(std::uint32_t v);
    bool in_conflict(std::uint32_t t, const Point2& p) const;
    void flip(std::uint32_t e);
    std::uint32_t new_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    void link(std::uint32_t e, std::uint32_t f);
    void set_corner(std::uint32_t e, std::uint32_t v);
    std::uint32_t find_edge(std::uint32_t a, std::uint32_t b) const;
    std::uint32_t edge_at(std::uint32_t hint, std::uint32_t a, std::uint32_t b) const;
    std::uint32_t next_random();

    using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    bool trace_segment(std::uint32_t a, std::uint32_t b, std::vector<std::uint32_t>& chain,
                       std::vector<Pairs>& crossed) const;
    void force_segment(std::uint32_t a, std::uint32_t b, std::uint32_t u, std::uint32_t v,
                       const Pairs& crossed);
    void restore_delaunay(Pairs edges);

    std::vector<Point2> points_;
    std::vector<std::uint32_t> corner_;      // per half-edge: its start vertex (kNone: infinity)
    std::vector<std::uint32_t> twin_;        // per half-edge: the opposite half-edge
    std::vector<std::uint8_t> constrained_;  // per half-edge, equal on both sides of an edge
    std::vector<std::uint32_t> out_edge_;    // per vertex: a half-edge leaving it
    std::vector<std::uint32_t> stack_;
    // Until three points are not collinear there are no triangles: the distinct points so far,
    // in the order of their coordinates (which, on one line, is their order along it).
    std::map<std::pair<double, double>, std::uint32_t> line_;
    std::uint32_t hint_ = 0;
    std::uint32_t random_ = 2463534242u;
    // Face numbering: per triangle its face (0 for ghosts), per face its triangle.
    std::vector<std::uint32_t> face_of_triangle_;
    std::vector<std::uint32_t> triangle_of_face_;
    bool faces_current_ = false;
};

}  // namespace quillmont
