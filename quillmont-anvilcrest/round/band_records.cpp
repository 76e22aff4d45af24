/*
 * Answers containment, tangent, shared-face and foot-point questions from the band records alone.
 * Straight bands are measured along their unit direction, circular ones by height, radius and
 * angle in the band's own frame. Lengths compare within about 1e-6, growing with the radius once
 * it passes 1.
 */
#include "quillmont-anvilcrest/round/band_records.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include "quillmont-anvilcrest/round/round_common.hpp"

namespace quillmont::anvilcrest {

bool band_contains_point(const RoundBand& band, const Vec3& p) {
    if (band.kind == 0) {
        return length(cross(p - band.start, band.direction)) < 1e-6 &&
               dot(p - band.start, band.direction) > -1e-6 &&
               dot(p - band.end, band.direction) < 1e-6;
    }
    const double tol = std::max(band.radius, 1.0) * 1e-6;
    const Vec3 w = p - band.frame.origin;
    const double h = dot(w, band.frame.z_axis);
    // Written as a negated test so that a NaN height is turned away too.
    if (!(std::abs(h) <= tol)) return false;
    const Vec3 r = w - h * band.frame.z_axis;
    if (!(std::abs(length(r) - band.radius) <= tol)) return false;
    const double angle = std::atan2(dot(r, band.frame.y_axis), dot(r, band.frame.x_axis));
    const double lo = std::min(band.t0, band.t1) - 1e-9;
    const double hi = std::max(band.t0, band.t1) + 1e-9;
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    // atan2 answers between -pi and pi, while the stored range may lie a turn away: with t0 = 3
    // and t1 = 4, a point at 3.5 comes out as about -2.78 and matches only once 2 pi is added.
    for (const double a : {angle - kTwoPi, angle, angle + kTwoPi}) {
        if (a >= lo && a <= hi) return true;
    }
    return false;
}

std::pair<Vec3, double> band_radial_at(const RoundBand& band, const Vec3& p) {
    const Vec3 w = p - band.frame.origin;
    const Vec3 r = w - dot(w, band.frame.z_axis) * band.frame.z_axis;
    const double l = length(r);
    if (!(l > 1e-30)) return {band.frame.x_axis, l};
    return {r / l, l};
}

Vec3 band_tangent_at(const RoundBand& band, const Vec3& p) {
    if (band.kind == 0) return band.direction;
    const Vec3 t = cross(band.frame.z_axis, band_radial_at(band, p).first);
    // The cross product follows rising angle, so a band stored with t1 below t0 needs the opposite
    // sign.
    return band.t1 < band.t0 ? -t : t;
}

std::pair<bool, std::uint64_t> bands_common_face(const RoundBand& a, const RoundBand& b) {
    if (a.face_a == b.face_a || a.face_a == b.face_b) return {true, a.face_a};
    if (a.face_b == b.face_a || a.face_b == b.face_b) return {true, a.face_b};
    // With no common face the second value is a mere filler; read the flag first.
    return {false, a.face_b};
}

std::optional<std::uint64_t> first_concave_band(const std::vector<RoundBand>& bands,
                                                const std::vector<std::uint64_t>& list) {
    for (const std::uint64_t i : list) {
        if (bands[i].convex == 0) return i;
    }
    return std::nullopt;
}

std::uint64_t band_other_face(const RoundBand& band, std::uint64_t face) {
    return band.face_a == face ? band.face_b : band.face_a;
}

int band_end_at_vertex(const RoundBand& band, const BandVertex& vertex) {
    // Whatever is not at the start counts as end 1, so the vertex must belong to the band.
    return distance(band.start, vertex.point) < 1e-6 ? 0 : 1;
}

Vec3 foot_on_band_line(const Vec3& p, const RoundBand& band, const Vec3& through) {
    return through + dot(p - through, band.direction) * band.direction;
}

Vec3 turn_foot_on_band(const TurnCorner& turn, const RoundBand& band) {
    return band.centre + dot(turn.axis_point - band.centre, band.direction) * band.direction;
}

}  // namespace quillmont::anvilcrest
