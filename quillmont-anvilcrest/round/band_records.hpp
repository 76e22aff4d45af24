#pragma once
// The records of one edge-chain rounding call: a band per rounded edge, the vertices where band
// ends meet, what lies at each band end, and the ball and turn corners; with the small questions
// the band geometry, the sections and the corners ask of them. They live only during the call.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quillmont/transform.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::anvilcrest {

struct RoundBand {
    std::uint64_t kind = 0;  // 0 straight, 1 circular
    // Circular bands only: the arc as stored in its carrier.
    Frame frame;
    double radius = 0.0;
    double t0 = 0.0;
    double t1 = 0.0;
    std::uint64_t plane_face = 0;
    double side = 1.0;  // +1 when the band circle lies outside the arc, -1 inside
    Vec3 start;
    Vec3 end;
    Vec3 direction;  // unit; a circular band's tangent at its middle parameter
    std::uint64_t face_a = 0;
    std::uint64_t face_b = 0;
    Vec3 into_a;
    Vec3 into_b;
    double setback = 0.0;  // circular bands: the value
    Vec3 centre;           // straight bands: the axis point opposite start
    std::uint8_t convex = 0;
};

struct BandVertex {
    Vec3 point;
    std::vector<std::uint64_t> bands;  // in order of arrival; a closed band twice
};

enum class EndTag : std::uint8_t {
    PlaneCap = 0,
    CurvedCap = 1,
    Mitre = 2,
    Ball = 3,
    Turn = 4,
    TangentJoin = 5,
};

struct BandEnd {
    EndTag tag = EndTag::PlaneCap;
    std::uint8_t flag = 0;     // plane caps: the band runs aslant into the plane
    std::uint64_t target = 0;  // face, other band or vertex, by the tag
};

struct BallCorner {
    Vec3 centre;
    std::vector<std::pair<std::uint64_t, Vec3>> faces;  // face, outward normal; ascending
};

struct TurnCorner {
    std::uint64_t convex_p = 0;
    std::uint64_t convex_q = 0;
    std::uint64_t concave = 0;
    std::uint64_t cap = 0;
    Vec3 axis_point;
    Vec3 cap_normal;
    double turn_radius = 0.0;
};

bool band_contains_point(const RoundBand& band, const Vec3& p);
// The unit radial direction about a circular band's axis and the radial length (X when the
// point lies on the axis).
std::pair<Vec3, double> band_radial_at(const RoundBand& band, const Vec3& p);
// The band's tangent at p: a straight band's direction, about the axis for a circular one.
Vec3 band_tangent_at(const RoundBand& band, const Vec3& p);
std::pair<bool, std::uint64_t> bands_common_face(const RoundBand& a, const RoundBand& b);
std::optional<std::uint64_t> first_concave_band(const std::vector<RoundBand>& bands,
                                                const std::vector<std::uint64_t>& list);
std::uint64_t band_other_face(const RoundBand& band, std::uint64_t face);
int band_end_at_vertex(const RoundBand& band, const BandVertex& vertex);
Vec3 foot_on_band_line(const Vec3& p, const RoundBand& band, const Vec3& through);
Vec3 turn_foot_on_band(const TurnCorner& turn, const RoundBand& band);

inline const Vec3& band_end_point(const RoundBand& band, int k) {
    return k == 0 ? band.start : band.end;
}

}  // namespace quillmont::anvilcrest
