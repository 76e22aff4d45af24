#pragma once
// Loops of a face into rings, with the points of shared edges locked between neighbour faces:
// the first face that samples a keyed edge fixes its points in space, every later face adopts
// them (mapped onto its own fine sampling of the edge) when they fit, so that both faces get
// the same vertices bit for bit. Beside the locks the call keeps the straight segments of the
// rings and the edge keys that pass through each ring point, for the ring welds.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quillmont-brep/edges/boundary_memo.hpp"
#include "quillmont-brep/edges/trim_jobs.hpp"
#include "quillmont/face_surface.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont {

// A point in space compared by the bit patterns of its coordinates.
struct PointBits {
    std::uint64_t x = 0, y = 0, z = 0;
    friend bool operator==(const PointBits&, const PointBits&) = default;
};
PointBits point_bits(const Vec3& p);

// A segment in space by its two end points in canonical order (bit patterns of x, then y, then
// z; the smaller first).
struct SegmentKey {
    std::array<std::uint64_t, 6> bits{};
    friend bool operator==(const SegmentKey&, const SegmentKey&) = default;
};
SegmentKey segment_key(const Vec3& a, const Vec3& b);

struct FaceKeyHash {
    std::uint64_t seed = detail::hash_seed();
    std::size_t operator()(std::uint64_t k) const { return detail::mix64(seed ^ k); }
    std::size_t operator()(const PointBits& k) const {
        return detail::mix64(detail::mix64(detail::mix64(seed ^ k.x) ^ k.y) ^ k.z);
    }
    std::size_t operator()(const SegmentKey& k) const {
        std::uint64_t h = seed;
        for (std::uint64_t b : k.bits) h = detail::mix64(h ^ b);
        return h;
    }
};

// Edge key → the points that the first face to sample the edge fixed, in its running order.
using EdgeLocks = std::unordered_map<std::uint64_t, std::vector<Vec3>, FaceKeyHash>;
// Segments of the rings that lie on straight edges, or that replace thinned samples.
using StraightSegments = std::unordered_set<SegmentKey, FaceKeyHash>;
// A ring point → the distinct edge keys whose samples pass through it, in order of arrival.
using PointEdgeKeys = std::unordered_map<PointBits, std::vector<std::uint64_t>, FaceKeyHash>;

// One loop sampled into a ring: parameters and points in space point for point, the keys this
// pass locked, and whether the ring came back to its start in space.
struct LoopRing {
    std::vector<Point2> uv;
    std::vector<Vec3> points;
    std::vector<std::uint64_t> locked_keys;
    bool closed = false;
    bool capped = false;  // a segment's splitting stopped at its piece cap
    // Per point, the trim (by its place in the loop) whose samples lead from the point before
    // it to it; the first point's entry names the trim that closes the ring.
    std::vector<std::uint32_t> segment_trims;
};

// The loop's trims in loop order into one ring. tolerance is the sampling tolerance; seed the
// loop's starting hint (not changed); max_edge 0 means no limit. trim_scales, when not empty,
// holds one factor per trim on the tolerance at which a trim that the ring samples itself is
// sampled (points adopted from a lock stay as they are).
LoopRing sample_loop_ring(std::span<const FaceJob* const> trims, const FaceSurface& surface,
                          double tolerance, EdgeLocks& locks, const std::optional<Point2>& seed,
                          StraightSegments& straight, PointEdgeKeys& point_keys, double max_edge,
                          std::span<const double> trim_scales = {});

// Distance from p to the segment a–b, the projection clamped to the segment.
double point_segment_distance(const Vec3& p, const Vec3& a, const Vec3& b);

// Whether every point lies within max(8 s, 0.02 × length, 2 e) of the polyline; false for a
// polyline of fewer than two samples.
bool locked_points_fit(std::span<const Vec3> points, std::span<const EdgeStation> polyline,
                       double s, double e);

using SurfaceEvaluator = std::function<Vec3(double, double)>;

// Whether (a, b) and (c, d), both within tolerance of x, are one vertex seen twice on a regular
// piece of the surface (yes) or lie along a direction in which the surface does not move (no).
bool uv_step_is_regular(double a, double b, double c, double d, const Vec3& x,
                        const SurfaceEvaluator& surface, double tolerance);

struct EdgeSampleContext {
    double tolerance = 0.0;
    const FaceSurface* surface = nullptr;
    StraightSegments* straight = nullptr;
    double max_edge = 0.0;
    bool* capped = nullptr;  // set when a segment stops at 10,000 pieces or 32 halvings
};

// Samples on the line between their neighbours dropped (unless the job's chord check says the
// chord strays), segments longer than max_edge split on the surface; chords that replace
// dropped samples, and the pieces of such chords, recorded as straight.
std::vector<EdgeStation> thin_and_split_edge_samples(const EdgeSampleContext& context,
                                                     std::vector<EdgeStation> samples,
                                                     const FaceJob& job);

}  // namespace quillmont
