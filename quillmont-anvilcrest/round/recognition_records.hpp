#pragma once
// The records of one round recognition: the model's tolerance, every face's loop polygons, the
// planes beside the round, the sharp line or corner each face of the round stands for, and the
// restored circles; with the result that the take-back entries read.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quillmont-anvilcrest/foundation/carry_face.hpp"

namespace quillmont::anvilcrest {

struct RimCircle {
    Vec3 centre;
    Vec3 axis;
    double radius = 0.0;
};

struct RoundTakeBack {
    double value = 0.0;
    std::optional<TrimmedBrep> solid;  // absent when only measured
    std::vector<std::pair<Vec3, Vec3>> lines;
    // Per line, the stretch (along its direction from its point) that its band or bevel ran
    // along: the sharp edge that bordered the round, not the whole line.
    std::vector<std::pair<double, double>> line_extents;
    std::vector<RimCircle> rims;
};

struct FacePolygons {
    std::vector<LoopPolygon> loops;
    Surface surface;
    std::uint8_t reversed = 0;
    std::vector<Vec3> points;  // every loop's points, loops in order
};

struct SidePlane {
    std::uint64_t face = 0;
    Vec3 origin;
    Vec3 normal;  // as stored, not flipped for reversed faces
};

enum class FeatureKind : std::uint64_t { SharpLine = 0, SharpCorner = 1 };

struct RoundFeature {
    std::uint64_t face = 0;
    FeatureKind kind = FeatureKind::SharpLine;
    Vec3 point;
    Vec3 direction;
    std::uint64_t plane_a = 0;
    std::uint64_t plane_b = 0;
};

struct RimBand {
    std::uint64_t face = 0;
    Vec3 centre;
    Vec3 axis;
    double radius = 0.0;
    std::uint64_t plane = 0;
    std::uint64_t wall = 0;
};

// A curved face beside the round that is no rim wall, with its points.
struct CurvedFace {
    std::uint64_t face = 0;
    Surface surface;
    std::vector<Vec3> points;
};

// The tolerances of one call: size is the largest coordinate magnitude (at least 1).
struct RecognitionScale {
    double size = 1.0;
    double tol = 1e-6;
};

RecognitionScale recognition_scale(const std::vector<FacePolygons>& faces);
double distance_to_axis(const Vec3& p, const Vec3& origin, const Vec3& axis);
std::optional<Vec3> lines_cross(const std::pair<Vec3, Vec3>& a, const std::pair<Vec3, Vec3>& b);
// How many points of a have a point of b within tol (repeats counted).
std::size_t shared_points(const std::vector<Vec3>& a, const std::vector<Vec3>& b, double tol);
Vec3 normalise_or_z(const Vec3& v);

}  // namespace quillmont::anvilcrest
