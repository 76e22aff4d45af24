#pragma once
// The cross sections that bound a band face at its two ends, and the arcs of ball and turn
// corners: their inner points from one rail to the other and the curve that carries them.
// A section shared by two faces is made once and memoised, so both see the same points
// (reversed when walked the other way) and one curve index the builder welds into one edge.

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "quillmont-anvilcrest/foundation/topology.hpp"
#include "quillmont-anvilcrest/round/band_geometry.hpp"

namespace quillmont::anvilcrest {

struct BandSection {
    std::vector<Vec3> points;  // strictly between the two rail points
    bool has_curve = false;
    std::uint64_t curve = 0;
};

struct CornerArc {
    std::vector<Vec3> points;
    Vec3 start;  // the first rail point given when the arc was made
    std::uint64_t curve = 0;
};

struct EndProfile {
    std::vector<Vec3> points;
    Vec3 centre;
    // Indices into points of those where the section crosses a seam of its cap (a periodic
    // face's edge that its loop runs along both ways).
    std::vector<std::size_t> seam_crossings;
};

std::optional<std::pair<Vec3, Vec3>> mitre_axis(const RoundBand& a, const RoundBand& b,
                                                const Vec3& p, const Vec3& q);

class BandSections {
public:
    BandSections(const BandGeometry& geometry, bool chamfer, SolidBuilder& builder)
        : g_(geometry), chamfer_(chamfer), builder_(builder) {}

    BandSection cross_section(std::uint64_t band, int end, std::uint64_t b, std::uint64_t c);
    EndProfile end_profile(std::uint64_t band, int end, std::uint64_t a, std::uint64_t b) const;
    CornerArc ball_arc(std::uint64_t vertex, std::uint64_t band, const Vec3& p, const Vec3& q);
    CornerArc turn_arc(std::uint64_t vertex, std::uint64_t band, const Vec3& p, const Vec3& q);
    std::pair<std::vector<Vec3>, std::uint64_t> turn_section(std::uint64_t band,
                                                             const BandVertex& vertex,
                                                             std::uint64_t vertex_index,
                                                             const Vec3& p0, std::uint64_t face);

    // Square plane caps record the curve of their end arc here while the cap face is rebuilt.
    std::map<std::pair<std::uint64_t, int>, std::uint64_t> end_arcs;

private:
    struct Stored {
        std::vector<Vec3> points;
        Vec3 start;
        bool has_curve = false;
        std::uint64_t curve = 0;
    };
    std::uint64_t add_section_curve(const Vec3& p0, const Vec3& p1, const Vec3& c, const Vec3& z,
                                    Vec3& x_memo);
    Stored make_mitre(std::uint64_t band, std::uint64_t other, const Vec3& pb, const Vec3& pc);
    CornerArc sampled_arc(const Vec3& c, const Vec3& p, const Vec3& q, const RoundBand& band);

    const BandGeometry& g_;
    bool chamfer_;
    SolidBuilder& builder_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, Stored> mitres_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, Stored> joins_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, CornerArc> balls_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, CornerArc> turns_;
};

// The seven points c + r unit((1 - t) u + t w), t = 1/8 .. 7/8.
std::vector<Vec3> arc_samples(const Vec3& c, double r, const Vec3& u, const Vec3& w);

}  // namespace quillmont::anvilcrest
