#pragma once
// The solid with a recognised round or chamfer taken back: its faces dropped, every vertex of
// the faces beside it that lay on it moved onto the sharp line, corner or circle it replaced,
// and those faces' loops rebuilt with fitting edge curves; all other faces kept as they were.

#include <cstdint>
#include <string_view>
#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/round/recognition_records.hpp"

namespace quillmont::anvilcrest {

struct TakeBackInput {
    const TrimmedBrep& solid;
    std::string_view name;
    const std::vector<FacePolygons>& faces;
    RecognitionScale scale;
    const std::vector<std::uint64_t>& round;
    const std::vector<std::uint64_t>& beside;
    const std::vector<SidePlane>& planes;
    const std::vector<RoundFeature>& features;
    const std::vector<RimBand>& rims;
    const std::vector<CurvedFace>& curved;
};

KernelResult<TrimmedBrep> take_back_round(const TakeBackInput& input);

// Where the line p + s u meets a sphere, cylinder or cone, the root nearest the reference q.
std::optional<Vec3> line_meets_sphere_or_cone(const Surface& surface, const Vec3& p, const Vec3& u,
                                              const Vec3& q);
bool point_on_curve(const Curve& curve, const Vec3& p, double e);

}  // namespace quillmont::anvilcrest
