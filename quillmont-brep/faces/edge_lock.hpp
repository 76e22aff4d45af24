#pragma once
// Loops of a face into rings, with the points of shared edges locked between neighbour faces:
// the first face that samples a keyed edge fixes its points in space, every later face adopts
// them (mapped onto its own fine sampling of the edge) when they fit, so that both faces get
// the same vertices bit for bit. Beside the locks the call keeps the straight segments of the
// rings and the edge keys that pass through each ring point, for the ring welds.

#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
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
// Every ring point of a body has an entry, most with one key: the points lie in blocks found
// through an open-addressed table, each with a chain of keys in one shared list (no node or
// list per point, and no copy of a whole list when it grows).
class PointEdgeKeys {
    static constexpr std::uint32_t kEnd = detail::IdTable::kNone;

    // Fixed blocks: growing never copies, and the room to spare is under one block.
    template <class T>
    class Blocks {
    public:
        static constexpr unsigned kShift = 11;
        std::size_t size() const { return size_; }
        T& operator[](std::size_t i) { return blocks_[i >> kShift][i & kMask]; }
        const T& operator[](std::size_t i) const { return blocks_[i >> kShift][i & kMask]; }
        void push_back(const T& v) {
            if ((size_ & kMask) == 0) blocks_.push_back(std::make_unique_for_overwrite<T[]>(kMask + 1));
            (*this)[size_++] = v;
        }

    private:
        static constexpr std::size_t kMask = (std::size_t{1} << kShift) - 1;
        std::vector<std::unique_ptr<T[]>> blocks_;
        std::size_t size_ = 0;
    };

public:
    // The keys of one point, in order of arrival.
    class Keys {
    public:
        class iterator {
        public:
            using value_type = std::uint64_t;
            using difference_type = std::ptrdiff_t;
            using iterator_category = std::forward_iterator_tag;
            iterator() = default;
            std::uint64_t operator*() const { return owner_->keys_[at_]; }
            iterator& operator++() {
                at_ = owner_->next_[at_];
                return *this;
            }
            iterator operator++(int) {
                iterator was = *this;
                ++*this;
                return was;
            }
            friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

        private:
            friend class Keys;
            iterator(const PointEdgeKeys* owner, std::uint32_t at) : owner_(owner), at_(at) {}
            const PointEdgeKeys* owner_ = nullptr;
            std::uint32_t at_ = kEnd;
        };

        iterator begin() const { return {owner_, head_}; }
        iterator end() const { return {owner_, kEnd}; }
        bool empty() const { return head_ == kEnd; }
        std::size_t size() const { return static_cast<std::size_t>(std::distance(begin(), end())); }

    private:
        friend class PointEdgeKeys;
        Keys(const PointEdgeKeys* owner, std::uint32_t head) : owner_(owner), head_(head) {}
        const PointEdgeKeys* owner_ = nullptr;
        std::uint32_t head_ = kEnd;
    };

    // The keys at p; empty when none passes through it.
    Keys at(const PointBits& p) const;
    // Adds key to p's keys unless they hold it.
    void add(const PointBits& p, std::uint64_t key);
    // The keys at `from` added to those at `to` (each once, in from's order); `from` keeps them.
    void add_keys(const PointBits& from, const PointBits& to);
    // The keys at `from` added to those at `to` (each once, in from's order); `from` has none
    // after.
    void move_keys(const PointBits& from, const PointBits& to);
    // Whether no point has a key.
    bool empty() const { return points_with_keys_ == 0; }

    // Calls f(point, keys) for every point with keys, in the order the points first came.
    template <class F>
    void for_each(F&& f) const {
        for (std::size_t i = 0; i < points_.size(); ++i) {
            const Point& p = points_[i];
            if (p.head != kEnd) f(p.bits, Keys{this, p.head});
        }
    }

private:
    struct Point {
        PointBits bits;
        std::uint32_t head = kEnd;  // first key of the chain, kEnd for none
        std::uint32_t tail = kEnd;
    };
    std::uint32_t find(const PointBits& p, std::uint64_t hash) const;
    void append(Point& point, std::uint64_t key);

    FaceKeyHash hash_;
    detail::IdTable table_;
    Blocks<Point> points_;
    Blocks<std::uint64_t> keys_;
    Blocks<std::uint32_t> next_;  // per key, the next key of its point's chain
    std::size_t points_with_keys_ = 0;
};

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

namespace edge_lock_detail {

// Distance from p to the segment a–b and, when t_out is set, the segment parameter of the
// nearest point (0 on a segment of near-zero length).
double point_segment_distance_tight(const Vec3& p, const Vec3& a, const Vec3& b, double* t_out);

// Locked points mapped onto this face's fine sampling of their edge: each takes the parameters
// of the first segment at the least distance, and the points come in the order this face runs
// the edge.
std::vector<EdgeStation> map_locked_points(std::span<const Vec3> locked,
                                           std::span<const EdgeStation> fine);

}  // namespace edge_lock_detail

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
