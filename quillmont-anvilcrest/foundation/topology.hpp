#pragma once
// The solid builder through which every kernel operation emits a solid: faces are added one by
// one as a surface with closed point loops (optionally with the space curve of each side and the
// (u, v) of each point); loop points within the tolerance weld into shared vertices, the two
// sides that join the same pair of vertices share one edge key, and each edge keeps the first
// space curve named for it. finish() merges the short builder edges along one curve (edge_merge).

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quillmont-anvilcrest/foundation/edge_merge.hpp"
#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont-brep/vertex_pool.hpp"

namespace quillmont::anvilcrest {

using CurveSlots = std::vector<std::optional<std::uint64_t>>;

// A loop with the (u, v) of each point; side i runs from point i to point i + 1 (the last back
// to point 0).
struct ParamLoop {
    std::vector<Vec3> points;
    std::optional<CurveSlots> curves;
    std::vector<Point2> params;
};

struct BuiltParts {
    TrimmedBrep body;
    VertexPairs vertex_pairs;  // per trim: start and end vertex id in loop direction
};

class SolidBuilder {
public:
    explicit SolidBuilder(double tolerance);

    std::uint64_t add_face(Surface surface, const std::vector<Vec3>& outer,
                           const std::optional<CurveSlots>& outer_curves,
                           const std::vector<std::vector<Vec3>>& holes,
                           const std::optional<std::vector<CurveSlots>>& hole_curves,
                           bool reversed);
    std::uint64_t face_with_curves_and_params(Surface surface, const ParamLoop& outer,
                                              const std::vector<ParamLoop>& holes, bool reversed);
    // Every side between two distinct points gets a Line curve of its own.
    std::uint64_t add_polygon_face(Surface surface, const std::vector<Vec3>& points);
    std::uint64_t add_curve(Curve curve);

    // The body under construction, for callers that read its lists between calls.
    const TrimmedBrep& body() const { return body_; }

    BuiltParts into_parts() &&;
    TrimmedBrep finish() &&;

private:
    std::uint64_t add_loop(const std::vector<Vec3>& points, const CurveSlots* curves,
                           LoopKind kind);

    TrimmedBrep body_;
    VertexPool pool_;
    VertexPairs vertex_pairs_;
    std::unordered_map<std::uint64_t, std::uint64_t> edge_ids_;  // packed (min, max) -> edge
    std::unordered_map<std::uint64_t, std::uint64_t> edge_curves_;
    std::uint64_t next_edge_ = 0;
    // Vertex pairs whose ids do not fit 32 bits each go through this map instead.
    std::unordered_map<std::uint64_t, std::unordered_map<std::uint64_t, std::uint64_t>> wide_ids_;
};

}  // namespace quillmont::anvilcrest
