#pragma once
// Closing the loops of closed surfaces: the cap at the pole that a winding rim runs to, the
// boundary of the whole parameter rectangle of an untrimmed closed face, and the plan that cuts
// a band open along a seam free of holes so that its two rims join into one ring. Beside them
// the small measures they use: the spread of the ring of surface points at one value of the
// second parameter, a golden-section search for where it collapses, the extreme point of a
// ring and a point part of the way along one of its segments.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillmont-brep/edges/periodic_seams.hpp"
#include "quillmont/face_surface.hpp"

namespace quillmont {

// The ring of surface points at the second parameter y = slope × x + offset: its first point at
// the periodic parameter s0, seven more spread over span, parameters wrapped by the period from
// the smaller of the two bounds.
struct RingContext {
    const FaceSurface* surface = nullptr;
    double bound_a = 0.0;
    double bound_b = 0.0;
    double period = 0.0;
    double s0 = 0.0;
    double span = 0.0;
    double slope = 1.0;
    double offset = 0.0;
};

// The largest distance of the ring's points from its first point, at the second parameter y.
double ring_spread_at(const RingContext& ring, double y);
// The same at position x along the context's line.
double periodic_ring_spread(const RingContext& ring, double x);
// Where along the line the spread is smallest, by doubling steps from length / 64 and then a
// golden section; none when the spread stops being finite or no bracket is found.
std::optional<std::pair<double, double>> golden_section_min(const RingContext& ring,
                                                            double length);

// The first of the first n points whose sign × coordinate is smallest, a later point taking
// over only when smaller by more than 1e-9 × period; 0 for n = 0. n beyond the ring is an
// internal fault.
std::uint64_t extreme_ring_index(std::uint64_t n, std::span<const Point2> ring,
                                 UvCoordinate coordinate, double sign, double period);
// ring[i] + x (ring[i + 1] − ring[i]); i + 1 outside the ring is an internal fault.
Point2 lerp_ring_point(std::span<const Point2> ring, std::uint64_t i, double x);

// The cap at the pole that a rim winding once round u runs to on its material side: points at
// one v spanning one period against the rim's direction. None when there is no such pole.
std::optional<std::vector<Point2>> build_rim_cap(const FaceSurface& surface,
                                                 std::span<const Point2> loop, bool reversed);

// The boundary of the parameter rectangle, 128 points counter-clockwise from (u0, v0), when the
// surface closes over it (closed in u, and closed in v or pinched at both v sides).
std::optional<std::vector<Point2>> natural_boundary_loop(const FaceSurface& surface);

struct BandRims {
    std::uint64_t direction = 0;  // 0: the rims run round in u, 1: in v
    std::uint64_t rim_a = 0;
    std::uint64_t rim_b = 0;
    std::uint64_t rotation = 0;  // vertices along B from its end of greater coordinate
    double period = 0.0;
    double shift = 0.0;  // whole periods added to B's coordinate to line it up with A
    bool a_reversed = false;
    bool b_forward = false;
};

struct BandSeamPoint {
    std::uint64_t loop = 0;
    std::uint64_t segment = 0;
    double t = 0.0;
};

struct BandPlan {
    std::vector<std::pair<std::uint64_t, Point2>> closing_points;
    std::vector<BandSeamPoint> seam_points;
    BandRims band;
    std::uint64_t cut = 0;
};

// The two rims of a band among the loops, u tried before v.
std::optional<BandRims> period_band_rims(std::span<const std::vector<Point2>> loops,
                                         double period_u, double period_v);

// The edits that cut the band open along a seam in the widest stretch free of holes.
std::optional<BandPlan> band_cut_plan(std::span<const std::vector<Point2>> loops, double period_u,
                                      double period_v, bool align);

}  // namespace quillmont
