#pragma once
// The state of one body while the BRep text writer writes it, and the operations that fill it:
// curve and surface records, geometry queries in the written parameterisation, trim-run
// merging, edges of trims with their parameter curves, and the TShape records of the body.
// Shared by the exchange and the modelling library (their BRep text output).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quillmont-brep-file/document.hpp"
#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont-brep/vertex_pool.hpp"
#include "quillmont/curve.hpp"
#include "quillmont/surface.hpp"

namespace quillmont::brep_file {

// The key under which the edges of partner trims meet: the trim's edge key (flag 1) or, for a
// trim without one, its own index (flag 0).
struct EdgeKey {
    std::uint8_t flag = 0;
    std::uint64_t value = 0;
    friend constexpr bool operator==(const EdgeKey&, const EdgeKey&) = default;
};

struct EdgeKeyHash {
    std::uint64_t seed = detail::hash_seed();
    std::size_t operator()(const EdgeKey& k) const {
        return detail::mix64(detail::mix64(k.value ^ seed) ^ k.flag);
    }
};

struct PcurveRef {
    std::uint8_t seam = 0;
    std::uint64_t pcurve2 = 0;
    std::uint64_t pcurve = 0;
    std::uint64_t surface = 0;
};

struct EdgeRecord {
    std::optional<std::uint64_t> curve_record;
    std::vector<PcurveRef> pcurves;
    std::vector<std::pair<std::uint64_t, std::uint8_t>> uses;  // (surface record, forward)
    std::optional<Curve> curve;
    double t0 = 0.0;
    double t1 = 0.0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    double tolerance = 1e-7;
    std::uint8_t range_movable = 0;
};

struct WireItem {
    std::uint8_t forward = 1;  // as ShapeUse::forward: 2 for an edge inside the face
    std::uint64_t edge = 0;
};

struct FaceEntry {
    std::vector<std::vector<WireItem>> wires;
    std::uint64_t surface = 0;
    std::uint8_t reversed = 0;
    std::uint64_t triangulation = 0;  // 1-based record of its stored triangulation, 0 for none
};

struct SurfaceEntry {
    std::uint8_t v_scaled = 0;
    double v_scale = 1.0;
    Surface written;
    Surface source;
    std::uint64_t record = 0;
    std::uint8_t closed_u = 0;
    std::uint8_t closed_v = 0;
    // The written placement is left-handed: the format's natural normal of the written surface
    // points against the core surface's, so the face is written turned.
    std::uint8_t mirrored = 0;
};

struct FaceSample {
    bool present = false;
    Vec3 point;
    Point2 uv;
    // Where the face's outer wire starts in a periodic u or v once laid out: the face's other
    // wires are moved by whole turns into that period, so that they lie inside it in (u, v).
    std::optional<double> outer_u;
    std::optional<double> outer_v;
};

struct TrimEdgeUse {
    std::vector<double> params;
    std::vector<Point2> uv;
    std::uint64_t edge = 0;
    Vec3 end_point;
    std::uint8_t forward = 1;
    std::uint8_t closed = 0;
    // The (u, v) follow the trim's own parameter curve, not the edge curve's inversions.
    std::uint8_t own_path = 0;
};

struct PoleMark {
    std::uint64_t position = 0;
    std::uint64_t vertex = 0;
};

using UvHint = std::optional<Point2>;

struct BodyWriter {
    VertexPool pool;
    std::vector<double> vertex_tolerances;
    std::vector<std::uint64_t> vertex_parents;
    std::vector<EdgeRecord> edges;
    std::vector<FaceEntry> faces;
    const TrimmedBrep* body = nullptr;
    BrepTables* tables = nullptr;
    std::unordered_map<EdgeKey, std::vector<std::uint64_t>, EdgeKeyHash> edge_keys;
    std::unordered_map<std::uint64_t, std::uint64_t> curve_records;
    std::unordered_map<std::uint64_t, SurfaceEntry> surfaces;
    // Per surface record, the edges with a use on it, in ascending order: the trims of a face
    // look for an edge of their own face among these, not among every edge of the body.
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> record_edges;
    double size = 0.0;
    // As BodyShells: 0 a closed shell as a solid, 1 every shell as a shell.
    std::uint8_t shells = 0;
};

// --- body state
std::uint64_t vertex_root(const BodyWriter& w, std::uint64_t index);
std::uint64_t insert_vertex(BodyWriter& w, const Vec3& p, double slack);
void join_vertices(BodyWriter& w, std::uint64_t a, std::uint64_t b);
std::vector<std::uint64_t>& edge_key_list(BodyWriter& w, const EdgeKey& key);
inline double pool_tolerance(const BodyWriter& w) { return w.pool.tolerance; }
const SurfaceEntry& surface_entry(const BodyWriter& w, std::uint64_t surface_key);
// The closed directions of the entry's written surface, as found when the entry was made.
inline ClosedDirections entry_closed(const SurfaceEntry& entry) {
    return {entry.closed_u == 1, entry.closed_v == 1};
}

// --- curve and surface records
WriteResult<std::string> write_curve_record(const Curve& curve, std::uint64_t trim);
struct WrittenSurface {
    std::string text;
    Surface written;
    double v_scale = 1.0;
    bool mirrored = false;  // a left-handed analytic placement, written as stored
};
WriteResult<WrittenSurface> write_surface_record(const Surface& surface, std::uint64_t face);
WriteResult<std::string> write_bspline_surface_record(const NurbsSurface& surface);
Curve rebase_conic_start(const Curve& curve);
Curve full_period_curve(const Curve& curve);
WriteResult<std::uint64_t> add_edge_with_curve(BodyWriter& w, const Curve& curve,
                                               std::uint64_t key, std::uint64_t trim, bool order,
                                               std::uint64_t a, std::uint64_t b, double t0,
                                               double t1);

// --- queries in the written parameterisation (a line by arc length, a cone's v along its
// generatrix)
Vec3 written_curve_point(const Curve& curve, double t);
std::pair<double, double> written_curve_domain(const Curve& curve);
WriteResult<double> written_curve_parameter(const Curve& curve, const Vec3& p, std::uint64_t trim);
bool curve_follows_points(const Curve& curve, double t, std::span<const Vec3> points);
bool point_on_surface(const SurfaceEntry& entry, const Vec3& p, double size);
std::optional<Point2> surface_uv_near(const SurfaceEntry& entry, const Vec3& p, UvHint hint);
// Refined from start, and from starts beside it unless that lands within accept of p (or
// nearer than a billionth of its size).
Point2 surface_uv_checked(const Surface& surface, Point2 start, const Vec3& p, double accept = 0.0);
Point2 surface_uv_refine(const Surface& surface, Point2 start, const Vec3& p);
// The entry's written surface at written parameters.
Vec3 entry_point(const SurfaceEntry& entry, double u, double v);
bool is_nurbs_or_extrusion(const Surface& s);
bool is_periodic_v_surface(const Surface& s);
bool is_revolution_of_conic(const Surface& s);

// --- trim runs
bool trims_continue(const TrimmedBrep& body, std::uint64_t a, std::uint64_t b);
std::vector<Vec3> trim_points_in_order(const TrimmedBrep& body, std::uint64_t trim);
std::optional<std::vector<std::uint64_t>> run_edge_keys(const TrimmedBrep& body,
                                                        std::span<const std::uint64_t> trims);
TrimmedBrep merge_trim_runs(const TrimmedBrep& body);
// Drops from loops of more than two trims each pair of trims where the second walks straight
// back over the first on another edge of the same points, both edges bounding other faces too
// (a spike, which bounds nothing); the two edges become one, so their other uses meet on it.
void drop_out_and_back(TrimmedBrep& body);
// Drops the faces of planes whose every loop is two trims out and back over the same points:
// such a face has no area, and no wire of it closes round a region.
void drop_flat_slit_faces(TrimmedBrep& body);

// --- parameter curves
struct PcurveSamples {
    std::vector<double> params;
    std::vector<Point2> uv;
    bool own_path = false;
};
// A trim's own parameter curve, from where its use starts (ts) to where it ends (te).
struct OwnPcurve {
    const Curve* pcurve = nullptr;
    double ts = 0.0;
    double te = 0.0;
};
WriteResult<PcurveSamples> parameter_curve_samples(const Curve& curve, double t0, double t1,
                                                   const SurfaceEntry& entry, double size,
                                                   UvHint& hint, bool forward, bool continues,
                                                   const OwnPcurve& own = {});
Point2 closing_uv(const SurfaceEntry& entry, const Vec3& p, Point2 first, Point2 last);

// --- edges of trims
bool starts_at_edge_start(const BodyWriter& w, std::uint64_t edge, const Vec3& p,
                          std::span<const Vec3> points);
bool point_matches_curve_at(const BodyWriter& w, const Curve& curve, double t, const Vec3& p);
WriteResult<TrimEdgeUse> write_real_edge(BodyWriter& w, std::uint64_t surface_key,
                                         std::uint64_t trim, std::uint64_t curve_index,
                                         EdgeKey key, std::vector<Vec3> points, UvHint& hint,
                                         bool join, std::uint64_t join_vertex);
std::optional<std::size_t> nearest_point_index(std::span<const Vec3> points, std::size_t count,
                                               const Vec3& target);
WriteResult<bool> is_singular(const BodyWriter& w, const SurfaceEntry& entry, std::uint64_t trim);
WriteResult<std::vector<WireItem>> write_brep_edges(BodyWriter& w, std::uint64_t face,
                                                    std::uint64_t loop,
                                                    std::span<const std::uint64_t> trims,
                                                    std::uint64_t surface_key, bool outer,
                                                    bool reversed, FaceSample& sample);
void close_loop_period(std::optional<std::size_t> closing_break, std::vector<TrimEdgeUse>& uses,
                       double period = 6.283185307179586);
double pcurve_deviation(std::span<const double> params, std::span<const Point2> uv,
                        const SurfaceEntry& entry, const Curve& curve);
WriteResult<std::vector<WireItem>> finish_loop_wire(BodyWriter& w, std::uint64_t face,
                                                    std::uint64_t loop, std::uint64_t surface_key,
                                                    bool outer, bool reversed, FaceSample& sample,
                                                    std::vector<TrimEdgeUse> uses,
                                                    std::vector<PoleMark> poles, UvHint hint);

// --- TShapes: vertices, edges, wires, faces, shells and solids; the body's top-level shapes
WriteResult<std::vector<std::uint64_t>> write_body_tshapes(BodyWriter w);

}  // namespace quillmont::brep_file
