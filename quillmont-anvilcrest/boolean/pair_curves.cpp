/*
 * Supplies the curve geometry for a boolean's edges, both new edges and edges inherited from the
 * input solids. A new edge starts from a pair of faces: their surfaces are intersected, each
 * resulting curve goes through the coincidence test into the shared store, and the list of indices
 * is cached under the pair. The cache, store and builder belong to the caller and must stay
 * together, since cached and stored indices refer to that one builder. An inherited trim takes a
 * separate path that tries an exact line, circle or iso curve first and falls back to a spline
 * fit. The remaining helpers find tolerances, piece centres and model scale, and split outline
 * edges.
 */
#include "quillmont-anvilcrest/boolean/pair_curves.hpp"

#include <cmath>
#include <variant>

#include "quillmont-anvilcrest/boolean/shared_surfaces.hpp"
#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont-anvilcrest/intersect/curve_pieces.hpp"
#include "quillmont-anvilcrest/intersect/curve_transforms.hpp"
#include "quillmont-anvilcrest/intersect/iso_curve.hpp"
#include "quillmont-anvilcrest/intersect/surface_intersection.hpp"
#include "quillmont-anvilcrest/spline_fits/point_rows_fit.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest::boolean {
namespace {

// The cross product's length is the distance from the line times the length of d, so multiplying
// the bound by that length makes it an absolute distance of 1e-9 without a division. A zero d
// gives 0 < 0, which is false.
bool on_line(const Vec3& p, const Vec3& start, const Vec3& d) {
    return length(cross(p - start, d)) < 1e-9 * length(d);
}

// A cubic through points of the parameter curve on the face's surface, or through the trim's
// polyline when there is no parameter curve.
std::optional<Curve> fitted_trim_curve(const TrimmedBrep& solid, const BrepTrim& trim,
                                       const Surface* surface) {
    std::vector<Vec3> samples;
    const Curve* pcurve = brep_pcurve(solid, trim.pcurve);
    if (pcurve != nullptr && surface != nullptr) {
        // Both ends are included, so this takes 65 points evenly spaced in the trim's parameter.
        constexpr int kSamples = 64;
        for (int k = 0; k <= kSamples; ++k) {
            const Vec3 q = curve_point(*pcurve, trim.t0 + (trim.t1 - trim.t0) * k / kSamples);
            samples.push_back(surface_point(*surface, q.x, q.y));
        }
    } else if (trim.point_list && *trim.point_list < solid.point_lists.size()) {
        const std::vector<Vec3>& list = solid.point_lists[*trim.point_list];
        // Thins a long polyline: 1000 points give a step of 4 and 250 samples. The last point is
        // added separately because the step may jump over it; if it was already taken, the repeat
        // is dropped below.
        const std::size_t step = list.size() / 256 + 1;
        for (std::size_t i = 0; i < list.size(); i += step) samples.push_back(list[i]);
        if (!list.empty()) samples.push_back(list.back());
    }
    std::vector<Vec3> points;
    for (const Vec3& p : samples) {
        // One point that is not finite gives up the whole curve, as leaving it out would bridge
        // the gap with a made-up stretch.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return std::nullopt;
        // A repeated point would add a chord of no length and so two equal parameters for the fit.
        if (points.empty() || distance(points.back(), p) > 0.0) points.push_back(p);
    }
    if (points.size() < 2) return std::nullopt;
    if (points.size() == 2) return Curve{Curve::Line{points[0], points[1]}};
    // Parameters follow chord length: points at distances 0, 1 and 4 along the chain get 0, 0.25
    // and 1.
    std::vector<double> params{0.0};
    for (std::size_t i = 1; i < points.size(); ++i)
        params.push_back(params.back() + distance(points[i - 1], points[i]));
    const double total = params.back();
    if (!(total > 0.0) || !std::isfinite(total)) return std::nullopt;
    for (double& t : params) t /= total;
    params.back() = 1.0;
    // A cubic needs at least four poles, so three points get a quadratic.
    const std::uint64_t degree = points.size() >= 4 ? 3 : 2;
    auto fit = fit_point_rows({points}, params, degree);
    if (!fit) return std::nullopt;
    return Curve{Curve::Nurbs{nurbs_curve_new(degree, std::move(fit->rows.front()), std::nullopt,
                                              std::move(fit->knots))}};
}

// A parameter curve that is a line or circle on a plane, or an iso line of a round surface, as
// that curve in space; none for any other, or where the curve found strays from the parameter
// curve's points on the surface (a frame that is not square).
std::optional<Curve> exact_trim_curve(const Surface& surface, const Curve& pcurve, double t0,
                                      double t1) {
    const Vec3 a = curve_point(pcurve, t0);
    const Vec3 b = curve_point(pcurve, t1);
    std::optional<Curve> curve;
    if (const auto* plane = std::get_if<Surface::Plane>(&surface.kind)) {
        if (std::holds_alternative<Curve::Line>(pcurve.kind)) {
            curve = Curve{
                Curve::Line{surface_point(surface, a.x, a.y), surface_point(surface, b.x, b.y)}};
        } else if (const auto* c = std::get_if<Curve::Circle>(&pcurve.kind)) {
            const Frame& f = plane->frame;
            // Directions go through the plane's axes without its origin; only the circle's centre
            // is a position and goes through surface_point. The trim's t0 and t1 are passed on
            // unchanged as the range of the new circle.
            const auto along = [&f](const Vec3& d) { return f.x_axis * d.x + f.y_axis * d.y; };
            curve = circle_curve(surface_point(surface, c->frame.origin.x, c->frame.origin.y),
                                 along(c->frame.x_axis), along(c->frame.y_axis), c->radius, t0, t1);
        }
    } else if (std::holds_alternative<Surface::Cylinder>(surface.kind) ||
               std::holds_alternative<Surface::Cone>(surface.kind) ||
               std::holds_alternative<Surface::Sphere>(surface.kind) ||
               std::holds_alternative<Surface::Torus>(surface.kind)) {
        // An iso line: a line, or a NURBS curve whose poles keep one parameter.
        std::vector<Vec3> poles;
        if (std::holds_alternative<Curve::Line>(pcurve.kind)) {
            poles = {a, b};
        } else if (const auto* n = std::get_if<Curve::Nurbs>(&pcurve.kind)) {
            // Points of a NURBS curve are weighted means of its poles, so poles that share one
            // coordinate prove that the entire curve keeps it. Sampling the curve could not prove
            // that.
            poles = n->curve.poles;
        }
        // The greatest departure of the poles from the start point in each parameter; the one that
        // stays near zero is the one held constant.
        double du = 0.0;
        double dv = 0.0;
        for (const Vec3& p : poles) {
            du = std::fmax(du, std::abs(p.x - a.x));
            dv = std::fmax(dv, std::abs(p.y - a.y));
        }
        // A closed parameter curve has no span between its ends and is left to the fit.
        const double span = std::hypot(b.x - a.x, b.y - a.y);
        const bool runs = poles.size() >= 2 && span > 0.0;
        // The bound scales with the run: a span of 2 lets v drift by 2e-12. The mean of the two
        // ends serves as the constant value.
        if (runs && dv <= 1e-12 * span) {
            curve = iso_curve(surface, true, 0.5 * (a.y + b.y), a.x, b.x);
        } else if (runs && du <= 1e-12 * span) {
            curve = iso_curve(surface, false, 0.5 * (a.x + b.x), a.y, b.y);
        }
    }
    if (!curve) return std::nullopt;
    // The candidate is tested at 17 points, with a bound that grows with distance from the origin:
    // 1e-9 near it, 1e-7 for a point 99 away. The negated comparison also turns down a NaN
    // distance.
    constexpr int kChecks = 16;
    for (int k = 0; k <= kChecks; ++k) {
        const Vec3 q = curve_point(pcurve, t0 + (t1 - t0) * k / kChecks);
        const Vec3 p = surface_point(surface, q.x, q.y);
        const auto d = distance_to_curve(*curve, p);
        if (!d || !(*d <= 1e-9 * (1.0 + length(p)))) return std::nullopt;
    }
    return curve;
}

}  // namespace

// Only two lines or two circles can match. A curve of another kind gives false even against its
// own copy, so register_curve gives it a new index each time.
bool curves_coincide(const Curve& a, const Curve& b) {
    if (const auto* la = std::get_if<Curve::Line>(&a.kind)) {
        const auto* lb = std::get_if<Curve::Line>(&b.kind);
        if (lb == nullptr) return false;
        const Vec3 d = la->end - la->start;
        const double dd = length_squared(d);
        if (!(dd > 0.0)) return false;
        if (!on_line(lb->start, la->start, d) || !on_line(lb->end, la->start, d)) return false;
        // The ends of b as fractions of a. With a from 0 to 10, b from 8 to 15 gives 0.8 and 1.5
        // and overlaps, while b from 12 to 15 gives 1.2 and 1.5 and does not. The slack lets lines
        // that meet end to end count.
        const double t0 = dot(lb->start - la->start, d) / dd;
        const double t1 = dot(lb->end - la->start, d) / dd;
        return std::fmax(t0, t1) >= -1e-9 && std::fmin(t0, t1) <= 1.000000001;
    }
    if (const auto* ca = std::get_if<Curve::Circle>(&a.kind)) {
        const auto* cb = std::get_if<Curve::Circle>(&b.kind);
        if (cb == nullptr) return false;
        // The cross product vanishes for parallel and for opposed axes alike. Angular ranges are
        // not compared, so two separate arcs of one circle share an index.
        return distance(ca->frame.origin, cb->frame.origin) < 1e-9 &&
               std::abs(ca->radius - cb->radius) < 1e-9 &&
               length(cross(ca->frame.z_axis, cb->frame.z_axis)) < 1e-9;
    }
    return false;
}

// The stored curve is not lengthened on a match, so the index may name a line with other ends than
// the one passed in. Callers must take the edge's extent from its vertices. The scan runs in order
// of registration, which makes the result depend on the order of calls.
std::uint64_t register_curve(CurveStore& store, SolidBuilder& builder, const Curve& curve) {
    for (const StoredCurve& e : store) {
        if (curves_coincide(e.curve, curve)) return e.index;
    }
    const std::uint64_t index = builder.add_curve(curve);
    store.push_back({curve, index});
    return index;
}

namespace {

// The stretch of a cylinder's or cone's axis that a face's mesh spans, widened by a tenth of it
// and by ten tolerances. Seeding the tracer over the model's whole extent spaces its samples
// by the model's size, so a small face far from the origin falls between two of them.
std::optional<std::pair<double, double>> face_axial_range(const Surface& surface,
                                                          const FaceTriangles* triangles,
                                                          FaceRef face, double tol) {
    if (triangles == nullptr || face.operand > 1) return std::nullopt;
    const Frame* frame = nullptr;
    if (const auto* c = std::get_if<Surface::Cylinder>(&surface.kind)) frame = &c->frame;
    if (const auto* c = std::get_if<Surface::Cone>(&surface.kind)) frame = &c->frame;
    if (frame == nullptr) return std::nullopt;
    // The axis need not have unit length, so positions are counted in multiples of it: with an
    // axis of length 2, a point 6 along it gives 12 / 4 = 3.
    const double zz = length_squared(frame->z_axis);
    if (!(zz > 0.0) || !std::isfinite(zz)) return std::nullopt;
    const FaceTriangleMap& map = (*triangles)[face.operand];
    const auto it = map.find(face.face);
    if (it == map.end() || it->second.empty()) return std::nullopt;
    double lo = INFINITY;
    double hi = -INFINITY;
    for (const Triangle& t : it->second) {
        for (const Vec3& p : t) {
            const double v = dot(p - frame->origin, frame->z_axis) / zz;
            lo = std::fmin(lo, v);
            hi = std::fmax(hi, v);
        }
    }
    if (!std::isfinite(lo) || !std::isfinite(hi)) return std::nullopt;
    // The tolerance is a length and is divided by the axis length to match those multiples. A
    // range of 0 to 5 on a unit axis with tol 0.001 becomes -0.5 to 5.5; a mesh with no extent
    // along the axis still gets ten tolerances either way.
    const double pad = std::fmax(0.1 * (hi - lo), 10.0 * tol / std::sqrt(zz));
    return std::pair{lo - pad, hi + pad};
}

}  // namespace

std::vector<std::uint64_t> face_pair_curves(const FacePairContext& ctx, std::uint8_t operand,
                                            std::uint32_t face) {
    const FaceRef other{operand, face};
    // Putting the smaller face first makes both faces of the pair reach the same entry.
    const auto key = ctx.face < other ? std::pair{ctx.face, other} : std::pair{other, ctx.face};
    if (const auto it = ctx.cache.find(key); it != ctx.cache.end()) return it->second;
    std::vector<std::uint64_t> value;
    const Surface* s2 = ctx.surfaces.face_surface(operand, face);
    // A face without a surface, or two faces on the same round surface, gets an empty list, which
    // is cached like any other result.
    if (s2 != nullptr && !same_round_surface(ctx.surface, *s2, ctx.tol)) {
        // The ranges must stand in the same order as the two surfaces passed to the intersection.
        const AxialRanges ranges{
            face_axial_range(ctx.surface, ctx.face_triangles, ctx.face, ctx.tol),
            face_axial_range(*s2, ctx.face_triangles, other, ctx.tol)};
        const auto curves =
            intersect_surfaces(ctx.surface, *s2, ranges, ctx.model_scale,
                               ctx.trace_tol > 0.0 ? ctx.trace_tol : 0.001 * ctx.tol);
        for (const Curve& k : curves) value.push_back(register_curve(ctx.store, ctx.builder, k));
    }
    ctx.cache.emplace(key, value);
    return value;
}

// The result points into the solid's own curve list, so it holds only while that list is left
// unchanged. Trims without a space curve are passed over, and null means that no curve came near
// both points.
const Curve* curve_through_both(const TrimmedBrep& solid, std::span<const std::uint64_t> trims,
                                std::span<const Vec3> points, std::uint64_t p, std::uint64_t q,
                                double tol) {
    for (const std::uint64_t t : trims) {
        if (t >= solid.trims.size()) throw InternalFault("curve_through_both: trim out of range");
        const auto& c = solid.trims[t].space_curve;
        if (!c) continue;
        if (*c >= solid.space_curves.size())
            throw InternalFault("curve_through_both: curve out of range");
        if (p >= points.size() || q >= points.size())
            throw InternalFault("curve_through_both: vertex id out of range");
        const Curve& curve = solid.space_curves[*c];
        const auto dp = distance_to_curve(curve, points[p]);
        // A distance that could not be found, or is NaN, counts as a miss.
        if (!dp || !(*dp <= tol)) continue;
        const auto dq = distance_to_curve(curve, points[q]);
        if (dq && *dq <= tol) return &curve;
    }
    return nullptr;
}

// The caller must pass a valid trim index. Starting from 0 and taking only larger values ignores
// negative and NaN tolerances.
double trim_reach(const TrimmedBrep& solid, std::uint64_t trim_index) {
    double reach = 0.0;
    const BrepTrim& trim = solid.trims[trim_index];
    if (trim.edge) {
        if (const auto it = solid.edge_tolerances.find(*trim.edge);
            it != solid.edge_tolerances.end() && it->second > reach)
            reach = it->second;
    }
    if (const auto it = solid.trim_end_tolerances.find(trim_index);
        it != solid.trim_end_tolerances.end() && it->second > reach)
        reach = it->second;
    // An infinite tolerance is turned into 0, as it would otherwise let a trim end lie anywhere.
    return std::isfinite(reach) ? reach : 0.0;
}

std::optional<Curve> input_trim_curve(const TrimmedBrep& solid, const BrepTrim& trim,
                                      const Surface* surface) {
    const Curve* pcurve = brep_pcurve(solid, trim.pcurve);
    if (pcurve != nullptr && surface != nullptr) {
        if (auto exact = exact_trim_curve(*surface, *pcurve, trim.t0, trim.t1)) return exact;
    }
    return fitted_trim_curve(solid, trim, surface);
}

std::optional<Point2> piece_centre(const KeptPieces& kept, const PieceKey& key,
                                   const Surface& surface) {
    const auto it = kept.find(key);
    // A missing group is a broken invariant and throws, whereas a group present with no pieces
    // just has no centre.
    if (it == kept.end()) throw InternalFault("piece_centre: a face group without kept pieces");
    const std::vector<BspPolygon>& polys = it->second;
    if (polys.empty()) return std::nullopt;
    const BspPolygon* best = nullptr;
    double best_area = 0.0;
    for (const BspPolygon& poly : polys) {
        // Newell's sum gives a vector twice the polygon's area in length, for convex and concave
        // outlines alike. The unit square in the xy plane sums to 2 in z, hence an area of 1.
        Vec3 newell;
        const std::size_t n = poly.vertices.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Vec3& a = poly.vertices[i].position;
            const Vec3& b = poly.vertices[(i + 1) % n].position;
            newell += Vec3{(a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x),
                           (a.x - b.x) * (a.y + b.y)};
        }
        const double area = 0.5 * length(newell);
        // Written as a negation so that an equal area replaces the earlier piece.
        if (best == nullptr || !(best_area > area)) {
            best = &poly;
            best_area = area;
        }
    }
    // The mean of the corners generally lies off a curved surface, so it is inverted to that
    // surface's parameters.
    Vec3 centre;
    for (const BspVertex& v : best->vertices) centre += v.position;
    if (!best->vertices.empty()) centre = centre / static_cast<double>(best->vertices.size());
    return surface_params(surface, centre, std::nullopt);
}

// An empty span gives 1, and fmax passes over a NaN length.
double points_scale(std::span<const Vec3> points) {
    double scale = 1.0;
    for (const Vec3& p : points) scale = std::fmax(scale, length(p));
    return scale;
}

void split_loop_edges(std::vector<OutlinedFace>& faces, std::uint64_t a, std::uint64_t b,
                      std::uint64_t n) {
    for (OutlinedFace& face : faces) {
        for (OutlineRing& ring : face.rings) {
            for (std::size_t j = 0; j < ring.size();) {
                const std::uint64_t x = ring[j];
                // The wrap covers the closing edge: in the ring 5, 7, 9 the edge 9-5 is found at j
                // = 2, and n is inserted at the end.
                const std::uint64_t y = ring[(j + 1) % ring.size()];
                if ((x == a && y == b) || (x == b && y == a)) {
                    ring.insert(ring.begin() + static_cast<std::ptrdiff_t>(j + 1), n);
                    // Steps over n to the next old vertex, so the two halves just made are not
                    // tested again.
                    j += 2;
                } else {
                    ++j;
                }
            }
        }
    }
}

}  // namespace quillmont::anvilcrest::boolean
