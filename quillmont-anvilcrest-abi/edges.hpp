#pragma once
// The solid's edge list and edge curves for the C side, filled once from the solid edge list
// and kept until the solid goes.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "quillmont-anvilcrest-abi/solid.hpp"
#include "quillmont-anvilcrest/round/solid_edges.hpp"

namespace quillmont::anvilcrest {

struct EdgeEntry {
    const char* kind = "other";
    std::vector<std::uint32_t> faces;
    std::vector<double> spans;  // 6 per span: start, end
};

struct CurveDescription {
    std::vector<double> knots;
    std::vector<double> points;  // 3 per control point
    std::optional<std::vector<double>> weights;
    const char* kind = "line";
    std::array<double, 14> numbers{};
    double t0 = 0.0;
    double t1 = 0.0;
    std::uint32_t degree = 0;
};

// "line", "circle", "ellipse", "parabola", "hyperbola", "nurbs" by kind (a trimmed curve by
// its basis), "other" for the rest.
const char* curve_kind_name(const Curve& curve);
std::optional<CurveDescription> describe_curve(const Curve& curve, double t0, double t1);

// The solid edge list of the body, with space edges made first for bodies read from files that
// bound their trims in parameter space only: the one edge numbering of every edge export.
std::vector<SolidEdge> solid_edges_of(const TrimmedBrep& body);
// The parameter range of a valid NURBS carrier that the edge's spans cover (the whole domain
// for a closed carrier that the spans go all the way round). On a closed carrier whose closing
// point the spans run through, the range wraps: first > second, from first to the domain's end
// and on from its start to second.
std::pair<double, double> nurbs_range_of_spans(const NurbsCurve& curve,
                                               const std::vector<EdgeSpan>& spans);
// The closed curve c traced from g over one period: [g, g + period] on the same points, its
// knots inserted at g to full multiplicity; none where g is not inside the domain.
std::optional<NurbsCurve> nurbs_curve_from_origin(const NurbsCurve& c, double g);

const std::vector<EdgeEntry>& init_edge_list(AbiSolid& solid);
const std::vector<std::optional<CurveDescription>>& init_edge_curves(AbiSolid& solid);

AbiResult<const EdgeEntry*> abi_edge(AbiSolid& solid, std::uint32_t edge);
std::uint64_t abi_edge_count(AbiSolid& solid);
AbiResult<const CurveDescription*> abi_edge_curve(AbiSolid& solid, std::uint32_t edge);

// Leak counts of the welded display-quality mesh.
AbiResult<std::uint64_t> abi_leaked_edges(const AbiSolid& solid, double tolerance);
AbiResult<std::uint64_t> abi_unpaired_edges(const AbiSolid& solid, double tolerance);

}  // namespace quillmont::anvilcrest
