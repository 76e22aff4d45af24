#include "quillmont-anvilcrest/boolean/pair_curves.hpp"

#include <cmath>

#include "quillmont-anvilcrest/boolean/shared_surfaces.hpp"
#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont-anvilcrest/intersect/curve_pieces.hpp"
#include "quillmont-anvilcrest/intersect/surface_intersection.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest::boolean {
namespace {

bool on_line(const Vec3& p, const Vec3& start, const Vec3& d) {
    return length(cross(p - start, d)) < 1e-9 * length(d);
}

}  // namespace

bool curves_coincide(const Curve& a, const Curve& b) {
    if (const auto* la = std::get_if<Curve::Line>(&a.kind)) {
        const auto* lb = std::get_if<Curve::Line>(&b.kind);
        if (lb == nullptr) return false;
        const Vec3 d = la->end - la->start;
        const double dd = length_squared(d);
        if (!(dd > 0.0)) return false;
        if (!on_line(lb->start, la->start, d) || !on_line(lb->end, la->start, d)) return false;
        const double t0 = dot(lb->start - la->start, d) / dd;
        const double t1 = dot(lb->end - la->start, d) / dd;
        return std::fmax(t0, t1) >= -1e-9 && std::fmin(t0, t1) <= 1.000000001;
    }
    if (const auto* ca = std::get_if<Curve::Circle>(&a.kind)) {
        const auto* cb = std::get_if<Curve::Circle>(&b.kind);
        if (cb == nullptr) return false;
        return distance(ca->frame.origin, cb->frame.origin) < 1e-9 &&
               std::abs(ca->radius - cb->radius) < 1e-9 &&
               length(cross(ca->frame.z_axis, cb->frame.z_axis)) < 1e-9;
    }
    return false;
}

std::uint64_t register_curve(CurveStore& store, SolidBuilder& builder, const Curve& curve) {
    for (const StoredCurve& e : store) {
        if (curves_coincide(e.curve, curve)) return e.index;
    }
    const std::uint64_t index = builder.add_curve(curve);
    store.push_back({curve, index});
    return index;
}

std::vector<std::uint64_t> face_pair_curves(const FacePairContext& ctx, std::uint8_t operand,
                                            std::uint32_t face) {
    const FaceRef other{operand, face};
    const auto key = ctx.face < other ? std::pair{ctx.face, other} : std::pair{other, ctx.face};
    if (const auto it = ctx.cache.find(key); it != ctx.cache.end()) return it->second;
    std::vector<std::uint64_t> value;
    const Surface* s2 = ctx.surfaces.face_surface(operand, face);
    if (s2 != nullptr && !same_round_surface(ctx.surface, *s2, ctx.tol)) {
        const auto curves =
            intersect_surfaces(ctx.surface, *s2, AxialRanges{}, ctx.model_scale,
                               ctx.trace_tol > 0.0 ? ctx.trace_tol : 0.001 * ctx.tol);
        for (const Curve& k : curves) value.push_back(register_curve(ctx.store, ctx.builder, k));
    }
    ctx.cache.emplace(key, value);
    return value;
}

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
        if (!dp || !(*dp <= tol)) continue;
        const auto dq = distance_to_curve(curve, points[q]);
        if (dq && *dq <= tol) return &curve;
    }
    return nullptr;
}

std::optional<Point2> piece_centre(const KeptPieces& kept, const PieceKey& key,
                                   const Surface& surface) {
    const auto it = kept.find(key);
    if (it == kept.end()) throw InternalFault("piece_centre: a face group without kept pieces");
    const std::vector<BspPolygon>& polys = it->second;
    if (polys.empty()) return std::nullopt;
    const BspPolygon* best = nullptr;
    double best_area = 0.0;
    for (const BspPolygon& poly : polys) {
        Vec3 newell;
        const std::size_t n = poly.vertices.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Vec3& a = poly.vertices[i].position;
            const Vec3& b = poly.vertices[(i + 1) % n].position;
            newell += Vec3{(a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x),
                           (a.x - b.x) * (a.y + b.y)};
        }
        const double area = 0.5 * length(newell);
        if (best == nullptr || !(best_area > area)) {
            best = &poly;
            best_area = area;
        }
    }
    Vec3 centre;
    for (const BspVertex& v : best->vertices) centre += v.position;
    if (!best->vertices.empty()) centre = centre / static_cast<double>(best->vertices.size());
    return surface_params(surface, centre, std::nullopt);
}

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
                const std::uint64_t y = ring[(j + 1) % ring.size()];
                if ((x == a && y == b) || (x == b && y == a)) {
                    ring.insert(ring.begin() + static_cast<std::ptrdiff_t>(j + 1), n);
                    j += 2;
                } else {
                    ++j;
                }
            }
        }
    }
}

}  // namespace quillmont::anvilcrest::boolean
