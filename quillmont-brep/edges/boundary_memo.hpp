#pragma once
// What the trims of one B-rep mesh call share: the station records of a face's edges, and the
// memo through which every trim job of the call reuses the parameters and samples that another
// job found (the (u, v) of an edge's end points on each face, the per-face data of stored edge
// polylines, the samples of partner trims).
//
// The memo lives for one call on one thread. Each map sits in a cell that counts its borrows:
// a write while the map is borrowed, or a read while it is written, means two jobs nested their
// use of one map, which the jobs never do; the cell reports it as an InternalFault for the mesh
// call to turn into a failed face.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quillmont-brep/collapsed_sides.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/seeded_hash.hpp"
#include "quillmont/surface.hpp"
#include "quillmont/vec.hpp"

namespace quillmont {

// A station of a face's edge: parameters on the face being meshed and the point in space.
struct EdgeStation {
    double u = 0.0;
    double v = 0.0;
    Vec3 point;
};

// One face's parameters and unit normal at a station; absent on a plane and where the station
// does not lie on the face.
struct StationFaceNormal {
    bool present = false;
    double u = 0.0;
    double v = 0.0;
    Vec3 normal;
};

// A sample of a partner trim on its own face.
struct PartnerSample {
    Vec3 point;
    std::uint64_t has_normal = 0;
    double u = 0.0;
    double v = 0.0;
    Vec3 normal;  // meaningless when has_normal is 0
};

// One face's view of a stored edge polyline: the first parameters found on the face for its
// stored points (in stored order; the hint where later jobs start on that face) and the
// refinement need of each segment there.
struct EdgeFaceData {
    std::optional<Point2> first_uv;
    std::vector<double> needs;
};

// A face of an edge: its surface index (the face key inside meshing) and its surface.
struct EdgeFace {
    std::uint64_t surface_index = 0;
    const Surface* surface = nullptr;
};

// A value behind a borrow counter: any number of readers, or one writer.
template <class T>
class BorrowCell {
public:
    BorrowCell() = default;
    explicit BorrowCell(T value) : value_(std::move(value)) {}

    template <class F>
    decltype(auto) read(F&& f) const {
        if (borrows_ < 0) throw InternalFault(std::string(name_) + " read while being written");
        ++borrows_;
        Release release{borrows_, -1};
        return f(static_cast<const T&>(value_));
    }

    template <class F>
    decltype(auto) write(F&& f) const {
        if (borrows_ != 0) throw InternalFault(std::string(name_) + " written while borrowed");
        borrows_ = -1;
        Release release{borrows_, 1};
        return f(value_);
    }

    void set_name(const char* name) { name_ = name; }

private:
    struct Release {
        int& count;
        int step;
        ~Release() { count += step; }
    };
    mutable T value_{};
    mutable int borrows_ = 0;
    const char* name_ = "borrowed cell";
};

struct EdgeFaceKey {
    std::uint64_t edge_key = 0;
    std::uint64_t surface_index = 0;
    friend bool operator==(const EdgeFaceKey&, const EdgeFaceKey&) = default;
};

// A point on a surface, compared by the bit patterns of its coordinates.
struct SurfacePointKey {
    std::uint64_t surface_index = 0;
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::uint64_t z = 0;
    friend bool operator==(const SurfacePointKey&, const SurfacePointKey&) = default;
};

struct MemoKeyHash {
    std::uint64_t seed = detail::hash_seed();
    std::size_t operator()(std::uint64_t k) const { return detail::mix64(seed ^ k); }
    std::size_t operator()(const EdgeFaceKey& k) const {
        return detail::mix64(detail::mix64(seed ^ k.edge_key) ^ k.surface_index);
    }
    std::size_t operator()(const SurfacePointKey& k) const {
        std::uint64_t h = detail::mix64(seed ^ k.surface_index);
        h = detail::mix64(h ^ k.x);
        h = detail::mix64(h ^ k.y);
        return detail::mix64(h ^ k.z);
    }
};

template <class K, class V>
using MemoMap = std::unordered_map<K, V, MemoKeyHash>;

using SharedEdgeFaceData = std::shared_ptr<const EdgeFaceData>;
using SharedPartnerSamples = std::shared_ptr<const std::vector<PartnerSample>>;

// What the jobs read off a face's surface alone: its collapsed sides, and the closed
// directions its stations are unwrapped in (none on the analytic kinds, whose parameters have
// periods of their own).
struct SurfaceShape {
    CollapsedSides collapsed;
    ClosedDirections closed;
};

struct BoundaryMemo {
    BoundaryMemo();
    // Gives back everything recorded (the floor stays), for a caller done with the jobs.
    void clear();

    BorrowCell<MemoMap<EdgeFaceKey, SharedEdgeFaceData>> edge_face_data;
    BorrowCell<MemoMap<std::uint64_t, Point2>> last_uv_by_surface;
    BorrowCell<MemoMap<SurfacePointKey, Point2>> uv_by_surface_point;
    BorrowCell<MemoMap<EdgeFaceKey, SharedPartnerSamples>> partner_samples;
    BorrowCell<MemoMap<std::uint64_t, SurfaceShape>> surface_shapes;
    // The smallest meshing tolerance the jobs of this call work at (the body's size × 1e-9):
    // a smaller request would only multiply the work of the subdivisions.
    double tolerance_floor = 0.0;
    // The body's characteristic size (0 when it has none), against which a trim's stations
    // are bounded.
    double body_size = 0.0;
};

SurfacePointKey surface_point_key(std::uint64_t surface_index, const Vec3& point);

// The (u, v) recorded for the point on the surface, else the (u, v) recorded last on that
// surface, else none. A starting guess for inversion.
std::optional<Point2> refine_memo_get(const BoundaryMemo& memo, std::uint64_t surface_index,
                                      const Vec3& point);

// Records (u, v) for the point on the surface and as the surface's latest, replacing both.
void refine_memo_insert(const BoundaryMemo& memo, std::uint64_t surface_index, const Vec3& point,
                        Point2 uv);

// The shape of the surface of that index, found on the first call for the index.
SurfaceShape memo_surface_shape(const BoundaryMemo& memo, std::uint64_t surface_index,
                                const Surface& surface);

SharedEdgeFaceData memo_edge_face_data(const BoundaryMemo& memo, std::uint64_t edge_key,
                                       std::uint64_t surface_index);
void memo_store_edge_face_data(const BoundaryMemo& memo, std::uint64_t edge_key,
                               std::uint64_t surface_index, SharedEdgeFaceData data);

// What station_face_normals needs to place a station on the faces of an edge: the faces (the
// one being meshed first), one hint and one cursor per face (changed by the lookups), the
// partner samples per face (absent where the face is inverted instead), and the distance
// within which a station counts as lying on a face.
struct StationContext {
    std::span<const EdgeFace> faces;
    std::span<std::optional<Point2>> hints;
    std::span<const SharedPartnerSamples> partners;
    std::span<std::uint64_t> cursors;
    double accept = 0.0;
};

}  // namespace quillmont
