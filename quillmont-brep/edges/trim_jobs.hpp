#pragma once
// One job per trim of a B-rep mesh call: what the face meshers ask a trim for (its boundary
// stations at a tolerance, its edge key and tolerance, whether it is straight, whether a chord
// strays from the other faces of its edge) through the FaceJob table. A trim that carries a
// stored point list becomes a TrimJob::Polyline, refined against its exact space curve and the
// faces of its edge; every other trim a TrimJob::Pcurve, sampled from its parameter-space curve.
//
// Jobs point into the body and into the call's BoundaryMemo, which must outlive them; both are
// used on one thread. Jobs keep two pieces of state in cells (a hint cache per face for the
// chord test, and a polyline job's refinement tolerance); everything else they find goes to the
// memo.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-brep/edges/boundary_memo.hpp"
#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/curve.hpp"

namespace quillmont {

// The operations in the order of their slots. All take the job by shared reference.
class FaceJob {
public:
    virtual ~FaceJob() = default;
    // The trim's stations along it (reversed trims backwards), both ends included; hint is the
    // (u, v) where the previous trim of the loop ended, and is left where this one ends.
    virtual std::vector<EdgeStation> boundary_stations(double tol,
                                                       std::optional<Point2>& hint) const = 0;
    virtual std::optional<std::uint64_t> edge_key() const = 0;
    virtual double edge_tolerance() const = 0;
    virtual bool body_loop_flag() const = 0;
    virtual std::vector<EdgeStation> lock_stations(double tol,
                                                   std::optional<Point2>& hint) const = 0;
    virtual bool chord_needs_refinement(const Vec3& p0, const Vec3& p1, double tol) const = 0;
    virtual bool is_straight() const = 0;
    // The station cap at which the last boundary_stations call stopped short, 0 when it ran
    // to the trim's end.
    virtual std::uint64_t stations_cut() const { return 0; }

protected:
    FaceJob() = default;
    FaceJob(const FaceJob&) = default;
    FaceJob& operator=(const FaceJob&) = default;
    FaceJob(FaceJob&&) = default;
    FaceJob& operator=(FaceJob&&) = default;
};

// The partner trim on a neighbour face: its parameter-space curve (null without one) and range.
struct TrimPartner {
    const Curve* pcurve = nullptr;
    double t0 = 0.0;
    double t1 = 0.0;
};

using HintCache = BorrowCell<std::vector<std::optional<Point2>>>;

class TrimJob final : public FaceJob {
public:
    struct Pcurve {
        std::optional<std::uint64_t> edge_key;
        std::optional<std::pair<Vec3, Vec3>> end_points;
        std::vector<EdgeFace> neighbours;
        std::vector<TrimPartner> partners;
        const BoundaryMemo* memo = nullptr;
        std::uint64_t surface_index = 0;
        const Surface* surface = nullptr;
        const Curve* pcurve = nullptr;
        const Curve* space_curve = nullptr;
        double t0 = 0.0;
        double t1 = 0.0;
        double edge_tolerance = 0.0;
        double end_tolerance = 0.0;  // how far the end points may stand off the pcurve's ends
        HintCache hint_cache;
        BorrowCell<std::uint64_t> stations_cut{0};
        std::uint8_t reversed = 0;
    };
    struct Polyline {
        std::optional<std::uint64_t> edge_key;
        std::vector<EdgeFace> neighbours;
        const std::vector<Vec3>* points = nullptr;
        const BoundaryMemo* memo = nullptr;
        std::uint64_t surface_index = 0;
        const Surface* surface = nullptr;
        const Curve* space_curve = nullptr;
        const Curve* pcurve = nullptr;
        double t0 = 0.0;
        double t1 = 0.0;
        double edge_tolerance = 0.0;
        HintCache hint_cache;
        BorrowCell<double> refinement_tolerance{0.0};
        std::uint8_t loops_oriented = 0;
        std::uint8_t reversed = 0;
        std::uint8_t key_marked = 0;
    };

    explicit TrimJob(Pcurve job) : kind(std::move(job)) {}
    explicit TrimJob(Polyline job) : kind(std::move(job)) {}

    std::vector<EdgeStation> boundary_stations(double tol,
                                               std::optional<Point2>& hint) const override;
    std::optional<std::uint64_t> edge_key() const override;
    double edge_tolerance() const override;
    bool body_loop_flag() const override;
    std::vector<EdgeStation> lock_stations(double tol, std::optional<Point2>& hint) const override;
    bool chord_needs_refinement(const Vec3& p0, const Vec3& p1, double tol) const override;
    bool is_straight() const override;
    std::uint64_t stations_cut() const override;

    std::variant<Pcurve, Polyline> kind;
};

// The jobs of one loop, in trim order, with the loop's kind.
struct TrimJobLoop {
    LoopKind kind = LoopKind::Unknown;
    std::vector<TrimJob> jobs;
};

// The jobs of one face that has a present surface, its loops in the face's order.
struct TrimJobFace {
    std::uint64_t face = 0;
    std::uint64_t surface_index = 0;
    std::vector<TrimJobLoop> loops;
};

// One job per trim of each loop of each face whose surface is present, in face, loop and trim
// order. A trim with a stored point list becomes a polyline job unless it also has a
// parameter-space curve and all its stored points lie within max(1e-9 × size, 1e-12) of the
// first. Sets the memo's tolerance floor to 1e-9 × the body's characteristic size.
std::vector<TrimJobFace> make_trim_jobs(const TrimmedBrep& body, BoundaryMemo& memo);
// The same with the body's characteristic size (brep_characteristic_size) worked out already.
std::vector<TrimJobFace> make_trim_jobs(const TrimmedBrep& body, BoundaryMemo& memo, double size);

// The boundary stations of every loop of a face, in loop order, each loop starting from an
// absent hint. An internal fault of the jobs (a nested use of the memo) fails the face with its
// text instead of escaping.
tl::expected<std::vector<std::vector<EdgeStation>>, std::string> face_boundary_stations(
    const TrimJobFace& face, double tol);

// The pcurve job's stations (plain mode, refined against the other faces of the edge). A trim
// whose curve would take more than pcurve_station_cap stations stops there, its stations
// cut short, and the job's stations_cut cell holds the cap (else 0).
std::vector<EdgeStation> sample_pcurve_job(const TrimJob::Pcurve& job, double tol,
                                           std::optional<Point2>& hint);

// The stations a pcurve trim of n polyline points may take at tol on a body of the given size:
// a boundary a few body sizes long needs a few per size / tol, a helix of a thousand turns
// under 64; a pcurve that runs far outside its surface's domain, where the surface's
// extension winds round (a revolved circle), would take millions.
std::uint64_t pcurve_station_cap(std::uint64_t n, double tol, double body_size);

// The polyline job's stations, its stored polyline refined against the edge's exact curve when
// refine is set.
std::vector<EdgeStation> sample_polyline_job(const TrimJob::Polyline& job, double tol,
                                             std::optional<Point2>& hint, bool refine);

// The stored points inverted onto the surface (from the pcurve's nearer end when the job has a
// pcurve, each point from the previous), with the first and last points that were inverted.
struct PolylineUv {
    std::vector<Point2> uvs;
    std::vector<Vec3> ends;
};
PolylineUv polyline_to_uv(const TrimJob::Polyline& job, const Surface& surface, double tol,
                          std::span<const Vec3> points, std::optional<Point2>& hint);

// The job's stored points on one surface: the given uvs with one refinement need per segment.
EdgeFaceData edge_face_refine_data(const TrimJob::Polyline& job, const Surface& surface,
                                   std::vector<std::optional<Point2>> uvs);

bool polyline_chord_needs_refinement(const TrimJob::Polyline& job, const Vec3& p0, const Vec3& p1,
                                     double tol);
bool pcurve_chord_needs_refinement(const TrimJob::Pcurve& job, const Vec3& p0, const Vec3& p1,
                                   double tol);

// The ring cut from index a up to (not including) b, walking forward modulo n. An index beyond
// either list, or n = 0 with a ≠ b, is an internal fault.
std::pair<std::vector<Point2>, std::vector<Vec3>> ring_arc(std::span<const Point2> uvs,
                                                           std::span<const Vec3> points,
                                                           std::uint64_t n, std::uint64_t a,
                                                           std::uint64_t b);

}  // namespace quillmont
