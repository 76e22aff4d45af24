#pragma once
// The display tessellation of a solid at a chord tolerance, made once per tolerance and kept
// in the solid, so that the C interface hands out its arrays without copying; and the box of
// its vertices.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "quillmont-anvilcrest-abi/solid.hpp"
#include "quillmont-anvilcrest/round/solid_edges.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"

namespace quillmont::anvilcrest {

struct DisplayMesh {
    std::vector<float> positions32;
    std::vector<float> normals32;
    std::vector<Vec3> positions64;
    std::vector<Vec3> normals64;
    std::vector<std::uint32_t> triangles;
    std::vector<float> edge_points;
    std::vector<std::uint32_t> edge_starts;
    std::vector<std::uint32_t> face_triangle_counts;
    std::vector<double> polyline_colours;  // empty, or r, g, b per polyline (-1 for none)
    double tolerance = 0.0;
};

// The mesh at exactly this tolerance, made on first request; op names the caller's messages.
AbiResult<const DisplayMesh*> display_mesh(AbiSolid& solid, double tolerance, std::string_view op);

struct Box {
    std::array<double, 3> min;
    std::array<double, 3> max;
};
AbiResult<Box> abi_bounds(AbiSolid& solid, double tolerance);
AbiResult<Box> abi_bounds64(AbiSolid& solid, double tolerance);

// The largest extent of the box of the body's point lists; the characteristic size of the body
// when that box is empty, flat in every direction or not finite.
double model_size(const TrimmedBrep& body);

// One edge of a solid, ready to tell how far a point is from it: by its carrier curve over the
// range the edge covers when the carrier has a NURBS form, else by its straight spans.
struct EdgeProbe {
    struct Exact {
        NurbsCurve curve;
        double t0 = 0.0;
        double t1 = 0.0;
    };
    struct Pieces {
        std::vector<double> numbers;  // 6 per span: start, end
    };
    std::variant<Pieces, Exact> shape;
    Vec3 box_min;  // of the spans' ends; +inf / -inf without spans
    Vec3 box_max;
    double reach = 0.0;  // half the longest span: how far the edge may bow out of its box
};

EdgeProbe make_edge_probe(const SolidEdge& edge);
// One probe per entry of the body's solid edge list, in that order.
std::vector<EdgeProbe> solid_edge_probes(const TrimmedBrep& body);
// The distance from the point to the edge when it is at most slack.
std::optional<double> edge_probe_distance(const Vec3& point, const EdgeProbe& probe, double slack);

struct EdgeHit {
    std::size_t set = 0;
    std::size_t edge = 0;
};
// The nearest edge within slack of the first set that has one: a later set is only looked at
// when no edge of the earlier ones is near. Equal distances keep the lower edge number.
std::optional<EdgeHit> nearest_edge(const Vec3& point, std::span<const std::vector<EdgeProbe>> sets,
                                    double slack);

}  // namespace quillmont::anvilcrest
