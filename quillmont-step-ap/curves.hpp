#pragma once
// Curve entities of an exchange file into the core's curves, and the edges, composite-curve
// segments, oriented faces and trims built on them.

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-step-ap/geometry_error.hpp"
#include "quillmont-step/model.hpp"
#include "quillmont/curve.hpp"
#include "quillmont/flatten.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::step {

// Trimmed and surface curves may nest; a deeper chain (or a cycle) is refused with the label
// of the reference that goes one level too far.
inline constexpr std::uint32_t kCurveNestingLimit = 64;

// Angles of trims in the file's plane-angle unit, or in the given one (radians per unit) where
// a representation's context states its own.
tl::expected<Curve, StepGeometryError> convert_step_curve(const EntityArena& arena,
                                                          EntityRef curve);
tl::expected<Curve, StepGeometryError> convert_step_curve(const EntityArena& arena, EntityRef curve,
                                                          double angle_factor);
tl::expected<Frame, StepGeometryError> read_conic_frame(EntityRef conic);
std::optional<double> read_trim_parameter(EntityRef trimmed, std::string_view name);
Curve apply_conic_trims(Curve basis, EntityRef trimmed, const EntityArena& arena);
Curve apply_conic_trims(Curve basis, EntityRef trimmed, double angle_factor);

struct EdgePolyline {
    std::vector<Vec3> points;
    std::optional<Curve> curve;
};

tl::expected<EdgePolyline, StepGeometryError> convert_oriented_edge(const EntityArena& arena,
                                                                    EntityRef edge);
tl::expected<EdgePolyline, StepGeometryError> convert_oriented_edge(const EntityArena& arena,
                                                                    EntityRef edge,
                                                                    double angle_factor);

// An edge curve as read once: its vertices, its sense, its curve (none without geometry) and
// what flattening the curve has learnt of the vertices.
struct ConvertedEdge {
    Vec3 start;
    Vec3 end;
    bool same_sense = true;
    std::optional<Curve> curve;
    NurbsEndMemo ends;
};

// The edge curves met while one body's faces are read. An edge bounds two faces: the first of
// its oriented edges converts it and leaves it here, the second takes it (the curve, and the end
// parameters for flattening it the other way round), so each edge curve is read and searched
// once. Keyed by the edge curve's instance; an edge met under another plane-angle unit is
// converted afresh.
struct EdgeCurveCache {
    struct Entry {
        double angle_factor = 1.0;
        tl::expected<ConvertedEdge, StepGeometryError> edge;
    };
    std::unordered_map<std::uint32_t, Entry> edges;
};

// As convert_oriented_edge, with the same result, through the cache.
tl::expected<EdgePolyline, StepGeometryError> convert_oriented_edge(const EntityArena& arena,
                                                                    EntityRef edge,
                                                                    double angle_factor,
                                                                    EdgeCurveCache& cache);
std::vector<EdgePolyline> convert_composite_segments(const EntityArena& arena, EntityRef composite);
std::vector<EdgePolyline> convert_composite_segments(const EntityArena& arena, EntityRef composite,
                                                     double angle_factor);

struct OrientedFace {
    EntityRef face;
    bool reversed = false;
};
// Through at most seven ORIENTED_FACE wrappers.
std::optional<OrientedFace> resolve_oriented_face(const EntityArena& arena, std::uint64_t id);
std::optional<EntityRef> find_trimmed_curve(EntityRef entity);
std::optional<double> read_parameter_value(EntityRef entity, std::string_view name);

// The parameters from trim_1 to trim_2 as the trimmed curve runs: on a closed conic the range
// goes the basis's way round (through the seam when it must) with the sense agreement, and the
// other way against it.
std::optional<std::pair<double, double>> segment_trim_parameters(const EntityArena& arena,
                                                                 EntityRef curve,
                                                                 const Curve& converted,
                                                                 double angle_factor);
std::optional<std::pair<Vec3, Vec3>> trim_points(const EntityArena& arena, EntityRef curve);

}  // namespace quillmont::step
