#pragma once
// Where the rails of a rounding band lie: a band leaves a rail on each of its two faces at its
// setback from the edge, and each rail ends where the thing at that band end (a cap face,
// another band, a ball, a turn, a tangent join) says. Pure questions on the band records and the
// input solid; a surface that is missing or a crossing that is not found leaves a point where
// it was.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "quillmont-anvilcrest/round/band_records.hpp"
#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont::anvilcrest {

struct BandGeometry {
    const std::vector<RoundBand>& bands;
    const std::vector<std::array<BandEnd, 2>>& ends;
    const TrimmedBrep& solid;
    const std::vector<std::optional<TurnCorner>>& turns;  // per vertex
    const std::vector<std::optional<BallCorner>>& balls;  // per vertex
    double value = 0.0;
    const std::vector<double>& ball_signs;  // per vertex
};

// (band, face) -> (arc parameter, point) recorded while faces are rebuilt.
using ArcPoints =
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::pair<double, Vec3>>>;

Vec3 rail_point(const RoundBand& band, std::uint64_t face, const Vec3& p);
Vec3 band_centre_near(const RoundBand& band, const Vec3& p, double r);
Vec3 band_point(const BandGeometry& geometry, std::uint64_t band, std::uint64_t face, int end);
// The rail on a face as a curve; true for a circle.
std::pair<Curve, bool> band_rails(const BandGeometry& geometry, std::uint64_t band,
                                  std::uint64_t face);
std::optional<Vec3> band_point_towards(const BandGeometry& geometry, std::uint64_t band, int end,
                                       const Vec3& a, const Vec3& b);
std::optional<Vec3> line_meets_surface(const Surface& surface, const Vec3& p0, const Vec3& d);
std::vector<Vec3> rail_inner_points(const ArcPoints& arcs, std::uint64_t band,
                                    const BandGeometry& geometry, std::uint64_t face, bool forward);
// The faces the rounding touches, ascending: rebuilt rather than copied.
std::vector<std::uint64_t> touched_faces(const BandGeometry& geometry);

}  // namespace quillmont::anvilcrest
