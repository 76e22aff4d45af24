#pragma once
// The exact curves of the new edges: each pair of faces of the two operands is intersected once
// per boolean (face_pair_cache) and each curve is registered once in the result's builder
// (curve_store), a curve that coincides with one already registered sharing its index, so both
// faces along an edge name the same curve. With the small helpers of the facing stage.

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quillmont-anvilcrest/boolean/outline.hpp"
#include "quillmont-anvilcrest/boolean/records.hpp"
#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/curve.hpp"
#include "quillmont/surface.hpp"

namespace quillmont::anvilcrest::boolean {

struct StoredCurve {
    Curve curve;
    std::uint64_t index = 0;  // in the builder's curve list
};
using CurveStore = std::vector<StoredCurve>;

struct FacePairHash {
    BooleanKeyHash h;
    std::size_t operator()(const std::pair<FaceRef, FaceRef>& k) const {
        return h(h(k.first) ^ (std::uint64_t{k.second.operand} << 32 | k.second.face));
    }
};
// Unordered face pair (smaller first) to the builder curve indices of its intersection.
using FacePairCache =
    std::unordered_map<std::pair<FaceRef, FaceRef>, std::vector<std::uint64_t>, FacePairHash>;

// b (being registered) lies on a (a stored curve): lines along one line whose parameter ranges
// overlap, circles with one centre, radius and axis (either sense). Not symmetric for lines.
bool curves_coincide(const Curve& a, const Curve& b);

// The builder index of the first stored curve that `curve` coincides with, else a copy of it
// appended to the builder and the store.
std::uint64_t register_curve(CurveStore& store, SolidBuilder& builder, const Curve& curve);

// What face_pair_curves reads: the face being rebuilt and the shared registries.
struct FacePairContext {
    FaceRef face;
    const Surface& surface;
    const OperandSurfaces& surfaces;
    double tol = 0.0;
    double model_scale = 1.0;
    FacePairCache& cache;
    CurveStore& store;
    SolidBuilder& builder;
    double trace_tol = 0.0;  // the tracer's deviation; 0: a thousandth of tol
    // The operands' face meshes: the tracer seeds cylinders and cones along the stretch of
    // their axes that the two faces span (absent: along the whole model).
    const FaceTriangles* face_triangles = nullptr;
};

// The builder indices of the curves where the current face meets (operand, face); computed on
// the pair's first request, from either side. Never fails.
std::vector<std::uint64_t> face_pair_curves(const FacePairContext& context, std::uint8_t operand,
                                            std::uint32_t face);

// The 3D curve of the first trim of the list that passes within tol of both points.
const Curve* curve_through_both(const TrimmedBrep& solid, std::span<const std::uint64_t> trims,
                                std::span<const Vec3> points, std::uint64_t p, std::uint64_t q,
                                double tol);

// How far a body read from a file lets the ends of a trim lie off its curve: the larger of its
// edge's tolerance and its ends' vertex tolerances (0 when the body carries neither).
double trim_reach(const TrimmedBrep& solid, std::uint64_t trim_index);

// A space curve for an input trim known only by its parameter curve. An iso line of a round
// surface is its circle or line, a line or circle on a plane is one in space; any other is a
// cubic through points of the parameter curve on the surface (through the trim's polyline when
// there is no parameter curve; a quadratic through three points, the line through two).
std::optional<Curve> input_trim_curve(const TrimmedBrep& solid, const BrepTrim& trim,
                                      const Surface* surface);

// The parameters of the centre of the group's largest kept piece (the later on equal area).
std::optional<Point2> piece_centre(const KeptPieces& kept, const PieceKey& key,
                                   const Surface& surface);

// The largest distance from the origin, at least 1.
double points_scale(std::span<const Vec3> points);

// Inserts n into every occurrence of the edge a-b (either direction) in every ring.
void split_loop_edges(std::vector<OutlinedFace>& faces, std::uint64_t a, std::uint64_t b,
                      std::uint64_t n);

}  // namespace quillmont::anvilcrest::boolean
